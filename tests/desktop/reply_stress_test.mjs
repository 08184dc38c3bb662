// Answers to the page in the real window while WebKit renews the JavaScript
// context it serialises replies in: WebKit drops that context after about ten
// idle seconds and makes a new one. Each round holds a native open dialog
// open past that pause and picks many files (a long answer, as when several
// WhatsApp exports are added), then sends thousands of calls, half of them
// answered on the worker threads, and opens and closes a <select> (its option
// menu is a window of its own, titled with the program's name in lower case).
// A last pause lets the context of the bursts go too. The program must stay
// up and every answer be right.
//   node reply_stress_test.mjs <program> <pv-x11-probe>
import { execFile } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import assert from "node:assert/strict";
import { privateEnvironment, sleep, startSession } from "../../ui/tests/real-window/webdriver.mjs";

const [program, probe] = process.argv.slice(2);
const ROUNDS = 2;
const FILES = 800;
const BURST = 2000;
// Longer than WebKit keeps an idle context.
const IDLE_MS = 11500;

const { work, env } = privateEnvironment("pv-reply-stress-");
mkdirSync(join(work, "exports"));
const names = [];
for (let i = 0; i < FILES; i++) {
  const name = `WhatsApp Chat ${String(i).padStart(4, "0")} ${"with a long contact name ".repeat(8)}.txt`;
  writeFileSync(join(work, "exports", name), "");
  names.push(join(work, "exports", name));
}
const runProbe = (...args) => promisify(execFile)(probe, args, { env }).then((r) => r.stdout.trim());

let session;
let failed = false;
try {
  session = await startSession(program, env);
  await session.waitFor("return document.querySelector('h1, h2') !== null", "the welcome view");
  const mainWindow = await runProbe("find", "Palvatrenook", "30");
  // The envelope, whether it comes as the resolved value or, as the host
  // sends it, as the message of the rejection.
  await session.run(`window.pvCall = (command, args) =>
    window.webkit.messageHandlers.palvatrenook.postMessage({ command, args }).then(
      (resolved) => JSON.parse(resolved),
      (error) => JSON.parse(error.message));
    const select = document.createElement("select");
    select.id = "pv-stress-select";
    for (const zone of ["UTC", "Europe/Berlin", "Asia/Tokyo"]) select.add(new Option(zone, zone));
    document.body.prepend(select);`);

  for (let round = 0; round < ROUNDS; round++) {
    await session.run(
      `window.pvPicked = null;
       pvCall("dialog:open", { options: { title: "Pick stress exports", multiple: true, defaultPath: arguments[0] } })
         .then((answer) => { window.pvPicked = answer; });`,
      join(work, "exports"),
    );
    const dialog = await runProbe("find", "Pick stress exports", "60");
    await sleep(IDLE_MS);
    await runProbe("keys", dialog, "ctrl+a", "Return");
    const picked = await session.waitFor("return window.pvPicked", "the dialog's answer", 60000);
    assert.deepEqual([...picked.reply].sort(), names, `round ${round}: the dialog answered ${JSON.stringify(picked).slice(0, 200)}`);

    const wrong = await session.run(
      `const round = arguments[0], calls = [];
       for (let i = 0; i < arguments[1]; i++) {
         const root = "/nonexistent/stress-" + round + "-" + i;
         calls.push(i % 2 === 0 ? pvCall("path:join", { paths: [root, "k" + i] }).then((a) => a.reply === root + "/k" + i)
           : pvCall("detect_ios_backups_in_root", { root, ["extra" + i + "_" + round]: i }).then((a) => a.reply.ok === false));
       }
       return Promise.all(calls).then((all) => all.filter((ok) => !ok).length);`,
      round,
      BURST,
    );
    assert.equal(wrong, 0, `round ${round}: ${wrong} answers were not right`);

    // The option menu opens in the host process.
    const [x, y] = await session.run(
      `const box = document.getElementById("pv-stress-select").getBoundingClientRect();
       return [Math.round(box.left + 5), Math.round(box.top + box.height / 2)];`,
    );
    await runProbe("click", mainWindow, String(x), String(y));
    await runProbe("find", "palvatrenook", "10").catch(() => assert.fail(`round ${round}: the select opened no menu`));
    await runProbe("keys", mainWindow, "Escape");
  }
  await sleep(IDLE_MS);
  const environment = await session.run(`return pvCall("get_service_environment", {})`);
  assert.deepEqual(environment, { reply: { environment: "production", is_staging: false } });
  console.log("ok: reply stress");
} catch (error) {
  failed = true;
  const windowLeft = await runProbe("find", "Palvatrenook", "1").then(() => true, () => false);
  console.error("FAIL:", error.message, windowLeft ? "" : "\n  (the program's window is gone: the program ended)");
} finally {
  if (session) await session.close();
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
