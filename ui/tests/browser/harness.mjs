// Serves the built interface on 127.0.0.1 and opens it in Debian's headless
// Chromium with the fake host injected, so tests drive the real page code.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { mkdir } from "node:fs/promises";
import { after, before } from "node:test";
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

// The page server and the browser that the tests of one file share: a call at
// the top of the file starts them before its first test and closes them after
// its last. The two bindings are live, so tests read them once started.
export let server;
export let browser;

export function useServerAndBrowser() {
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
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

// Runs body against a fresh page and closes it afterwards.
export async function withPage(browser, url, config, body, contextOptions) {
  const { context, page } = await openPage(browser, url, config, contextOptions);
  try {
    await body(page, context);
  } finally {
    await context.close();
  }
}

export async function enterWizard(page) {
  await page.waitForFunction(
    () => !document.querySelector("[data-testid=welcome-entry-section] button.btn-primary")?.disabled,
  );
  await page.getByRole("button", { name: "Let's Get Started" }).click();
  await page.getByTestId("wizard-view").waitFor();
}

export function nextButton(page) {
  return page.getByRole("button", { name: "Next", exact: true });
}

export async function release(page, command, answer) {
  await page.waitForFunction((c) => window.__pvFake.pendingCommands().includes(c), command);
  await page.evaluate(([c, a]) => window.__pvFake.release(c, a), [command, answer]);
}

export async function script(page, command, answers) {
  await page.evaluate(([c, a]) => window.__pvFake.script(c, a), [command, answers]);
}

export function backup(path, status = "unencrypted", code = null, time = Date.now() - 2 * 86_400_000) {
  return {
    id: path.split("/").pop(),
    path,
    modified_at_epoch_ms: time,
    manifest_exists: true,
    encryption_status: status,
    encryption_error_code: code,
    encryption_bridge_kind: null,
  };
}

export function detection(backups, root = "/home/tester/Library/Application Support/MobileSync/Backup") {
  return { reply: { ok: true, error: null, backup_root: root, backups } };
}
