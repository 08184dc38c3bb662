// The whole road in the real window, with the real host and engine: an
// iPhone backup written by the engine's fixture tool and an Android SMS
// backup written here are each turned into a Conversation PDF in a temporary
// folder, the PDF is opened (by a recording stand-in registered as the
// desktop's PDF viewer) and the share ZIP is made. The native dialogs answer
// from a list this test writes: the program's automation mode reads it, and
// nothing else of the program is replaced. Run under Xvfb:
//   ../tests/support/with_display.sh node tests/real-window/creation-road.mjs <palvatrenook> <pv-ios-fixture>
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { sleep, startSession } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const binary = resolve(process.argv[2] || join(here, "..", "..", "..", "build", "bundle", "palvatrenook"));
const fixtureTool = resolve(process.argv[3] || join(here, "..", "..", "..", "build", "bin", "pv-ios-fixture"));
const resultsDir = join(here, "..", "..", "test-results");

// 1x1 PNG.
const PNG_BASE64 =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

function smsBackup() {
  const sms = (date, type, body) =>
    `  <sms protocol="0" address="+12025550147" date="${date}" type="${type}" subject="null" body="${body}" toa="null" sc_toa="null" service_center="null" read="1" status="-1" locked="0" date_sent="0" sub_id="-1" readable_date="x" contact_name="Robin Vale" />\n`;
  return (
    `<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>\n<smses count="4" backup_set="1" backup_date="1710000000000" type="full">\n` +
    sms(1709290000000, 1, "Are we still on for Saturday?") +
    sms(1709290060000, 2, "Yes, see you at ten") +
    `  <sms protocol="0" address="+12025550999" date="1709290100000" type="1" subject="null" body="someone else entirely" toa="null" sc_toa="null" service_center="null" read="1" status="-1" locked="0" date_sent="0" sub_id="-1" readable_date="x" contact_name="null" />\n` +
    `  <mms date="1709290200000" msg_box="1" address="+12025550147" sub="null" m_type="132" text_only="0">\n` +
    `    <parts>\n` +
    `      <part seq="-1" ct="application/smil" name="null" text="&lt;smil/&gt;" />\n` +
    `      <part seq="0" ct="text/plain" name="null" text="Here is the map" />\n` +
    `      <part seq="0" ct="image/png" name="map.png" text="null" data="${PNG_BASE64}" />\n` +
    `    </parts>\n` +
    `    <addrs><addr address="+12025550147" type="137" charset="106" /></addrs>\n` +
    `  </mms>\n` +
    `</smses>\n`
  );
}

// Everything under `dir`, as paths relative to it.
async function listTree(dir, prefix = "") {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    out.push(rel);
    if (entry.isDirectory()) out.push(...(await listTree(join(dir, entry.name), rel)));
  }
  return out.sort();
}

