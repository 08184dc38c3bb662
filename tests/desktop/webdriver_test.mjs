// The real window driven through WebKitWebDriver: the command bridge from the
// page, links and navigations that must leave the page in place, the fonts,
// and a screenshot of the welcome view.
//   node webdriver_test.mjs <program> <screenshot.png> <pv-x11-probe>
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { rmSync, writeFileSync } from "node:fs";
import assert from "node:assert/strict";
import { privateEnvironment, sleep, startSession } from "../../ui/tests/real-window/webdriver.mjs";

const [program, screenshotPath, probe] = process.argv.slice(2);
const { work, env } = privateEnvironment("pv-webdriver-");

let session;
let failed = false;
try {
  session = await startSession(program, env);
  const { run, command } = session;
  await command("POST", "/timeouts", { implicit: 5000, script: 60000 });
  const host = (name, args) =>
    command("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        window.webkit.messageHandlers.palvatrenook.postMessage(arguments[0])
          .then((answer) => done({ resolvedWith: String(answer) }),
                (error) => done(error.message.startsWith("{") ? JSON.parse(error.message) : { bridgeError: String(error) }));`,
      args: [{ command: name, args }],
    });

  // The welcome view has rendered from the embedded files.
  for (let i = 0; i < 600; i++) {
    if (await run("return document.querySelector('h1, h2') !== null")) break;
    await sleep(100);
  }
  const home = await run("return location.href");
  assert.equal(home, "palvatrenook://localhost/index.html");

  // The command bridge: a program command, facility commands behind the
  // grants, and an unknown name.
  assert.deepEqual(await host("get_service_environment", {}), {
    reply: { environment: "production", is_staging: false },
  });
  assert.deepEqual(await host("path:join", { paths: ["/home/u", "Library", "Backup"] }), {
    reply: "/home/u/Library/Backup",
  });
  const home_dir = await host("path:resolve_directory", { directory: "home" });
  assert.equal(home_dir.reply, env.HOME);
  assert.ok("rejection" in (await host("dialog:message", { message: "hi" })));
  assert.ok("rejection" in (await host("shell:execute", { program: "python-fallback" })));
  assert.ok("rejection" in (await host("fs:read_text_file", { path: "/etc/passwd" })));
  assert.deepEqual(await host("no_such_command", {}), { rejection: "command no_such_command not found" });

  // The native open dialog: cancelled (closed) it answers null.
  const dialogAnswer = host("dialog:open", {
    options: { title: "Pick a test file", directory: false, multiple: false,
      filters: [{ name: "SMS backup", extensions: ["xml"] }] },
  });
  const run_probe = promisify(execFile);
  const { stdout: dialogId } = await run_probe(probe, ["find", "Pick a test file", "60"], { env });
  await run_probe(probe, ["close", dialogId.trim()], { env });
  assert.deepEqual(await dialogAnswer, { reply: null });

  // A mail link the user clicks, a page address typed in by a script and a
  // new window all leave the interface where it is.
  await run(`const a = document.createElement('a');
    a.id = 'pv-test-mail'; a.href = 'mailto:support@example.invalid'; a.textContent = 'mail';
    document.body.appendChild(a);
    window.pvMarker = 'still here';`);
  await session.clickElement("#pv-test-mail");
  await sleep(1000);
  assert.equal(await run("return location.href"), home);
  assert.equal(await run("return window.pvMarker"), "still here");
  await run("location.href = 'https://example.invalid/'");
  await sleep(500);
  assert.equal(await run("return window.pvMarker"), "still here");
  assert.equal(await run("return window.open('https://example.invalid/') === null"), true);
  await sleep(300);
  assert.equal(await run("return window.pvMarker"), "still here");
  assert.equal((await command("GET", "/window/handles")).length, 1);

  // Fonts of the look, loaded from the embedded files.
  await run("document.getElementById('pv-test-mail').remove()");
  const fonts = await command("POST", "/execute/async", {
    script: `const done = arguments[arguments.length - 1];
      document.fonts.ready.then(() => done({
        loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family),
        body: getComputedStyle(document.body).fontFamily,
        heading: getComputedStyle(document.querySelector('h1, h2')).fontFamily }));`,
    args: [],
  });
  console.log("fonts:", JSON.stringify(fonts));
  assert.ok(fonts.body.includes("Figtree"), fonts.body);
  assert.ok(fonts.heading.includes("Bricolage"), fonts.heading);
  assert.ok(fonts.loaded.some((f) => f.includes("Figtree")), fonts.loaded.join());
  assert.ok(fonts.loaded.some((f) => f.includes("Bricolage")), fonts.loaded.join());

  await run("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  if (screenshotPath) {
    writeFileSync(screenshotPath, await session.screenshot());
  }
  console.log("ok: webdriver");
} catch (error) {
  failed = true;
  console.error("FAIL:", error.message);
} finally {
  if (session) await session.close();
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
