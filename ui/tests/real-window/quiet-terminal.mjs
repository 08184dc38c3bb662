// The terminal of a run with no session bus, as from a console or ssh: the
// program, started by scripts/start, opens the real file chooser, which is
// closed as a user closes it, then its window is closed. Standard error and
// output hold the program's own lines only (GTK saving the chooser's settings
// without a bus prints a dconf warning for each), and the private bus is gone
// with the program. Run under Xvfb:
//   bash ../tests/support/with_display.sh node tests/real-window/quiet-terminal.mjs <palvatrenook> <pv-x11-probe>
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { sleep, startSession } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const checkout = join(here, "..", "..", "..");
const program = resolve(process.argv[2] || join(checkout, "build", "bundle", "palvatrenook"));
const x11Probe = resolve(process.argv[3] || join(checkout, "build", "bin", "pv-x11-probe"));
const CHOOSER_TITLE = "Choose the folder called Backup inside MobileSync";

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

async function main() {
  const home = await mkdtemp(join(tmpdir(), "pv-quiet-terminal-"));
  const runtime = join(home, "run");
  await mkdir(runtime, { recursive: true, mode: 0o700 });
  const output = join(home, "terminal.txt");
  const pidFile = join(home, "start.pid");
  // WebDriver starts this in place of the program: scripts/start with the
  // program, both streams into one file, as a terminal shows them.
  const launcher = join(home, "start-palvatrenook.sh");
  await writeFile(
    launcher,
    `#!/bin/sh\necho $$ > '${pidFile}'\nexec '${join(checkout, "scripts", "start")}' '${program}' "$@" >> '${output}' 2>&1\n`,
  );
  await chmod(launcher, 0o755);

  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_DATA_HOME: join(home, ".local", "share"), NO_AT_BRIDGE: "1" };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.PALVATRENOOK_AUTOMATION_DIALOG_ANSWERS;
  let driver;
  try {
    driver = await startSession(launcher, env);
    const { waitFor, clickButton } = driver;
    await waitFor(
      `return !!document.querySelector("[data-testid=welcome-view]") && !document.querySelector("[data-testid=welcome-entry-section] button.btn-primary").disabled`,
      "the welcome view",
    );
    await clickButton("Let's Get Started");
    await clickButton("iOS");
    await clickButton("Next");
    // the search of the usual place has ended (it finds nothing here)
    await waitFor(
      `return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Check again" && !b.disabled)`,
      "the end of the backup search",
    );
    await clickButton("Choose backup folder");
    const chooser = execFileSync(x11Probe, ["find", CHOOSER_TITLE, "60"], { encoding: "utf8" }).trim();
    await sleep(1000);
    execFileSync(x11Probe, ["close", chooser]);
    await waitFor(
      `return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Choose backup folder" && !b.disabled)`,
      "the chooser to close",
    );
    const start = Number((await readFile(pidFile, "utf8")).trim());
    const main = execFileSync(x11Probe, ["find", "Palvatrenook", "5"], { encoding: "utf8" }).trim();
    execFileSync(x11Probe, ["close", main]);
    for (let i = 0; i < 100 && alive(start); i += 1) await sleep(100);
    assert.ok(!alive(start), "the program and its private bus have ended");

    const lines = (await readFile(output, "utf8")).split("\n").filter((line) => line.trim() !== "");
    assert.ok(lines.length >= 2, `the program's start-up lines:\n${lines.join("\n")}`);
    const foreign = lines.filter((line) => !line.startsWith("Palvatrenook "));
    assert.deepEqual(foreign, [], "only the program's own lines reach the terminal");
    console.log("1 passed, 0 failed");
  } finally {
    await driver?.close();
    await sleep(200);
    await rm(home, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  console.log("0 passed, 1 failed");
  process.exit(1);
});
