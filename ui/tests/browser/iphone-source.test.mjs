import { test } from "node:test";
import assert from "node:assert/strict";
import {
  backup,
  browser,
  calls,
  detection,
  enterWizard,
  nextButton,
  openPage,
  release,
  screenshot,
  script,
  server,
  useServerAndBrowser,
  withPage,
} from "./harness.mjs";

useServerAndBrowser();

const run = (config, body, contextOptions) => withPage(browser, server.url, config, body, contextOptions);

async function toIphoneSource(page) {
  await enterWizard(page);
  await page.getByRole("button", { name: /^iOS/ }).click();
  await nextButton(page).click();
  await page.getByTestId("ios-source-step").waitFor();
}

const root = "/home/tester/Library/Application Support/MobileSync/Backup";

test("each entry to step 2 detects afresh and a single unencrypted backup is taken", async () => {
  await run({ answers: { detect_ios_backups: detection([backup(`${root}/0001`)]) } }, async (page) => {
    await toIphoneSource(page);
    await page.getByText("✓ Selected").waitFor();
    assert.match(await page.getByTestId("ios-source-step").textContent(), /We found 1 backup on this computer\./);
    assert.equal(await nextButton(page).isEnabled(), true);
    assert.match(await page.getByTestId("ios-backup-card").textContent(), /Most recent backup/);
    assert.match(await page.getByTestId("ios-backup-card").textContent(), /Messages after .* won't be included\./);
    await screenshot(page, "step-2-iphone-selected");

    await page.getByRole("button", { name: "Back", exact: true }).click();
    await nextButton(page).click();
    await page.getByText("✓ Selected").waitFor();
    assert.equal((await calls(page, "detect_ios_backups")).length, 2);
    assert.deepEqual((await calls(page, "detect_ios_backups"))[0].args, {});
  });
});

test("one encrypted backup: the alert, a disabled button, a report behind Get help that copies", async () => {
  const encrypted = backup(`${root}/0002`, "encrypted", "backup_encrypted");
  await run(
    { answers: { detect_ios_backups: detection([encrypted]) } },
    async (page, context) => {
      await context.grantPermissions(["clipboard-read", "clipboard-write"]);
      await toIphoneSource(page);
      const alert = page.getByTestId("ios-backup-validation-error");
      await alert.waitFor();
      assert.match(await alert.textContent(), /This backup is encrypted/);
      assert.match(
        await alert.textContent(),
        /This iPhone backup is encrypted\. Palvatrenook requires an unencrypted backup\./,
      );
      const card = page.getByTestId("ios-backup-card");
      assert.match(await card.textContent(), /Encrypted backups can't be used\. Create a fresh unencrypted backup\./);
      assert.equal(await card.getByRole("button", { name: "Use this backup" }).isDisabled(), true);
      assert.equal(await nextButton(page).isDisabled(), true);

      await alert.getByText("Get help").click();
      const report = await page.getByTestId("support-diagnostic-report").textContent();
      assert.match(report, /^Palvatrenook support diagnostic\nReport schema: PV-DIAG-1\nReference: PV-EXT-011\n/);
      assert.match(report, /\nPlatform: linux\n/);
      assert.doesNotMatch(report, /0002|tester/);
      await screenshot(page, "step-2-iphone-encrypted");

      await page.getByRole("button", { name: "Copy diagnostic report" }).click();
      await page.getByText("Diagnostic report copied.").waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), report);
    },
  );
});

test("copying without a clipboard shows the fallback", async () => {
  const encrypted = backup(`${root}/0002`, "encrypted", "backup_encrypted");
  const { context, page } = await openPage(browser, server.url, { answers: { detect_ios_backups: detection([encrypted]) } });
  try {
    await page.addInitScript(() => {
      Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined });
    });
    await page.reload();
    await page.waitForSelector("#root > *");
    await toIphoneSource(page);
    await page.getByTestId("ios-backup-validation-error").getByText("Get help").click();
    await page.getByRole("button", { name: "Copy diagnostic report" }).click();
    const alert = page.getByText("Copy unavailable. Select and copy the report below instead.", { exact: true });
    await alert.waitFor();
    assert.equal(await alert.getAttribute("role"), "alert");
    assert.equal(await page.getByTestId("support-diagnostic-report").isVisible(), true);
  } finally {
    await context.close();
  }
});

