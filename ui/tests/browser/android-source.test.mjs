import { test } from "node:test";
import assert from "node:assert/strict";
import { browser, calls, enterWizard, nextButton, release, screenshot, script, server, useServerAndBrowser, withPage } from "./harness.mjs";

useServerAndBrowser();

const run = (config, body) => withPage(browser, server.url, config, body);

async function toAndroidSource(page) {
  await enterWizard(page);
  await page.getByRole("button", { name: /Android phone/ }).click();
  await nextButton(page).click();
  await page.getByTestId("android-source-step").waitFor();
}

const rows = (page) => page.getByTestId("whatsapp-export-row");

test("the SMS chooser sends its filter and the file completes the step", async () => {
  await run({ answers: { "dialog:open": { reply: "/home/tester/Phone/sms-2026.xml" } } }, async (page) => {
    await toAndroidSource(page);
    assert.equal(await nextButton(page).isDisabled(), true);
    await page.getByRole("button", { name: "Choose SMS file" }).click();
    await page.getByRole("button", { name: "Change SMS file" }).waitFor();
    assert.deepEqual((await calls(page, "dialog:open"))[0].args, {
      options: { directory: false, multiple: false, filters: [{ name: "SMS Backup & Restore XML", extensions: ["xml"] }] },
    });
    assert.match(await page.getByTestId("android-sms-card").textContent(), /✓ Added.*sms-2026\.xml/);
    assert.equal(await nextButton(page).isEnabled(), true);
  });
});

test("WhatsApp exports: filters, duplicates ignored, one inspection per row, own names", async () => {
  await run(
    {
      answers: {
        "dialog:open": { reply: ["/p/Chat with Sam.zip", "/p/Family.txt"] },
        inspect_whatsapp_android_export: { defer: true },
      },
    },
    async (page) => {
      await toAndroidSource(page);
      await page.getByRole("button", { name: "Add WhatsApp export" }).click();
      await page.waitForFunction(() => document.querySelectorAll("[data-testid=whatsapp-export-row]").length === 2);
      assert.deepEqual((await calls(page, "dialog:open"))[0].args, {
        options: { directory: false, multiple: true, filters: [{ name: "WhatsApp export", extensions: ["txt", "zip"] }] },
      });
      assert.match(await rows(page).nth(0).textContent(), /Reading sender names…/);

      await script(page, "dialog:open", { reply: ["/p/Family.txt", "/p/Work.txt", "/p/Work.txt"] });
      await page.getByRole("button", { name: "Add WhatsApp export" }).click();
      await page.waitForFunction(() => document.querySelectorAll("[data-testid=whatsapp-export-row]").length === 3);
      assert.deepEqual(
        await rows(page).evaluateAll((els) => els.map((el) => el.querySelector("span").textContent)),
        ["Chat with Sam.zip", "Family.txt", "Work.txt"],
      );

      await release(page, "inspect_whatsapp_android_export", { reply: ["Sam", "Pat"] });
      await release(page, "inspect_whatsapp_android_export", { rejection: "Sender names could not be read from this export." });
      await release(page, "inspect_whatsapp_android_export", { reply: [] });
      assert.deepEqual((await calls(page, "inspect_whatsapp_android_export")).map((c) => c.args.path), [
        "/p/Chat with Sam.zip",
        "/p/Family.txt",
        "/p/Work.txt",
      ]);

      const first = rows(page).nth(0).getByLabel("Your name in this export");
      await page.waitForFunction(() => !document.querySelector("[data-testid=whatsapp-export-row] select").disabled);
      assert.deepEqual(await first.evaluate((el) => [...el.options].map((o) => o.textContent)), [
        "Leave sender direction unconfirmed",
        "Sam",
        "Pat",
      ]);
      await first.selectOption("Pat");
      for (const i of [1, 2]) {
        assert.match(await rows(page).nth(i).textContent(), /No sender names could be read from this export\./);
        assert.equal(await rows(page).nth(i).getByLabel("Your name in this export").isDisabled(), true);
      }
      assert.match(await page.getByTestId("android-whatsapp-card").textContent(), /Use the phone’s time zone for these exports\./);
      assert.equal(await nextButton(page).isEnabled(), true);
      await screenshot(page, "step-2-android");

      // Types follow the source: WhatsApp on, SMS off without an SMS file.
      await nextButton(page).click();
      await page.locator("#pv-other-person-phone").fill("+44 20 7946 0958");
      await nextButton(page).click();
      await page.getByTestId("types-step").waitFor();
      const boxes = page.getByTestId("types-step").getByRole("checkbox");
      assert.deepEqual(await boxes.evaluateAll((els) => els.map((el) => [el.checked, el.disabled])), [
        [false, true],
        [true, false],
      ]);
      assert.match(await page.getByTestId("types-step").textContent(), /3 files added/);
      await screenshot(page, "step-4-android");
    },
  );
});

