import { test } from "node:test";
import assert from "node:assert/strict";
import { backup, browser, detection, enterWizard, nextButton, screenshot, server, useServerAndBrowser, withPage } from "./harness.mjs";

useServerAndBrowser();

const DAY = 86_400_000;
const root = "/home/tester/Library/Application Support/MobileSync/Backup";
const run = (time, body) =>
  withPage(browser, server.url, { answers: { detect_ios_backups: detection([backup(`${root}/0001`, "unencrypted", null, time)]) } }, body);

async function toMessages(page) {
  await enterWizard(page);
  await page.getByRole("button", { name: /^iOS/ }).click();
  await nextButton(page).click();
  await page.getByText("✓ Selected").waitFor();
  await nextButton(page).click();
  await page.getByTestId("messages-step").waitFor();
}

const phone = (page) => page.locator("#pv-other-person-phone");
const step = (page) => page.getByTestId("messages-step");

test("an invalid number shows its error only after Next and keeps the step", async () => {
  await run(Date.now() - DAY, async (page) => {
    await toMessages(page);
    assert.equal(await phone(page).evaluate((el) => el === document.activeElement), true, "the blank phone field takes the focus");
    await phone(page).fill("555 12");
    assert.equal(await page.locator("#pv-contact-error").count(), 0);
    assert.equal(await nextButton(page).isEnabled(), true);
    await page.getByRole("button", { name: "Last 30 days" }).focus();
    await nextButton(page).click();
    const error = page.locator("#pv-contact-error");
    await error.waitFor();
    assert.equal(
      await error.textContent(),
      "Check the phone number and selected country, or enter the full international number beginning with +.",
    );
    assert.equal(await phone(page).getAttribute("aria-invalid"), "true");
    assert.equal(await phone(page).getAttribute("aria-describedby"), "pv-contact-help pv-contact-error");
    assert.equal(await phone(page).evaluate((el) => el === document.activeElement), true);
    assert.equal(await step(page).count(), 1);
    await screenshot(page, "step-3-phone-error");
  });
});

test("an Australian mobile without its 0 is flagged at once with the suggestion", async () => {
  await run(Date.now() - DAY, async (page) => {
    await toMessages(page);
    await page.locator("#pv-contact-country").selectOption("AU");
    await phone(page).fill("412 345 678");
    const error = page.locator("#pv-contact-error");
    await error.waitFor();
    assert.match(await error.textContent(), /Australian mobile numbers need a leading 0, or \+61 in international format\./);
    assert.match(await error.textContent(), /Did you mean 0412345678\? Check the digits before continuing\./);
    assert.equal(await phone(page).inputValue(), "412 345 678", "the number is never corrected for the user");
    await phone(page).fill("0412 345 678");
    assert.equal(await error.count(), 0);
  });
});

test("custom dates need both days; the picker keeps the pair ordered", async () => {
  await run(Date.now() + DAY, async (page) => {
    await toMessages(page);
    await phone(page).fill("+1 202 555 0147");
    await page.getByRole("button", { name: "Custom dates" }).click();
    const from = page.getByLabel("From", { exact: true });
    const to = page.getByLabel("To", { exact: true });
    await from.fill("3 / 5 / 2024");
    await from.press("Enter");
    // the typed day is written back in its normal form one drawing later
    await page.waitForFunction(() => document.querySelector("#pv-date-from").value === "03/05/2024");
    assert.equal(await from.inputValue(), "03/05/2024");
    await nextButton(page).click();
    await page.getByText("Choose both the From and To dates.").waitFor();
    assert.equal(await step(page).count(), 1);

    await to.fill("03/01/2024");
    await to.press("Enter");
    await page.getByText("The To date must be on or after the From date.").waitFor();
    await to.fill("02/30/2024");
    await to.press("Enter");
    await page.getByText("Enter a valid date as MM/DD/YYYY.").waitFor();
    await to.fill("03/20/2024");
    await to.press("Enter");
    assert.equal(await page.getByText("Enter a valid date as MM/DD/YYYY.").count(), 0);
    assert.equal(await page.getByText("Choose both the From and To dates.").count(), 0);

    // a From day after the To day clears the To day
    await from.fill("04/01/2024");
    await from.press("Enter");
    // the cleared To day reaches its box one drawing later
    await page.waitForFunction(() => document.querySelector("#pv-date-to").value === "");
    assert.equal(await to.inputValue(), "");

    // the calendar: with no From day a click sets it even from the To field
    await from.fill("");
    await from.press("Enter");
    await page.getByRole("button", { name: "Choose To date from calendar" }).click();
    const calendar = page.getByTestId("date-range-calendar");
    await calendar.waitFor();
    await calendar.getByRole("button", { name: "Previous month" }).click();
    const title = await calendar.locator(".font-semibold").first().textContent();
    await calendar.getByRole("button", { name: /^[A-Z][a-z]+ 10, \d{4}$/ }).first().click();
    await page.waitForFunction(() => document.querySelector("#pv-date-from").value !== "");
    assert.notEqual(await from.inputValue(), "");
    assert.equal(await calendar.isVisible(), true);
    assert.match(await calendar.textContent(), /Now choose the last date\./);
    await screenshot(page, "step-3-calendar");
    await calendar.getByRole("button", { name: /^[A-Z][a-z]+ 12, \d{4}$/ }).first().click();
    await calendar.waitFor({ state: "detached" });
    assert.equal(await calendar.count(), 0, "picking the last day closes the calendar");
    assert.ok(title.length > 0);
    await screenshot(page, "step-3-custom-dates");

    await page.getByRole("button", { name: "Custom dates" }).click();
    await page.waitForFunction(
      () => document.querySelector("#pv-date-from").value === "" && document.querySelector("#pv-date-to").value === "",
    );
    assert.deepEqual([await from.inputValue(), await to.inputValue()], ["", ""]);
  });
});

