import { test } from "node:test";
import assert from "node:assert/strict";
import { backup, browser, detection, enterWizard, nextButton, screenshot, server, useServerAndBrowser, withPage } from "./harness.mjs";

useServerAndBrowser();

const boxes = (page) =>
  page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      const s = getComputedStyle(el);
      return { left: r.left, right: r.right, width: r.width, paddingLeft: s.paddingLeft, paddingRight: s.paddingRight };
    };
    return {
      header: box(document.querySelector(".pv-shell-header .container")),
      main: box(document.querySelector(".pv-shell-main")),
      help: box(document.querySelector(".pv-help-trigger")),
    };
  });

for (const [width, left, helpRight] of [
  [1100, 0, 1100 - 18],
  [1280, 80, 1280 - 104],
]) {
  test(`the shell columns and the help button at a width of ${width}`, async () => {
    await withPage(
      browser,
      server.url,
      {},
      async (page) => {
        await page.getByRole("heading", { name: "Welcome to Palvatrenook" }).waitFor();
        const b = await boxes(page);
        for (const column of [b.header, b.main]) {
          assert.equal(column.left, left);
          assert.equal(column.width, Math.min(width, 1120));
          assert.equal(column.paddingLeft, "24px");
          assert.equal(column.paddingRight, "24px");
        }
        assert.equal(Math.round(b.help.right), helpRight);
      },
      { viewport: { width, height: 900 } },
    );
  });
}

test("a disabled primary button keeps the brand colour, faded, with the not-allowed pointer", async () => {
  await withPage(browser, server.url, { answers: { get_service_environment: { defer: true } } }, async (page) => {
    const start = page.getByRole("button", { name: "Let's Get Started" });
    await start.waitFor();
    const style = await start.evaluate((el) => {
      const s = getComputedStyle(el);
      return [el.disabled, s.backgroundColor, s.opacity, s.cursor];
    });
    assert.deepEqual(style, [true, "rgb(191, 63, 120)", "0.55", "not-allowed"]);
    // enabled once the environment is known
    await page.evaluate(() => window.__pvFake.release("get_service_environment", { reply: { environment: "production", is_staging: false } }));
    await page.waitForFunction(() => !document.querySelector("button.btn-primary").disabled);
  });
});

test("the brand icon is the page icon's own drawing and needs no request", async () => {
  await withPage(browser, server.url, {}, async (page) => {
    const requests = [];
    page.on("request", (r) => requests.push(new URL(r.url()).pathname));
    await page.reload();
    await page.getByRole("heading", { name: "Welcome to Palvatrenook" }).waitFor();
    const { inline, file, icon } = await page.evaluate(async () => {
      const img = document.querySelector(".pv-brand-icon img");
      const inline = decodeURIComponent(img.getAttribute("src").replace("data:image/svg+xml,", ""));
      const link = document.querySelector('link[rel="icon"]');
      const file = await (await fetch(link.href)).text();
      return { inline, file: file.trim(), icon: link.getAttribute("type") };
    });
    assert.equal(inline, file);
    assert.equal(icon, "image/svg+xml");
    assert.match(file, /viewBox="0 0 30 30"/);
    assert.ok(!requests.some((p) => p.endsWith(".svg") && p !== "/palvatrenook.svg"));
  });
});

test("the page shell and the licences are served as built", async () => {
  await withPage(browser, server.url, {}, async (page) => {
    const shell = await page.evaluate(async () => {
      const html = await (await fetch("./index.html")).text();
      const licences = await Promise.all(
        ["./licenses/OFL-Figtree.txt", "./licenses/OFL-BricolageGrotesque.txt"].map(async (p) => (await fetch(p)).text()),
      );
      return { html, licences, lang: document.documentElement.lang, title: document.title };
    });
    assert.equal(shell.lang, "en");
    assert.equal(shell.title, "Palvatrenook");
    assert.match(shell.html, /<script type="module" crossorigin src="\.\/assets\/index-[A-Za-z0-9_-]{8}\.js"><\/script>/);
    assert.match(shell.html, /<link rel="stylesheet" crossorigin href="\.\/assets\/index-[A-Za-z0-9_-]{8}\.css">/);
    assert.match(shell.html, /<div id="root"><\/div>/);
    for (const text of shell.licences) assert.match(text, /SIL OPEN FONT LICENSE Version 1\.1/);
  });
});

