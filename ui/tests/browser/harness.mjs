// Serves the built interface on 127.0.0.1 and opens it in Debian's headless
// Chromium with the fake host injected, so tests drive the real page code.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { mkdir } from "node:fs/promises";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const distDir = process.env.PV_DIST_DIR || join(here, "..", "..", "..", "dist");
export const resultsDir = join(here, "..", "..", "test-results");

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".ttf": "font/ttf",
  ".txt": "text/plain; charset=utf-8",
};

export async function startServer() {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    const relative = normalize(path === "/" ? "/index.html" : path);
    if (relative.includes("..")) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(join(distDir, relative));
      res.writeHead(200, { "content-type": types[extname(relative)] || "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/index.html`, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.PV_CHROMIUM || "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// Opens the page with the fake host. `config.answers` maps a command to its
// first answer ({reply}, {rejection} or {defer: true}); `config.noBridge`
// leaves the bridge out.
export async function openPage(browser, url, config = {}, contextOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, ...contextOptions });
  const page = await context.newPage();
  await page.addInitScript((c) => {
    window.__pvFakeConfig = c;
  }, config);
  await page.addInitScript({ path: join(here, "fake-host.js") });
  await page.goto(url);
  await page.waitForSelector("#root > *");
  return { context, page };
}

export async function calls(page, command) {
  const all = await page.evaluate(() => window.__pvFake.calls);
  return command ? all.filter((c) => c.command === command) : all;
}

export async function screenshot(page, name) {
  await mkdir(resultsDir, { recursive: true });
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: join(resultsDir, `${name}.png`) });
}
