import { test } from "node:test";
import assert from "node:assert/strict";
import { browser, openPage, screenshot, server, useServerAndBrowser } from "./harness.mjs";

useServerAndBrowser();

const environments = [
  { name: "production", info: { environment: "production", is_staging: false }, banner: false },
  { name: "staging", info: { environment: "staging", is_staging: true, label: "STAGING DEMO" }, banner: true },
  {
    name: "staging-experimental",
    info: { environment: "staging-experimental", is_staging: true, label: "STAGING DEMO" },
    banner: true,
  },
  { name: "staging with another label", info: { environment: "staging", is_staging: true, label: "STAGING" }, banner: false },
  { name: "staging not flagged", info: { environment: "staging", is_staging: false, label: "STAGING DEMO" }, banner: false },
];

for (const env of environments) {
  test(`welcome view for ${env.name}`, async () => {
    const { context, page } = await openPage(browser, server.url, { answers: { get_service_environment: { reply: env.info } } });
    try {
      await page.getByRole("heading", { name: "Welcome to Palvatrenook" }).waitFor();
      const start = page.getByRole("button", { name: "Let's Get Started" });
      await page.waitForFunction(() => !document.querySelector("button.btn-primary")?.disabled);
      assert.equal(await start.isEnabled(), true);
      const banner = page.locator(".service-environment-banner");
      assert.equal(await banner.count(), env.banner ? 1 : 0);
      if (env.banner) {
        assert.equal(await banner.textContent(), "STAGING DEMO");
        assert.equal(await banner.getAttribute("role"), "status");
      }
      if (env.name === "production") await screenshot(page, "welcome-view");
      if (env.name === "staging") await screenshot(page, "welcome-view-staging");
    } finally {
      await context.close();
    }
  });
}

test("a failed service environment call keeps the wizard closed", async () => {
  const { context, page } = await openPage(browser, server.url, {
    answers: { get_service_environment: { rejection: "boom" } },
  });
  try {
    await page.getByRole("heading", { name: "Welcome to Palvatrenook" }).waitFor();
    await page.waitForFunction(() => window.__pvFake.calls.some((c) => c.command === "get_service_environment"));
    await page.waitForTimeout(50);
    assert.equal(await page.getByRole("button", { name: "Let's Get Started" }).isDisabled(), true);
    assert.equal(await page.locator(".service-environment-banner").count(), 0);
  } finally {
    await context.close();
  }
});

test("the page uses the embedded fonts", async () => {
  const { context, page } = await openPage(browser, server.url);
  try {
    await page.getByRole("heading", { name: "Welcome to Palvatrenook" }).waitFor();
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""));
    });
    assert.ok(loaded.includes("Figtree"), `loaded fonts: ${loaded}`);
    assert.ok(loaded.includes("Bricolage Grotesque"), `loaded fonts: ${loaded}`);
  } finally {
    await context.close();
  }
});

test("without a host bridge the page still draws and the wizard stays closed", async () => {
  const { context, page } = await openPage(browser, server.url, { noBridge: true });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  try {
    await page.getByRole("heading", { name: "Welcome to Palvatrenook" }).waitFor();
    await page.waitForTimeout(50);
    assert.equal(await page.getByRole("button", { name: "Let's Get Started" }).isDisabled(), true);
    assert.equal(await page.evaluate(() => window.__pvFake.calls.length), 0);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