test("at the smallest window, Escape or a press outside the picker closes the calendar; presses inside keep it", async () => {
  const answers = { detect_ios_backups: detection([backup(`${root}/0001`)]) };
  await withPage(
    browser,
    server.url,
    { answers },
    async (page) => {
      await toMessages(page);
      await page.getByRole("button", { name: "Custom dates" }).click();
      const calendar = page.getByTestId("date-range-calendar");
      const from = page.getByLabel("From", { exact: true });
      const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.getAttribute("aria-label"));

      // Escape while typing in the From box: closed, and the box keeps the focus
      await from.click();
      await calendar.waitFor();
      await page.keyboard.press("Escape");
      await calendar.waitFor({ state: "detached" });
      assert.equal(await focused(), "pv-date-from");

      // presses inside the calendar and on the boxes keep it open
      await page.getByRole("button", { name: "Choose From date from calendar" }).click();
      await calendar.getByRole("button", { name: "Next month" }).click();
      await page.getByLabel("To", { exact: true }).click();
      await from.click();
      assert.equal(await calendar.isVisible(), true);

      // Escape from inside the calendar: the focus returns to the field's calendar button
      await calendar.getByRole("button", { name: "Previous month" }).focus();
      await page.keyboard.press("Escape");
      await calendar.waitFor({ state: "detached" });
      assert.equal(await focused(), "Choose From date from calendar");

      // a press outside the picker
      await from.click();
      await calendar.waitFor();
      await page.getByRole("heading", { name: /Who are the messages with/ }).click();
      await calendar.waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Choose To date from calendar" }).click();
      await calendar.getByRole("button", { name: "Close" }).click();
      await calendar.waitFor({ state: "detached" });
    },
    { viewport: { width: 1100, height: 760 } },
  );
});

test("a backup older than the range needs the acknowledgement, which a new mode clears", async () => {
  await run(Date.now() - 10 * DAY, async (page) => {
    await toMessages(page);
    await phone(page).fill("+1 202 555 0147");
    await page.getByRole("button", { name: "Last 30 days" }).click();
    const notice = page.getByTestId("backup-date-warning");
    await notice.waitFor();
    assert.match(await notice.textContent(), /This backup does not cover the full date range/);
    assert.match(await notice.textContent(), /This backup was created on [A-Z][a-z]+ \d{1,2}, \d{4}\. Messages after this backup was created will not be included\./);
    assert.equal(await page.getByRole("button", { name: "Last 30 days" }).getAttribute("aria-pressed"), "true");
    await screenshot(page, "step-3-backup-notice");
    await nextButton(page).click();
    assert.equal(await step(page).count(), 1);

    const box = page.getByLabel("I understand and want to continue with this backup.");
    await box.check();
    await page.getByRole("button", { name: "Last 90 days" }).click();
    // The acknowledgement is cleared after the new mode is drawn, which on a
    // loaded machine can come after the click returns.
    const cleared = await page
      .waitForFunction((el) => !el.checked, await box.elementHandle(), { timeout: 10_000 })
      .then(() => true, () => false);
    assert.equal(cleared, true, "a new date mode needs a fresh acknowledgement");
    await box.check();
    await nextButton(page).click();
    await page.getByTestId("types-step").waitFor();
  });
});

test("a backup without a date asks for the acknowledgement even for all dates", async () => {
  await run(null, async (page) => {
    await toMessages(page);
    await phone(page).fill("+1 202 555 0147");
    const notice = page.getByTestId("backup-date-unknown");
    await notice.waitFor();
    assert.match(await notice.textContent(), /The backup date could not be confirmed/);
    await notice.getByRole("button", { name: "Choose another backup" }).click();
    await page.getByTestId("ios-source-step").waitFor();
  });
});

test("step 4 needs at least one type", async () => {
  await run(Date.now() - DAY, async (page) => {
    await toMessages(page);
    await phone(page).fill("+1 202 555 0147");
    await nextButton(page).click();
    const types = page.getByTestId("types-step");
    await types.waitFor();
    const boxes = types.getByRole("checkbox");
    assert.deepEqual(await boxes.evaluateAll((els) => els.map((el) => el.checked)), [true, true, true]);
    await screenshot(page, "step-4-iphone");
    for (const name of ["SMS / iMessage", "WhatsApp chats", "WhatsApp group chats"]) {
      await types.getByText(name, { exact: true }).click();
    }
    await page.getByText("Choose at least one available message type.").waitFor();
    assert.equal(await nextButton(page).isDisabled(), true);
    await types.getByText("One-to-one WhatsApp conversations").click();
    assert.equal(await nextButton(page).isEnabled(), true);
    await nextButton(page).click();
    await page.getByTestId("pdf-step").waitFor({ state: "attached" });
    assert.equal(await page.getByRole("button", { name: "Create Conversation PDF" }).isEnabled(), true);
    await screenshot(page, "step-5-frame");
  });
});
