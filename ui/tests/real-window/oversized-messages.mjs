// Messages no call could be, posted by the page of the real window through
// WebKitGTK's WebDriver: each is refused at once with the host's envelope,
// and the window goes on answering. Nested far deeper than any call (WebKit's
// serialiser takes the page's process down at 39,000 levels and silently
// drops the call at 200,000), and one holding the same array twice at each of
// 30 levels (a few hundred bytes to carry, 4 GB written out as JSON); each
// from the page and from a frame the page made. Run under Xvfb:
//   bash ../tests/support/with_display.sh node tests/real-window/oversized-messages.mjs <palvatrenook>
import { rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";

import { privateEnvironment, startSession } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.argv[2] || join(here, "..", "..", "..", "build", "bundle", "palvatrenook"));
const tooLarge = { rejection: "the message is larger or nests deeper than any call" };
const environment = { reply: { environment: "production", is_staging: false } };
const oversized = [
  ["39,000 levels of objects", "object", 39000],
  ["200,000 levels of arrays", "array", 200000],
  ["30 doublings", "doubling", 30],
];

// Builds the value in the page and posts it as get_service_environment's
// arguments, from the page or from a new frame; the host's envelope the call
// settled with.
const post = `const [kind, levels, fromFrame, done] = arguments;
  let target = window;
  if (fromFrame) {
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    target = frame.contentWindow;
  }
  let value = 1;
  for (let i = 0; i < levels; i++) {
    value = kind === "object" ? { a: value } : kind === "array" ? [value] : [value, value];
  }
  target.webkit.messageHandlers.palvatrenook
    .postMessage({ command: "get_service_environment", args: kind === "none" ? {} : { value } })
    .then((answer) => done({ resolvedWith: String(answer) }),
          (error) => done(error.message.startsWith("{") ? JSON.parse(error.message) : { bridgeError: String(error) }));`;

async function main() {
  const { work, env } = privateEnvironment("pv-oversized-messages-");
  let session;
  try {
    session = await startSession(program, env);
    const { command, waitFor } = session;
    await command("POST", "/timeouts", { script: 60000 });
    await waitFor(`return !!document.querySelector("[data-testid=welcome-view]")`, "the welcome view");
    const call = (kind, levels, fromFrame) =>
      command("POST", "/execute/async", { script: post, args: [kind, levels, fromFrame] });

    assert.deepEqual(await call("none", 0, false), environment);
    for (const [name, kind, levels] of oversized) {
      for (const fromFrame of [false, true]) {
        const where = `${name}${fromFrame ? " from a frame" : ""}`;
        const settled = await call(kind, levels, fromFrame);
        assert.deepEqual(settled, tooLarge, `${where}: ${JSON.stringify(settled).slice(0, 200)}`);
        assert.deepEqual(await call("none", 0, false), environment, `after ${where}`);
      }
    }
    console.log(`${oversized.length * 2} passed, 0 failed`);
  } finally {
    await session?.close();
    rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  console.log("0 passed, 1 failed");
  process.exit(1);
});
