import { test } from "node:test";
import assert from "node:assert/strict";
import { browser, calls, enterWizard, screenshot, server, useServerAndBrowser, withPage } from "./harness.mjs";

useServerAndBrowser();

const run = (config, body, contextOptions) => withPage(browser, server.url, config, body, contextOptions);

const pills = (page) => page.getByRole("navigation", { name: "Conversation PDF progress" }).getByRole("button");

test("a fresh start shows step 1 with no phone chosen and a grey, disabled Next", async () => {
  await run({}, async (page) => {
    await enterWizard(page);
    const next = page.getByRole("button", { name: "Next", exact: true });
    assert.equal(await next.isDisabled(), true);
    const look = await next.evaluate((el) => {
      const style = getComputedStyle(el);
      return { bg: style.backgroundColor, color: style.color, opacity: style.opacity };
    });
    assert.deepEqual(look, { bg: "rgb(229, 231, 235)", color: "rgb(107, 114, 128)", opacity: "1" });
    for (const name of ["iPhone", "Android phone"]) {
      const card = page.getByRole("button", { name: new RegExp(name) });
      assert.equal(await card.getAttribute("aria-pressed"), "false");
    }
    // start-up asked the host for the environment and the backup folder once
    assert.equal((await calls(page, "get_service_environment")).length, 1);
    assert.deepEqual((await calls(page, "path:join"))[0].args, {
      paths: ["/home/tester", "Library", "Application Support", "MobileSync", "Backup"],
    });
    await screenshot(page, "wizard-step-1");
  });
});

test("Back on step 1 returns to the welcome view and keeps the phone choice", async () => {
  await run({}, async (page) => {
    await enterWizard(page);
    await page.getByRole("button", { name: /Android phone/ }).click();
    await page.getByRole("button", { name: "Back", exact: true }).click();
    await page.getByTestId("welcome-view").waitFor();
    await page.getByRole("button", { name: "Let's Get Started" }).click();
    assert.equal(await page.getByRole("button", { name: /Android phone/ }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.getByRole("button", { name: "Next", exact: true }).isEnabled(), true);
  });
});

test("pills are enabled only for earlier steps and carry the done mark", async () => {
  await run(
    { answers: { "dialog:open": { reply: "/home/tester/sms.xml" } } },
    async (page) => {
      await enterWizard(page);
      await page.getByRole("button", { name: /Android phone/ }).click();
      await page.getByRole("button", { name: "Next", exact: true }).click();
      await page.getByRole("button", { name: "Choose SMS file" }).click();
      await page.getByText("✓ Added").waitFor();
      await page.getByRole("button", { name: "Next", exact: true }).click();
      await page.getByTestId("messages-step").waitFor();
      await page.locator("#pv-other-person-phone").fill("+1 202 555 0147");
      await page.getByRole("button", { name: "Next", exact: true }).click();
      await page.getByTestId("types-step").waitFor();

      const labels = await pills(page).allTextContents();
      assert.deepEqual(labels, ["✓ Phone", "✓ Source", "✓ Messages", "Types", "PDF"]);
      const enabled = await pills(page).evaluateAll((els) => els.map((el) => !el.disabled));
      assert.deepEqual(enabled, [true, true, true, false, false]);
      const current = pills(page).nth(3);
      assert.equal(await current.getAttribute("aria-current"), "step");
      assert.equal(await current.evaluate((el) => getComputedStyle(el).opacity), "1");
      assert.equal(await pills(page).nth(4).evaluate((el) => getComputedStyle(el).opacity), "0.55");
      await screenshot(page, "wizard-step-4-android");

      await pills(page).nth(1).click();
      await page.getByTestId("android-source-step").waitFor();
      const after = await pills(page).evaluateAll((els) => els.map((el) => !el.disabled));
      assert.deepEqual(after, [true, false, false, false, false]);
    },
  );
});

test("the help panel opens, closes on Escape inside it and on a step change", async () => {
  await run({}, async (page) => {
    const help = page.getByRole("button", { name: "Help", exact: true });
    const panel = page.getByRole("region", { name: "Help with this step" });
    await help.click();
    await panel.waitFor();
    assert.match(await panel.textContent(), /Select Get started when you are ready/);
    assert.doesNotMatch(await panel.textContent(), /Copy diagnostic report/);
    assert.equal(await help.getAttribute("aria-expanded"), "true");
    await screenshot(page, "welcome-help-open");

    await enterWizard(page);
    assert.equal(await panel.count(), 0, "leaving the welcome view closes the panel");

    await help.click();
    assert.match(await panel.textContent(), /Choose the phone containing the messages/);
    await help.focus();
    await page.keyboard.press("Escape");
    assert.equal(await panel.count(), 1, "Escape on the Help button leaves the panel open");
    await panel.getByRole("button", { name: "Close help" }).focus();
    await page.keyboard.press("Escape");
    assert.equal(await panel.count(), 0);

    await help.click();
    await page.getByRole("button", { name: /iPhone/ }).first().click();
    assert.equal(await panel.count(), 1, "choosing a phone keeps the panel open");
    await page.getByRole("button", { name: "Next", exact: true }).click();
    await page.getByTestId("ios-source-step").waitFor();
    assert.equal(await panel.count(), 0, "moving to another step closes the panel");
    await help.click();
    assert.match(await panel.textContent(), /If your backup isn't listed, select Choose backup folder/);
    await help.click();
    assert.equal(await panel.count(), 0, "a second press closes it");
  });
});

test("the wizard shows the staging banner too", async () => {
  await run(
    { answers: { get_service_environment: { reply: { environment: "staging", is_staging: true, label: "STAGING DEMO" } } } },
    async (page) => {
      await enterWizard(page);
      assert.equal(await page.locator(".service-environment-banner").textContent(), "STAGING DEMO");
    },
  );
});
