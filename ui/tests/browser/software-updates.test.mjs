import { test } from "node:test";
import assert from "node:assert/strict";
import { browser, calls, openPage, screenshot, server, useServerAndBrowser } from "./harness.mjs";

useServerAndBrowser();

const INTRO = "Check for a newer version. Your conversations are not sent with an update check.";

async function openPanel(answers = {}) {
  const opened = await openPage(browser, server.url, { answers });
  const { page } = opened;
  await page.getByRole("heading", { name: "Welcome to Palvatrenook" }).waitFor();
  await page.locator('[data-testid="welcome-software-updates"] summary').click();
  await page.getByText(INTRO).waitFor();
  return opened;
}

const panel = (page) => page.getByTestId("software-updates-panel");

const checkOutcomes = [
  { name: "up to date", answer: { reply: { status: "up_to_date", version: null } }, role: "status", text: "Palvatrenook is up to date." },
  {
    name: "not configured",
    answer: { reply: { status: "not_configured", version: null } },
    role: "status",
    text: "Update checking is not available yet.",
  },
  {
    name: "available without a version",
    answer: { reply: { status: "available", version: "" } },
    role: "alert",
    text: "Palvatrenook returned an unexpected update response. Please try again later.",
  },
  {
    name: "rejected",
    answer: { rejection: "update_security_configuration_invalid" },
    role: "alert",
    text: "Palvatrenook couldn't check for updates. Check your internet connection and try again.",
  },
];

for (const outcome of checkOutcomes) {
  test(`a check that ends ${outcome.name}`, async () => {
    const { context, page } = await openPanel({ check_palvatrenook_update: outcome.answer });
    try {
      await panel(page).getByRole("button", { name: "Check for updates" }).click();
      const line = panel(page).getByRole(outcome.role);
      await line.waitFor();
      assert.equal(await line.textContent(), outcome.text);
      assert.deepEqual(await calls(page, "check_palvatrenook_update"), [{ command: "check_palvatrenook_update", args: {} }]);
      assert.equal(await panel(page).getByRole("button", { name: "Check for updates" }).isEnabled(), true);
    } finally {
      await context.close();
    }
  });
}

test("checking, a double click, review, and an installation that never settles", async () => {
  const { context, page } = await openPanel({ check_palvatrenook_update: { defer: true } });
  try {
    await page.evaluate(() => window.__pvFake.script("install_palvatrenook_update", { defer: true }));
    const check = panel(page).getByRole("button", { name: "Check for updates" });
    // Two clicks in one task: the second lands before React redraws the button.
    await check.evaluate((button) => {
      button.click();
      button.click();
    });
    const checking = panel(page).getByRole("button", { name: "Checking for updates..." });
    await checking.waitFor();
    assert.equal(await checking.isDisabled(), true);
    assert.equal((await calls(page, "check_palvatrenook_update")).length, 1);

    await page.evaluate(() =>
      window.__pvFake.release("check_palvatrenook_update", { reply: { status: "available", version: "1.0.7-rc.1" } }),
    );
    await panel(page).getByRole("status").filter({ hasText: "Palvatrenook version 1.0.7-rc.1 is available." }).waitFor();

    await panel(page).getByRole("button", { name: "Review installation" }).click();
    await panel(page)
      .getByText("Finish your work before installing. Palvatrenook will close or restart to complete the update.")
      .waitFor();
    await panel(page).getByRole("button", { name: "Not now" }).click();
    await panel(page).getByRole("button", { name: "Review installation" }).click();
    await screenshot(page, "software-updates-review");

    const install = panel(page).getByRole("button", { name: "Install version 1.0.7-rc.1" });
    await install.evaluate((button) => {
      button.click();
      button.click();
    });
    const installing = panel(page).getByRole("status");
    await installing.filter({ hasText: "Checking the release signature and installing. Keep Palvatrenook open." }).waitFor();
    assert.deepEqual(await calls(page, "install_palvatrenook_update"), [
      { command: "install_palvatrenook_update", args: { expectedVersion: "1.0.7-rc.1" } },
    ]);
    assert.equal(await panel(page).getByRole("button", { name: "Check for updates" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Let's Get Started" }).isDisabled(), true);

    // The host never answers a successful installation; nothing may time out.
    await page.waitForTimeout(1500);
    assert.equal(await installing.textContent(), "Checking the release signature and installing. Keep Palvatrenook open.");
    assert.deepEqual(await page.evaluate(() => window.__pvFake.pendingCommands()), ["install_palvatrenook_update"]);
    assert.equal((await calls(page, "check_palvatrenook_update")).length, 1);
    await screenshot(page, "software-updates-installing");
  } finally {
    await context.close();
  }
});

const installRejections = [
  ["update_install_in_progress", "Finish any extraction or other Palvatrenook activity before installing the update."],
  ["update_version_changed", "A different version is now available. Check for updates again before installing."],
  ["update_install_failed", "Palvatrenook couldn't install the update. Please try again later or contact support."],
];

for (const [code, sentence] of installRejections) {
  test(`an installation rejected with ${code}`, async () => {
    const { context, page } = await openPanel({
      check_palvatrenook_update: { reply: { status: "available", version: "1.0.7" } },
      install_palvatrenook_update: { rejection: code },
    });
    try {
      await panel(page).getByRole("button", { name: "Check for updates" }).click();
      await panel(page).getByRole("button", { name: "Review installation" }).click();
      await panel(page).getByRole("button", { name: "Install version 1.0.7" }).click();
      const alert = panel(page).getByRole("alert");
      await alert.waitFor();
      assert.equal(await alert.textContent(), sentence);
      assert.equal(await panel(page).getByText("Palvatrenook version 1.0.7 is available.").count(), 0);
      assert.equal(await page.getByRole("button", { name: "Let's Get Started" }).isEnabled(), true);
    } finally {
      await context.close();
    }
  });
}

test("nothing is checked until the user asks", async () => {
  const { context, page } = await openPanel();
  try {
    await page.waitForTimeout(500);
    assert.equal((await calls(page, "check_palvatrenook_update")).length, 0);
    assert.equal(await panel(page).getByRole("status").count(), 0);
  } finally {
    await context.close();
  }
});