async function main() {
  const home = await mkdtemp(join(tmpdir(), "pv-creation-road-"));
  const runtime = join(home, "run");
  const dataHome = join(home, ".local", "share");
  const configHome = join(home, ".config");
  await mkdir(runtime, { recursive: true, mode: 0o700 });
  await mkdir(join(dataHome, "applications"), { recursive: true });
  await mkdir(configHome, { recursive: true });

  const backups = join(home, "Library", "Application Support", "MobileSync", "Backup");
  await mkdir(backups, { recursive: true });
  execFileSync(fixtureTool, [join(backups, "00008101-000A11112222001E"), "ios16"], { stdio: "inherit" });
  const smsFile = join(home, "sms-backup.xml");
  await writeFile(smsFile, smsBackup());
  const iosOut = join(home, "Out iPhone");
  const androidOut = join(home, "Out Android");
  await mkdir(iosOut);
  await mkdir(androidOut);

  // The desktop's PDF viewer for this HOME: records what it was asked to open.
  const opened = join(home, "opened.txt");
  const viewer = join(home, "record-open.sh");
  await writeFile(viewer, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  await chmod(viewer, 0o755);
  await writeFile(
    join(dataHome, "applications", "pv-test-viewer.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test viewer\nExec=${viewer} %f\nMimeType=application/pdf;\nNoDisplay=true\n`,
  );
  await writeFile(join(configHome, "mimeapps.list"), "[Default Applications]\napplication/pdf=pv-test-viewer.desktop\n");

  // Answers of the native dialogs, in the order the walk opens them.
  const answers = join(home, "dialog-answers.json");
  await writeFile(answers, JSON.stringify([iosOut, smsFile, androidOut, androidOut]));

  const env = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: configHome,
    XDG_DATA_DIRS: `${dataHome}:/usr/share`,
    NO_AT_BRIDGE: "1",
    TZ: "UTC",
    PALVATRENOOK_AUTOMATION_DIALOG_ANSWERS: answers,
  };
  await mkdir(resultsDir, { recursive: true });
  let driver;
  try {
    driver = await startSession(binary, env);
    const { run, waitFor, clickButton, fill, clickElement, pressKey, setWindowSize } = driver;
    // Two animation frames first, so that the picture shows the latest drawing.
    const shot = async (name) => {
      await run(`return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`);
      await writeFile(join(resultsDir, `${name}.png`), await driver.screenshot());
    };
    const testId = (id) => `return !!document.querySelector("[data-testid=${id}]")`;

    // Walks step 5 of a finished selection to the ready panel; returns the export folder.
    const createInto = async (outputParent, label) => {
      await waitFor(testId("pdf-step"), "step 5");
      await shot(`real-window-${label}-step-5`);
      await clickButton("Create Conversation PDF");
      // The processing panel may be gone before a poll sees it; a screenshot when it is caught.
      const caught = await run(testId("consumer-processing-panel"));
      if (caught) await shot(`real-window-${label}-processing`);
      await waitFor(
        `return document.querySelector("[data-testid=consumer-ready-panel]") || document.querySelector("[data-testid=consumer-failure-card]") ? true : false`,
        "the end of the creation",
        120000,
      );
      const failure = await run(`return document.querySelector("[data-testid=consumer-failure-card]")?.innerText ?? null`);
      if (failure) {
        await shot(`real-window-${label}-failure`);
        throw new Error(`the creation failed:\n${failure}`);
      }
      await shot(`real-window-${label}-ready`);
      const folders = await readdir(outputParent);
      assert.equal(folders.length, 1, `one export folder in ${outputParent}: ${folders}`);
      return join(outputParent, folders[0]);
    };
    const pdfText = async (exportFolder) => {
      const pdfs = (await readdir(exportFolder)).filter((name) => name.endsWith(".pdf"));
      assert.equal(pdfs.length, 1, `one PDF in the export folder: ${await listTree(exportFolder)}`);
      return execFileSync("pdftotext", ["-layout", join(exportFolder, pdfs[0]), "-"], { encoding: "utf8" });
    };
    let openings = 0;
    const openAndZip = async (outputParent, exportFolder, label) => {
      openings += 1;
      await clickButton("Open PDF");
      await waitFor(`return document.body.innerText.includes("After reviewing the PDF")`, "the share ZIP offer");
      // The viewer is started, not waited for: give it a moment to write.
      let openedPaths = [];
      for (let i = 0; i < 100 && openedPaths.length < openings; i += 1) {
        openedPaths = (await readFile(opened, "utf8").catch(() => "")).split("\n").filter(Boolean);
        if (openedPaths.length < openings) await sleep(100);
      }
      assert.equal(dirname(openedPaths.at(-1)), exportFolder, "the viewer was handed the saved PDF");
      await clickButton("Create ZIP for sharing");
      await waitFor(`return document.body.innerText.includes("ZIP ready for sharing")`, "the share ZIP", 60000);
      await shot(`real-window-${label}-share-zip`);
      const zips = (await readdir(outputParent)).filter((name) => name.endsWith(".zip"));
      assert.equal(zips.length, 1, "one ZIP beside the export folder");
      const listing = execFileSync("zipinfo", ["-1", join(outputParent, zips[0])], { encoding: "utf8" });
      return listing.trim().split("\n");
    };

    await waitFor(
      `return !!document.querySelector("[data-testid=welcome-view]") && !document.querySelector("[data-testid=welcome-entry-section] button.btn-primary").disabled`,
      "the welcome view",
    );
    await clickButton("Let's Get Started");

    // iPhone: the fixture backup is found in the usual place.
    await clickButton("iOS");
    await clickButton("Next");
    await waitFor(`return document.body.innerText.includes("✓ Selected")`, "the detected backup");
    await clickButton("Next");
    await waitFor(testId("messages-step"), "step 3");
    await fill("#pv-other-person-phone", "+1 415 555 0100");
    await run(`const box = document.querySelector("[data-testid=backup-date-unknown] input[type=checkbox]"); if (box && !box.checked) box.click(); return true;`);
    await clickButton("Next");
    await waitFor(testId("types-step"), "step 4");
    await clickButton("Next");
    const iosExport = await createInto(iosOut, "iphone");
    const iosText = await pdfText(iosExport);
    for (const line of ["first of the day", "from the attributed body", "last of the range", "hello family", "wa hello"]) {
      assert.ok(iosText.includes(line), `the iPhone PDF holds "${line}"`);
    }
    for (const line of ["not the person", "bob alone"]) {
      assert.ok(!iosText.includes(line), `the iPhone PDF leaves out "${line}"`);
    }
    const iosTree = await listTree(iosExport);
    const heic = iosTree.filter((p) => /\.heic$/i.test(p));
    assert.equal(heic.length, 1, `the photo among the attachments: ${iosTree}`);
    assert.equal(await readFile(join(iosExport, heic[0]), "utf8"), "heic image bytes");
    const iosZip = await openAndZip(iosOut, iosExport, "iphone");
    assert.ok(iosZip.some((p) => p.endsWith(".pdf")), `the ZIP holds the PDF: ${iosZip}`);
    assert.ok(iosZip.some((p) => /\.heic$/i.test(p)), `the ZIP holds the photo: ${iosZip}`);

    // Android, at the window's smallest size: start over from the ready panel.
    await clickButton("Create another");
    await waitFor(testId("phone-step"), "step 1 again");
    await setWindowSize(1100, 760);
    await waitFor(`return window.innerWidth === 1100 && window.innerHeight === 760`, "the smallest window");
    await clickButton("Android");
    await clickButton("Next");
    await clickButton("Choose SMS file");
    await waitFor(`return document.body.innerText.includes("✓ Added")`, "the SMS file");
    await clickButton("Next");
    await waitFor(testId("messages-step"), "step 3");

    // The calendar, whose Close lies below the fold here, closes on Escape
    // and on a press outside the picker.
    const calendarShown = testId("date-range-calendar");
    const calendarGone = `return !document.querySelector("[data-testid=date-range-calendar]")`;
    await clickButton("Custom dates");
    await clickElement("#pv-date-from");
    await waitFor(calendarShown, "the calendar");
    await shot("real-window-calendar-open");
    await pressKey("\uE00C");
    await waitFor(calendarGone, "Escape to close the calendar", 5000);
    await shot("real-window-calendar-closed-by-escape");
    await clickElement("#pv-date-to");
    await waitFor(calendarShown, "the calendar again");
    await clickElement("[data-testid=messages-step] h2");
    await waitFor(calendarGone, "a press outside the picker to close the calendar", 5000);
    await clickButton("All dates");

    // Scrolled to the end of a step, the Help button lies over the header.
    const helpAtTheEnd = async (label) => {
      const seen = await run(`
        window.scrollTo({ top: document.documentElement.scrollHeight, behavior: "instant" });
        return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
          const access = document.querySelector(".pv-help-access");
          const r = document.querySelector(".pv-help-trigger").getBoundingClientRect();
          access.style.visibility = "hidden";
          const under = [[r.left + 1, r.top + 1], [r.right - 1, r.top + 1], [r.left + 1, r.bottom - 1], [r.right - 1, r.bottom - 1]]
            .map(([x, y]) => document.elementFromPoint(x, y)?.closest("header, main")?.tagName ?? null);
          access.style.visibility = "";
          done({ scrolled: window.scrollY, under });
        })));`);
      assert.deepEqual(seen.under, ["HEADER", "HEADER", "HEADER", "HEADER"], `${label}, scrolled by ${seen.scrolled}px`);
      await shot(`real-window-${label}-scrolled`);
      return seen.scrolled;
    };

    // A number the file does not hold: the no-messages panel comes into view,
    // and "Check phone number" leads back to put it right.
    await fill("#pv-other-person-phone", "+1 202 555 0199");
    assert.ok((await helpAtTheEnd("android-step-3")) > 0, "step 3 scrolls at the smallest window");
    await clickButton("Next");
    await waitFor(testId("types-step"), "step 4");
    await clickButton("Next");
    await waitFor(testId("pdf-step"), "step 5");
    assert.ok((await helpAtTheEnd("android-step-5")) > 0, "step 5 scrolls at the smallest window");
    await clickButton("Create Conversation PDF");
    await waitFor(testId("consumer-no-messages-panel"), "the no-messages panel", 120000);
    await waitFor(
      `const r = document.querySelector("[data-testid=consumer-no-messages-panel]").getBoundingClientRect();
       const top = document.querySelector(".pv-shell-header").getBoundingClientRect().bottom;
       return r.top >= top - 1 && r.bottom <= window.innerHeight + 1;`,
      "the no-messages panel in view",
      5000,
    );
    await shot("real-window-no-messages");
    await clickButton("Check phone number");
    await waitFor(testId("messages-step"), "step 3 from the no-messages panel");
    await fill("#pv-other-person-phone", "+1 202 555 0147");
    await clickButton("Next");
    await waitFor(testId("types-step"), "step 4");
    await clickButton("Next");
    const androidExport = await createInto(androidOut, "android");
    const androidText = await pdfText(androidExport);
    for (const line of ["Are we still on for Saturday?", "Yes, see you at ten", "Here is the map"]) {
      assert.ok(androidText.includes(line), `the Android PDF holds "${line}"`);
    }
    assert.ok(!androidText.includes("someone else entirely"));
    const androidTree = await listTree(androidExport);
    const png = androidTree.filter((p) => p.endsWith(".png"));
    assert.equal(png.length, 1, `the picture among the attachments: ${androidTree}`);
    assert.deepEqual(await readFile(join(androidExport, png[0])), Buffer.from(PNG_BASE64, "base64"));
    const androidZip = await openAndZip(androidOut, androidExport, "android");
    assert.ok(androidZip.some((p) => p.endsWith(".png")), `the ZIP holds the picture: ${androidZip}`);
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
