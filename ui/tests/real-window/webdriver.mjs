// A small WebDriver client for the real application window: starts
// WebKitWebDriver, opens a session on the program in automation mode, and
// offers the few commands the real-window tests need.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A new folder with private runtime, data, home and temporary folders, and the
// environment that points the program at them, with no session bus and
// settings kept in memory.
export function privateEnvironment(prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  mkdirSync(join(work, "runtime"), { mode: 0o700 });
  for (const dir of ["data", "home", "tmp"]) mkdirSync(join(work, dir));
  const env = {
    ...process.env,
    NO_AT_BRIDGE: "1",
    GSETTINGS_BACKEND: "memory",
    XDG_RUNTIME_DIR: join(work, "runtime"),
    XDG_DATA_HOME: join(work, "data"),
    HOME: join(work, "home"),
    TMPDIR: join(work, "tmp"),
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return { work, env };
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

export async function startSession(binary, env) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "inherit"] });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const response = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  let session = null;
  const close = async () => {
    if (session) await call("DELETE", `/session/${session}`).catch(() => undefined);
    driver.kill();
  };
  try {
    for (let i = 0; ; i += 1) {
      try {
        await fetch(`${base}/status`);
        break;
      } catch (error) {
        if (i > 100) throw error;
        await sleep(100);
      }
    }
    session = (
      await call("POST", "/session", {
        capabilities: {
          alwaysMatch: {
            browserName: "Palvatrenook",
            "webkitgtk:browserOptions": { binary, args: ["--automation"] },
          },
        },
      })
    ).sessionId;
  } catch (error) {
    await close();
    throw error;
  }

  const run = (script, ...args) => call("POST", `/session/${session}/execute/sync`, { script, args });
  const waitFor = async (script, what, timeoutMs = 30000, ...args) => {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const value = await run(script, ...args);
      if (value) return value;
      if (Date.now() > until) {
        const text = await run(`return document.body.innerText`).catch(() => "");
        throw new Error(`timed out waiting for ${what}; the page reads:\n${text}`);
      }
      await sleep(100);
    }
  };
  // Clicks the first enabled button whose text starts with `text` (in any case).
  const clickButton = async (text) => {
    const clicked = await waitFor(
      `const b = [...document.querySelectorAll("button")].find((el) => el.textContent.trim().toLowerCase().startsWith(arguments[0].toLowerCase()) && !el.disabled);
       if (!b) return false; b.click(); return true;`,
      `an enabled button "${text}"`,
      30000,
      text,
    );
    return clicked;
  };
  // Types into an input the way React hears it.
  const fill = (selector, value) =>
    run(
      `const el = document.querySelector(arguments[0]);
       const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       setter.call(el, arguments[1]);
       el.dispatchEvent(new Event("input", { bubbles: true }));
       return true;`,
      selector,
      value,
    );
  // A WebDriver click on the first element the selector finds: real pointer
  // input, so a <select> opens its menu.
  const clickElement = async (selector) => {
    const element = await call("POST", `/session/${session}/element`, { using: "css selector", value: selector });
    await call("POST", `/session/${session}/element/${Object.values(element)[0]}/click`, {});
  };
  const screenshot = async () => Buffer.from(await call("GET", `/session/${session}/screenshot`), "base64");
  // Any other WebDriver command, on this session ("/window/handles").
  const command = (method, path, body) => call(method, `/session/${session}${path}`, body);
  // Real input, not events made up by a script: a key pressed and released,
  // the window's size.
  const pressKey = (key) =>
    call("POST", `/session/${session}/actions`, {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
    });
  const setWindowSize = (width, height) => call("POST", `/session/${session}/window/rect`, { width, height });
  return { run, waitFor, clickButton, fill, clickElement, screenshot, command, pressKey, setWindowSize, close };
}