// The form reset draws checkboxes and radios itself in a blue of its own; in
// the shell they, and the summaries of the welcome view and the backup guide,
// take the brand colours those views name over the shell's grey.
const brand = "rgb(191, 63, 120)";
const brand700 = "rgb(135, 39, 83)";
const brandLooks = [
  // [where, element, property, what the value holds]
  ["welcome", "[data-testid=welcome-view] summary", "color", brand],
  ["source", "[data-testid=ios-backup-guide] summary", "color", brand700],
  ["types", "[data-testid=types-step] input[type=checkbox]:checked", "background-color", brand],
  ["types", "[data-testid=types-step] input[type=checkbox]:focus", "box-shadow", `${brand} 0px 0px 0px 4px`],
  ["pdf", "[data-testid=pdf-step] input[type=radio]:checked", "background-color", brand],
  ["pdf", "[data-testid=pdf-step] input[type=radio]:focus", "box-shadow", `${brand} 0px 0px 0px 4px`],
];

test("ticked and focused controls on steps 4 and 5 and the summaries of the welcome view and the backup guide are in the brand colours", async () => {
  const root = "/home/tester/Library/Application Support/MobileSync/Backup";
  await withPage(browser, server.url, { answers: { detect_ios_backups: detection([backup(`${root}/0001`)]) } }, async (page) => {
    const check = async (where) => {
      // the reset rings a control only while it has the focus
      if (where === "types" || where === "pdf") await page.locator(`[data-testid=${where}-step] input:checked`).first().focus();
      for (const [at, selector, property, expected] of brandLooks.filter(([at]) => at === where)) {
        const values = await page.locator(selector).evaluateAll((els, p) => els.map((el) => getComputedStyle(el)[p]), property);
        assert.ok(values.length > 0, `${at}: ${selector} is drawn`);
        for (const value of values) assert.ok(value.includes(expected), `${at}: ${selector} ${property} is ${value}`);
      }
    };
    await page.getByRole("heading", { name: "Welcome to Palvatrenook" }).waitFor();
    await check("welcome");
    await enterWizard(page);
    await page.getByRole("button", { name: /^iOS/ }).click();
    await nextButton(page).click();
    await page.getByText("✓ Selected").waitFor();
    await check("source");
    await nextButton(page).click();
    await page.locator("#pv-other-person-phone").fill("+1 202 555 0147");
    await nextButton(page).click();
    await page.getByTestId("types-step").waitFor();
    await check("types");
    await nextButton(page).click();
    await page.getByTestId("pdf-step").waitFor();
    await check("pdf");
  });
});

// What lies under the Help button's corners once it is hidden: the header
// only, also when the page has scrolled, so the button never covers the card.
const underHelp = (page) =>
  page.evaluate(() => {
    const access = document.querySelector(".pv-help-access");
    const r = document.querySelector(".pv-help-trigger").getBoundingClientRect();
    access.style.visibility = "hidden";
    const corners = [
      [r.left + 1, r.top + 1],
      [r.right - 1, r.top + 1],
      [r.left + 1, r.bottom - 1],
      [r.right - 1, r.bottom - 1],
    ];
    const under = corners.map(([x, y]) => document.elementFromPoint(x, y)?.closest("header, main")?.tagName ?? null);
    access.style.visibility = "";
    return under;
  });

test("at the smallest window, scrolled to the end of steps 3 and 5, the Help button lies over the header, not the card", async () => {
  const root = "/home/tester/Library/Application Support/MobileSync/Backup";
  await withPage(
    browser,
    server.url,
    { answers: { detect_ios_backups: detection([backup(`${root}/0001`)]) } },
    async (page) => {
      const atTheEnd = async (where) => {
        await page.evaluate(() => window.scrollTo({ top: document.documentElement.scrollHeight, behavior: "instant" }));
        const scrolled = await page.evaluate(() => window.scrollY);
        assert.ok(scrolled > 80, `${where} scrolls (by ${scrolled}px)`);
        assert.deepEqual(await underHelp(page), ["HEADER", "HEADER", "HEADER", "HEADER"], where);
      };
      await enterWizard(page);
      await page.getByRole("button", { name: /^iOS/ }).click();
      await nextButton(page).click();
      await page.getByText("✓ Selected").waitFor();
      await nextButton(page).click();
      await page.locator("#pv-other-person-phone").fill("+1 202 555 0147");
      await atTheEnd("step 3");
      await nextButton(page).click();
      await page.getByTestId("types-step").waitFor();
      await nextButton(page).click();
      await page.getByTestId("pdf-step").waitFor();
      await atTheEnd("step 5");
      await screenshot(page, "step-5-scrolled-help");
    },
    { viewport: { width: 1100, height: 760 } },
  );
});