test("an invalid time zone blocks the step until it is fixed", async () => {
  await run({ answers: { "dialog:open": { reply: ["/p/a.txt"] } } }, async (page) => {
    await toAndroidSource(page);
    await page.getByRole("button", { name: "Add WhatsApp export" }).click();
    const zone = page.getByLabel("WhatsApp export time zone");
    await zone.fill("Mars/Olympus_Mons");
    assert.equal(await zone.getAttribute("aria-invalid"), "true");
    assert.match(await page.getByTestId("android-whatsapp-card").textContent(), /Enter a time zone such as Australia\/Sydney or UTC\./);
    assert.equal(await nextButton(page).isDisabled(), true);
    await screenshot(page, "step-2-android-bad-zone");
    await zone.fill("  Europe/Paris ");
    assert.equal(await zone.getAttribute("aria-invalid"), "false");
    assert.equal(await nextButton(page).isEnabled(), true);
    assert.equal(await zone.getAttribute("list"), "whatsapp-export-time-zones");
    const first = await page.locator("#whatsapp-export-time-zones option").first().getAttribute("value");
    assert.equal(first, "UTC");
  });
});

test("removing the last export switches WhatsApp off and keeps the SMS file", async () => {
  await run({ answers: { "dialog:open": { reply: "/p/sms.xml" } } }, async (page) => {
    await toAndroidSource(page);
    await page.getByRole("button", { name: "Choose SMS file" }).click();
    await script(page, "dialog:open", { reply: ["/p/a.txt"] });
    await page.getByRole("button", { name: "Add WhatsApp export" }).click();
    await rows(page).first().waitFor();
    // an SMS file alone completes the step whatever the zone says
    await page.getByLabel("WhatsApp export time zone").fill("nonsense");
    await rows(page).first().getByRole("button", { name: "Remove" }).click();
    assert.equal(await rows(page).count(), 0);
    assert.equal(await nextButton(page).isEnabled(), true);
    await nextButton(page).click();
    await page.locator("#pv-other-person-phone").fill("+44 20 7946 0958");
    await nextButton(page).click();
    const boxes = page.getByTestId("types-step").getByRole("checkbox");
    assert.deepEqual(await boxes.evaluateAll((els) => els.map((el) => [el.checked, el.disabled])), [
      [true, false],
      [false, true],
    ]);
  });
});

test("a reply for a removed row is ignored", async () => {
  await run(
    { answers: { "dialog:open": { reply: ["/p/a.txt", "/p/b.txt"] }, inspect_whatsapp_android_export: { defer: true } } },
    async (page) => {
      await toAndroidSource(page);
      await page.getByRole("button", { name: "Add WhatsApp export" }).click();
      await page.waitForFunction(() => window.__pvFake.pendingCommands().length === 2);
      await rows(page).first().getByRole("button", { name: "Remove" }).click();
      await release(page, "inspect_whatsapp_android_export", { reply: ["Ghost"] });
      await release(page, "inspect_whatsapp_android_export", { reply: ["Bo"] });
      await page.waitForFunction(() => !document.querySelector("[data-testid=whatsapp-export-row] select").disabled);
      const options = await rows(page).first().getByLabel("Your name in this export").evaluate((el) => [...el.options].map((o) => o.value));
      assert.deepEqual(options, ["", "Bo"]);
    },
  );
});