test("several backups need a choice before Next", async () => {
  const backups = [backup(`${root}/newer`), backup(`${root}/older`, "unencrypted", null, Date.now() - 9 * 86_400_000), backup(`${root}/undated`, "unencrypted", null, null)];
  await run({ answers: { detect_ios_backups: detection(backups) } }, async (page) => {
    await toIphoneSource(page);
    const notice = page.getByTestId("ios-backup-choice-required");
    await notice.waitFor();
    assert.match(await notice.textContent(), /We found 3 backups\. They may belong to different phones\./);
    assert.equal(await nextButton(page).isDisabled(), true);
    const cards = page.getByTestId("ios-backup-card");
    assert.equal(await cards.count(), 3);
    assert.match(await cards.nth(2).textContent(), /Date not available/);
    assert.match(await page.getByTestId("ios-source-step").textContent(), /Backups only include messages saved when they were created\./);
    await screenshot(page, "step-2-iphone-choose");

    await cards.nth(1).getByRole("button", { name: "Use this backup" }).click();
    await page.getByText("✓ Selected").waitFor();
    assert.equal(await notice.count(), 0);
    assert.equal(await nextButton(page).isEnabled(), true);
    assert.doesNotMatch(await page.getByTestId("ios-source-step").textContent(), /Backups only include messages saved/);

    // Check again keeps a still-listed choice; the list hides while checking.
    await script(page, "detect_ios_backups", { defer: true });
    await page.getByRole("button", { name: "Check again" }).click();
    await page.getByText("Looking for iPhone backups…").waitFor();
    assert.equal(await cards.count(), 0);
    assert.equal(await nextButton(page).isDisabled(), true);
    await release(page, "detect_ios_backups", detection(backups));
    await page.getByText("✓ Selected").waitFor();
    assert.match(await cards.nth(1).textContent(), /✓ Selected/);
  });
});

test("Choose backup folder sends the dialog options, then scans that folder", async () => {
  const chosen = "/media/usb/MobileSync/Backup";
  await run(
    {
      answers: {
        detect_ios_backups: { reply: { ok: true, error: null, backup_root: null, backups: [] } },
        "dialog:open": { reply: chosen },
        detect_ios_backups_in_root: detection([backup(`${chosen}/a`), backup(`${chosen}/b`)], chosen),
      },
    },
    async (page) => {
      await toIphoneSource(page);
      await page.getByText("No iPhone backup found").waitFor();
      await page.getByRole("button", { name: "Choose backup folder" }).first().click();
      await page.getByTestId("ios-backup-choice-required").waitFor();
      assert.deepEqual((await calls(page, "dialog:open")).map((c) => c.args), [
        {
          options: {
            title: "Choose the folder called Backup inside MobileSync",
            defaultPath: "/home/tester/Library/Application Support/MobileSync",
            directory: true,
            multiple: false,
          },
        },
      ]);
      assert.deepEqual((await calls(page, "detect_ios_backups_in_root")).map((c) => c.args), [{ root: chosen }]);
      // a fresh folder choice with several backups always asks
      assert.equal(await nextButton(page).isDisabled(), true);
    },
  );
});

test("an empty chosen folder says so", async () => {
  await run(
    {
      answers: {
        detect_ios_backups: { rejection: "boom" },
        "dialog:open": { reply: "/tmp/empty" },
        detect_ios_backups_in_root: detection([], "/tmp/empty"),
      },
    },
    async (page) => {
      await toIphoneSource(page);
      await page.getByText("Allow access to your iPhone backups").waitFor();
      assert.match(await page.getByTestId("ios-source-step").textContent(), /Palvatrenook could not read the normal backup location automatically\./);
      await page.getByText("Get help").click();
      assert.match(await page.getByTestId("support-diagnostic-report").textContent(), /Backend code: backup_validation_unavailable/);
      await screenshot(page, "step-2-iphone-access");
      await page.getByRole("button", { name: "Allow access to iPhone backups" }).click();
      await page.getByText("No iPhone backups were found here. Choose the Backup folder inside MobileSync, not one of the long-named folders.").waitFor();
    },
  );
});

test("a stale detection reply after leaving the step is ignored", async () => {
  await run({ answers: { detect_ios_backups: { defer: true } } }, async (page) => {
    await toIphoneSource(page);
    await page.getByText("Looking for iPhone backups…").waitFor();
    await page.getByRole("button", { name: "Back", exact: true }).click();
    await nextButton(page).click();
    await page.waitForFunction(() => window.__pvFake.pendingCommands().length === 2);
    // The first detection answers late with an encrypted backup: nothing changes.
    await release(page, "detect_ios_backups", detection([backup(`${root}/old`, "encrypted", "backup_encrypted")]));
    await page.waitForTimeout(100);
    assert.equal(await page.getByTestId("ios-backup-validation-error").count(), 0);
    assert.equal(await page.getByText("Looking for iPhone backups…").count(), 1);
    await release(page, "detect_ios_backups", detection([backup(`${root}/new`)]));
    await page.getByText("✓ Selected").waitFor();
    assert.equal(await page.getByTestId("ios-backup-validation-error").count(), 0);
  });
});

test("the backup guide follows the platform buttons", async () => {
  await run({}, async (page) => {
    await toIphoneSource(page);
    const guide = page.getByTestId("ios-backup-guide");
    await guide.getByText("Need help making or finding your iPhone backup?").click();
    assert.equal(await guide.getByRole("button", { name: "Mac" }).getAttribute("aria-pressed"), "true");
    assert.match(await guide.textContent(), /Open Finder, select your iPhone under Locations/);
    await guide.getByRole("button", { name: "Windows" }).click();
    assert.match(await guide.textContent(), /Open Apple Devices, select your iPhone/);
    const note = guide.getByText("If your backup is encrypted, changing that setting may require its password.");
    assert.equal(await note.isVisible(), false);
    await guide.getByText("Where can I find that folder?").click();
    assert.equal(await note.isVisible(), true);
  });
});
