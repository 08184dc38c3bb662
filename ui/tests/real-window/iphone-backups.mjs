// Drives the real application window through WebKitGTK's WebDriver: with two
// fixture backups under a test HOME, step 2 lists them with their dates and
// encryption states, as the host and the engine found them. Run under Xvfb:
//   ../tests/support/with_display.sh node tests/real-window/iphone-backups.mjs <path to palvatrenook>
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";

import { startSession } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const binary = resolve(process.argv[2] || join(here, "..", "..", "..", "build", "bundle", "palvatrenook"));
const resultsDir = join(here, "..", "..", "test-results");

function plist(body) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>${body}</dict></plist>
`;
}

async function makeBackup(root, id, { encrypted, date }) {
  const dir = join(root, id);
  await mkdir(dir, { recursive: true });
  await writeFile(join(dir, "Manifest.plist"), plist(`<key>IsEncrypted</key>${encrypted ? "<true/>" : "<false/>"}<key>Date</key><date>${date}</date>`));
  await writeFile(join(dir, "Info.plist"), plist(`<key>Last Backup Date</key><date>${date}</date><key>Device Name</key><string>Fixture</string>`));
}

async function main() {
  const home = await mkdtemp(join(tmpdir(), "pv-real-window-"));
  const runtime = join(home, "run");
  await mkdir(runtime, { recursive: true, mode: 0o700 });
  const backups = join(home, "Library", "Application Support", "MobileSync", "Backup");
  await makeBackup(backups, "00008101-000A11112222001E", { encrypted: false, date: "2026-11-20T10:30:00Z" });
  await makeBackup(backups, "00008030-000B33334444002E", { encrypted: true, date: "2026-10-02T08:15:00Z" });

  const { run, waitFor, clickButton, screenshot, close } = await startSession(binary, {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(home, ".local", "share"),
    NO_AT_BRIDGE: "1",
    TZ: "UTC",
  });
  try {
    await waitFor(`return !!document.querySelector("[data-testid=welcome-view]") && !document.querySelector("[data-testid=welcome-entry-section] button.btn-primary").disabled`, "the welcome view");
    const fonts = await run(`return document.fonts.ready.then(() => [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "")))`);
    assert.ok(fonts.includes("Figtree") && fonts.includes("Bricolage Grotesque"), `fonts loaded: ${fonts}`);
    await clickButton("Let's Get Started");
    await waitFor(`return !!document.querySelector("[data-testid=phone-step]")`, "step 1");
    await clickButton("iOS");
    await waitFor(`return [...document.querySelectorAll("button")].some((b) => b.textContent === "Next" && !b.disabled)`, "Next");
    await clickButton("Next");
    const cards = await waitFor(
      `const cards = [...document.querySelectorAll("[data-testid=ios-backup-card]")];
       return cards.length ? cards.map((c) => c.innerText) : null;`,
      "the backup list",
    );
    const summary = await run(`return document.querySelector("[data-testid=ios-source-step]").innerText`);
    await mkdir(resultsDir, { recursive: true });
    await writeFile(join(resultsDir, "real-window-step-2-iphone.png"), await screenshot());

    assert.match(summary, /We found 2 backups on this computer\./);
    assert.equal(cards.length, 2);
    assert.match(cards[0], /20 Nov 2026, 10:30\s?am/i);
    assert.match(cards[0], /Unencrypted/);
    assert.match(cards[0], /Most recent backup/);
    assert.match(cards[1], /2 Oct 2026, 8:15\s?am/i);
    assert.match(cards[1], /Encrypted backups can't be used/);
    console.log("1 passed, 0 failed");
  } finally {
    await close();
    await rm(home, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  console.log("0 passed, 1 failed");
  process.exit(1);
});
