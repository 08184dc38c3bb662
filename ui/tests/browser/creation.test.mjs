import { test } from "node:test";
import assert from "node:assert/strict";
import { browser, calls, enterWizard, nextButton, release, screenshot, script, server, useServerAndBrowser, withPage } from "./harness.mjs";

useServerAndBrowser();

const CLEANUP_FAILURE =
  "Palvatrenook could not fully remove temporary extracted message data. Your saved files have not been changed. Close Palvatrenook and contact support.";
const SMS_FILE = "/home/tester/sms.xml";
const OUTPUT = "/home/tester/Documents/Exports";
const STAGE = "/home/tester/.local/share/palvatrenook/stages/stage-1";
const STAGE_2 = "/home/tester/.local/share/palvatrenook/stages/stage-2";
const TEMP_PDF = "/tmp/palvatrenook-render/conversation-1.pdf";
const PDF_NAME = "Conversation with Alex Doe ending 0147.pdf";
const EXPORT_FOLDER = `${OUTPUT}/Palvatrenook Alex Doe 0147`;
const SAVED_PDF = `${EXPORT_FOLDER}/${PDF_NAME}`;
const ZIP = `${OUTPUT}/Palvatrenook Alex Doe 0147.zip`;

const extracted = (bundleDir = STAGE) => ({
  reply: {
    ok: true,
    error: null,
    error_kind: null,
    diagnostic_bridge_kind: null,
    diagnostic_retryable: null,
    diagnostic_source_trace: null,
    message_count: 3,
    bundle_dir: bundleDir,
  },
});
const rendered = {
  reply: {
    pdf_path: TEMP_PDF,
    document_id8: "ab12cd34",
    suggested_copy_name: "x.pdf",
    contact_name: "Alex Doe",
    contact_phone_number: "+1 (202) 555-0147",
    pdf_size_bytes: 12345,
  },
};
const delivered = {
  reply: {
    export_folder: EXPORT_FOLDER,
    pdf_path: SAVED_PDF,
    attachments_folder: `${EXPORT_FOLDER}/attachments`,
    zip_path: null,
    attachment_count: 2,
    private_stage_compacted: true,
  },
};

function answers(overrides = {}) {
  return {
    run_consumer_extraction: extracted(),
    generate_consumer_pdf: rendered,
    suggest_output_names: {
      reply: { consumer_pdf_name: PDF_NAME, evidence_pack_zip_name: "x.zip", output_id8: "0a1b2c3d" },
    },
    deliver_consumer_export: delivered,
    discard_consumer_pdf: { reply: null },
    discard_consumer_stage: { reply: null },
    open_file_with_default_app: { reply: null },
    create_consumer_share_zip: { reply: { zip_path: ZIP } },
    ...overrides,
  };
}

const run = (overrides, body) => withPage(browser, server.url, { answers: answers(overrides) }, body);

// An Android SMS selection, walked to step 5; the chooser then answers `folder`.
async function toPdfStep(page, folder = OUTPUT) {
  await script(page, "dialog:open", [{ reply: SMS_FILE }, { reply: folder }]);
  await enterWizard(page);
  await page.getByRole("button", { name: /Android phone/ }).click();
  await nextButton(page).click();
  await page.getByRole("button", { name: "Choose SMS file" }).click();
  await page.getByText("✓ Added").waitFor();
  await nextButton(page).click();
  await page.locator("#pv-other-person-phone").fill("+1 202 555 0147");
  await nextButton(page).click();
  await page.getByTestId("types-step").waitFor();
  await nextButton(page).click();
  await page.getByTestId("pdf-step").waitFor();
}

const createButton = (page) => page.getByRole("button", { name: "Create Conversation PDF" });
const tryAgain = (page) => page.getByRole("button", { name: "Try again" });
const failureMessage = (page) => page.getByTestId("consumer-failure-message").textContent();
const names = (log) => log.map((c) => c.command);

// The calls made from the moment `action` runs until the lease is released.
async function callsDuring(page, action) {
  const before = (await calls(page)).length;
  const releases = (await calls(page, "finish_update_protected_workflow")).length;
  await action();
  await page.waitForFunction((n) => window.__pvFake.calls.filter((c) => c.command === "finish_update_protected_workflow").length > n, releases);
  return (await calls(page)).slice(before);
}

test("a successful creation calls the host in order with the exact arguments, then shows the ready panel", async () => {
  await run({ generate_consumer_pdf: { defer: true } }, async (page) => {
    await toPdfStep(page);
    await page.getByText("Review your selection").waitFor();
    const review = await page.getByTestId("pdf-review").innerText();
    assert.match(review, /Contact number\s+\+1 202 555 0147/);
    assert.match(review, /Date range\s+All available dates \(UTC\)/);
    assert.match(review, /Message types\s+Android SMS/);
    await screenshot(page, "creation-step-5-card");

    const log = await callsDuring(page, async () => {
      await createButton(page).click();
      await page.getByTestId("consumer-processing-panel").waitFor();
      assert.equal(await page.getByTestId("consumer-elapsed").textContent(), "Elapsed: 0s");
      await page.waitForFunction(() => document.querySelector("[data-testid=consumer-processing-panel] [role=status]")?.textContent.includes("arranging them"));
      const stages = await page.locator("[data-testid=consumer-processing-panel] li").evaluateAll((els) =>
        els.map((el) => [el.textContent, el.dataset.stage]),
      );
      assert.deepEqual(stages, [
        ["✓Reading messages", "complete"],
        ["●Creating your PDF", "active"],
        ["○Saving files", "pending"],
      ]);
      assert.equal(await page.getByTestId("pdf-review").count(), 0, "the review box is hidden while the PDF is made");
      assert.equal(await page.getByRole("button", { name: "Creating Conversation PDF..." }).isDisabled(), true);
      await screenshot(page, "creation-processing-panel");
      await release(page, "generate_consumer_pdf", rendered);
    });

    const request = log.find((c) => c.command === "run_consumer_extraction").args.request;
    assert.equal(request.backup_path, SMS_FILE);
    assert.equal(request.contact, "+12025550147");
    assert.deepEqual(
      log.map((c) => (c.command === "run_consumer_extraction" ? { command: c.command, keys: Object.keys(c.args) } : c)),
      [
        { command: "begin_update_protected_workflow", args: {} },
        { command: "path:resolve_directory", args: { directory: "document" } },
        {
          command: "dialog:open",
          args: {
            options: {
              title: "Choose where to save your Conversation PDF",
              defaultPath: "/home/tester/Documents",
              directory: true,
              multiple: false,
            },
          },
        },
        { command: "run_consumer_extraction", keys: ["request"] },
        { command: "generate_consumer_pdf", args: { bundleDir: STAGE, orderMode: "by_date" } },
        { command: "suggest_output_names", args: { phoneOwner: "Alex Doe", phoneEnding: "0147" } },
        {
          command: "deliver_consumer_export",
          args: { bundleDir: STAGE, pdfPath: TEMP_PDF, outputParent: OUTPUT, pdfFilename: PDF_NAME, makeZip: false },
        },
        { command: "discard_consumer_pdf", args: { pdfPath: TEMP_PDF } },
        { command: "record_product_success_event", args: { eventType: "consumer_pdf_created" } },
        { command: "finish_update_protected_workflow", args: { leaseId: "1" } },
      ],
    );

    const ready = page.getByTestId("consumer-ready-panel");
    await ready.waitFor();
    assert.match(await ready.innerText(), /Your Conversation PDF is ready/);
    assert.equal(await page.getByTestId("consumer-ready-file").textContent(), PDF_NAME);
    assert.match(await ready.innerText(), /Arrangement: By date/);
    assert.equal(await page.locator(".pv-create-pdf-button").count(), 0, "no Create button beside the ready panel");
    assert.equal(await page.getByRole("alert").count(), 0);
    await screenshot(page, "creation-ready-panel");
  });
});

test("a cancelled folder chooser takes and releases a lease and changes nothing else", async () => {
  await run({}, async (page) => {
    await toPdfStep(page);
    // A chooser that failed first leaves its message on a failure card.
    await script(page, "dialog:open", [{ rejection: "no portal" }, { reply: null }]);
    await createButton(page).click();
    await page.getByTestId("consumer-failure-card").waitFor();
    assert.equal(await failureMessage(page), "Palvatrenook couldn't open the folder chooser. Please try again.");
    assert.equal(await page.getByTestId("support-diagnostic-report").count(), 0, "no attempt was recorded");

    const log = await callsDuring(page, () => tryAgain(page).click());
    assert.deepEqual(names(log), [
      "begin_update_protected_workflow",
      "path:resolve_directory",
      "dialog:open",
      "finish_update_protected_workflow",
    ]);
    await page.waitForFunction(() => !document.querySelector(".pv-create-pdf-button button").disabled);
    assert.equal(await failureMessage(page), "Palvatrenook couldn't open the folder chooser. Please try again.");
    assert.equal(await page.getByTestId("consumer-processing-panel").count(), 0);
    await page.getByTestId("consumer-failure-card").scrollIntoViewIfNeeded();
    await screenshot(page, "creation-failure-card-chooser");
  });
});

// The panel that answers the press of Create, wholly in view under the header
// (or from its top, when it is taller than the window).
const inView = (page, testId) =>
  page.waitForFunction(
    (id) => {
      const r = document.querySelector(`[data-testid=${id}]`)?.getBoundingClientRect();
      const top = document.querySelector(".pv-shell-header").getBoundingClientRect().bottom;
      return r && r.top >= top - 1 && (r.bottom <= window.innerHeight + 1 || r.height > window.innerHeight - top);
    },
    testId,
    { timeout: 5000 },
  );

for (const [panel, extraction] of [
  ["consumer-no-messages-panel", { reply: { ok: false, error: "No messages found for this selection.", error_kind: "no_messages" } }],
  ["consumer-failure-card", { reply: { ok: false, error: "The backup could not be read.", error_kind: "backup_unreadable" } }],
  ["consumer-ready-panel", extracted()],
]) {
  test(`at the smallest window the ${panel} that answers Create is brought into view`, async () => {
    await withPage(
      browser,
      server.url,
      { answers: answers({ run_consumer_extraction: extraction }) },
      async (page) => {
        await toPdfStep(page);
        await createButton(page).click();
        await page.getByTestId(panel).waitFor();
        await inView(page, panel);
        if (panel === "consumer-no-messages-panel") await screenshot(page, "creation-no-messages-in-view");
      },
      { viewport: { width: 1100, height: 760 } },
    );
  });
}

for (const [label, reply] of [
  ["with its error kind", { ok: false, error: "No messages found for this selection.", error_kind: "no_messages" }],
  ["known only from the host's sentence", { ok: false, error: "No messages found for this selection." }],
]) {
  test(`no messages ${label} opens the no-messages panel`, async () => {
    await run({ run_consumer_extraction: { reply } }, async (page) => {
      await toPdfStep(page);
      const log = await callsDuring(page, () => createButton(page).click());
      assert.ok(!names(log).includes("generate_consumer_pdf"));
      const panel = page.getByTestId("consumer-no-messages-panel");
      await panel.waitFor();
      assert.match(await panel.innerText(), /No messages found for this selection/);
      assert.equal(await page.getByTestId("consumer-failure-card").count(), 0);
      await panel.getByText("Get help").click();
      const report = await page.getByTestId("support-diagnostic-report").textContent();
      assert.match(report, /^Reference: PV-EXT-004$/m);
      assert.match(report, /^Outcome: zero_match$/m);
      assert.match(report, /^Matched messages: 0$/m);
      if (label.startsWith("with")) {
        await page.getByTestId("consumer-no-messages-panel").scrollIntoViewIfNeeded();
        await screenshot(page, "creation-no-messages-panel");
      }

      await page.getByRole("button", { name: "Change message types" }).click();
      await page.getByTestId("types-step").waitFor();
      await nextButton(page).click();
      assert.equal(await page.getByTestId("consumer-no-messages-panel").count(), 0, "the panel went with the fix");
    });
  });
}

test("a render rejected with an unknown code shows the code, discards the stage, and Try again extracts anew", async () => {
  await run({ generate_consumer_pdf: { rejection: "engine_mystery_code" } }, async (page) => {
    await toPdfStep(page);
    const log = await callsDuring(page, () => createButton(page).click());
    assert.deepEqual(names(log).slice(3), [
      "run_consumer_extraction",
      "generate_consumer_pdf",
      "discard_consumer_stage",
      "finish_update_protected_workflow",
    ]);
    assert.deepEqual(log.find((c) => c.command === "discard_consumer_stage").args, { bundleDir: STAGE });
    await page.getByTestId("consumer-failure-card").waitFor();
    assert.equal(await failureMessage(page), "engine_mystery_code");
    await page.getByTestId("consumer-failure-card").scrollIntoViewIfNeeded();
    await screenshot(page, "creation-failure-card-render");

    await script(page, "generate_consumer_pdf", rendered);
    await script(page, "run_consumer_extraction", extracted(STAGE_2));
    const again = await callsDuring(page, () => tryAgain(page).click());
    assert.deepEqual(names(again).slice(3, 5), ["run_consumer_extraction", "generate_consumer_pdf"]);
    assert.equal(again[4].args.bundleDir, STAGE_2);
    await page.getByTestId("consumer-ready-panel").waitFor();
  });
});

test("the support report of a failed delivery names the stage and code, without paths or numbers", async () => {
  await run({ deliver_consumer_export: { rejection: { code: "attachment_hash_mismatch", message: `bad ${SAVED_PDF}` } } }, async (page) => {
    await toPdfStep(page);
    await callsDuring(page, () => createButton(page).click());
    await page.getByTestId("consumer-failure-card").waitFor();
    assert.equal(
      await failureMessage(page),
      "An attachment was missing or changed. The incomplete export was not saved. Try extracting again.",
    );
    await page.getByTestId("consumer-failure-card").getByText("Get help").click();
    const report = await page.getByTestId("support-diagnostic-report").textContent();
    for (const line of [
      "Report schema: PV-DIAG-1",
      "Reference: PV-EXT-999",
      "Journey: consumer_pdf",
      "Operation: consumer_delivery",
      "Outcome: failure",
      "Failure stage: consumer_saving",
      "Source: android_exports",
      "Source selected: yes",
      "Backup selection: not_applicable",
      "Contact valid: yes",
      "Contact country: US",
      "Date mode: all",
      "Channel sms_android: yes",
      "Channel whatsapp_android_export: no",
      "Matched messages: 3",
      "PDF: passed",
      "Private workspace cleanup: passed",
      "Backend code: attachment_hash_mismatch",
    ]) {
      assert.ok(report.split("\n").includes(line), `report line ${line}\n${report}`);
    }
    assert.match(report, /^  consumer_preparing: completed \(\d+ ms\)\n  consumer_extracting: completed \(\d+ ms\)\n  consumer_pdf: completed \(\d+ ms\)\n  consumer_saving: failed \(\d+ ms\)$/m);
    assert.doesNotMatch(report, /home|tester|0147|Alex/);
    await page.getByTestId("consumer-failure-card").scrollIntoViewIfNeeded();
    await screenshot(page, "creation-failure-card-report");
  });
});

test("an export that already exists shows its text after the temporary PDF and the stage are removed", async () => {
  await run({ deliver_consumer_export: { rejection: { code: "consumer_output_already_exists" } } }, async (page) => {
    await toPdfStep(page);
    const log = await callsDuring(page, () => createButton(page).click());
    assert.deepEqual(names(log).slice(-4), [
      "deliver_consumer_export",
      "discard_consumer_pdf",
      "discard_consumer_stage",
      "finish_update_protected_workflow",
    ]);
    assert.equal(
      await failureMessage(page),
      "A Conversation export with that name already exists in this folder. Choose a different folder or try again.",
    );
  });
});

test("removal failures after a failed delivery are added to the message", async () => {
  await run(
    {
      deliver_consumer_export: { rejection: "invalid_consumer_export_request" },
      discard_consumer_pdf: { rejection: "gone wrong" },
      discard_consumer_stage: { rejection: { code: "staging_cleanup_failed" } },
    },
    async (page) => {
      await toPdfStep(page);
      await callsDuring(page, () => createButton(page).click());
      assert.equal(
        await failureMessage(page),
        `invalid_consumer_export_request Palvatrenook could not remove its temporary PDF. ${CLEANUP_FAILURE}`,
      );
      assert.equal(await page.getByRole("alert").first().textContent(), CLEANUP_FAILURE);
    },
  );
});

test("a temporary PDF that could not be removed still ends in the ready panel, with its text", async () => {
  await run({ discard_consumer_pdf: { rejection: "busy" } }, async (page) => {
    await toPdfStep(page);
    await callsDuring(page, () => createButton(page).click());
    await page.getByTestId("consumer-ready-panel").waitFor();
    assert.equal(
      await page.getByTestId("consumer-ready-action-error").textContent(),
      "The Conversation export was saved, but its temporary PDF could not be removed.",
    );
    await screenshot(page, "creation-ready-temp-pdf");
  });
});

test("a held, undelivered stage of the same selection is reused without extracting", async () => {
  await run(
    {
      generate_consumer_pdf: { rejection: "pdf_render_failed" },
      discard_consumer_stage: { rejection: { code: "staging_cleanup_failed" } },
    },
    async (page) => {
      await toPdfStep(page);
      await callsDuring(page, () => createButton(page).click());
      assert.equal(await failureMessage(page), `pdf_render_failed ${CLEANUP_FAILURE}`);

      await script(page, "generate_consumer_pdf", { defer: true });
      const log = await callsDuring(page, async () => {
        await tryAgain(page).click();
        await page.waitForFunction(() => window.__pvFake.pendingCommands().includes("generate_consumer_pdf"));
        const first = page.locator("[data-testid=consumer-processing-panel] li").first();
        assert.equal(await first.textContent(), "✓Reading messages");
        assert.equal(await first.getAttribute("data-stage"), "complete");
        await release(page, "generate_consumer_pdf", rendered);
      });
      assert.ok(!names(log).includes("run_consumer_extraction"));
      assert.ok(!names(log).includes("discard_consumer_stage"));
      assert.equal(log.find((c) => c.command === "generate_consumer_pdf").args.bundleDir, STAGE);
      await page.getByTestId("consumer-ready-panel").waitFor();
    },
  );
});

test("a delivered stage is never reused; the earlier PDF is offered as the previous one", async () => {
  await run({}, async (page) => {
    await toPdfStep(page);
    await callsDuring(page, () => createButton(page).click());
    await page.getByTestId("consumer-ready-panel").waitFor();

    await page.getByRole("button", { name: "Back", exact: true }).click();
    await page.getByTestId("types-step").waitFor();
    await nextButton(page).click();
    const previous = page.getByTestId("previous-pdf-details");
    await previous.waitFor();
    assert.equal(await page.getByTestId("consumer-ready-panel").count(), 0);
    await previous.getByText("Previous PDF (already saved)").click();
    assert.match(await previous.innerText(), new RegExp(PDF_NAME));
    await screenshot(page, "creation-previous-pdf");

    await script(page, "run_consumer_extraction", [{ defer: true }]);
    const log = await callsDuring(page, async () => {
      await createButton(page).click();
      await page.waitForFunction(() => window.__pvFake.pendingCommands().includes("run_consumer_extraction"));
      assert.equal(await previous.count(), 1, "the previous PDF stays reachable during the run");
      await release(page, "run_consumer_extraction", extracted(STAGE_2));
    });
    assert.deepEqual(names(log).slice(3, 6), ["discard_consumer_stage", "run_consumer_extraction", "generate_consumer_pdf"]);
    assert.deepEqual(log[3].args, { bundleDir: STAGE });
    await page.getByTestId("consumer-ready-panel").waitFor();
    assert.equal(await previous.count(), 0);
  });
});

test("the share ZIP is offered only after the PDF was opened, inside a lease of its own", async () => {
  await run({ open_file_with_default_app: { rejection: "no viewer" } }, async (page) => {
    await toPdfStep(page);
    await callsDuring(page, () => createButton(page).click());
    const zip = page.getByTestId("consumer-share-zip");
    await zip.waitFor();
    const closed =
      "Open the saved PDF to review it. You can then create an optional ZIP containing the PDF and its attachments for sharing.";
    assert.equal(await zip.innerText(), closed);

    await page.getByRole("button", { name: "Show in folder" }).click();
    await page.waitForFunction(() => window.__pvFake.calls.some((c) => c.command === "opener:reveal_item_in_dir"));
    assert.deepEqual((await calls(page, "opener:reveal_item_in_dir"))[0].args, { paths: [SAVED_PDF] });

    await page.getByRole("button", { name: "Open PDF" }).click();
    await page.getByText("Could not open the Conversation PDF in your system PDF viewer.").waitFor();
    assert.equal(await zip.innerText(), closed, "a failed opening leaves the explanation");

    await script(page, "open_file_with_default_app", { reply: null });
    await page.getByRole("button", { name: "Open PDF" }).click();
    await page.getByRole("button", { name: "Create ZIP for sharing" }).waitFor();
    assert.deepEqual((await calls(page, "open_file_with_default_app")).at(-1).args, { path: SAVED_PDF });
    assert.match(
      await zip.innerText(),
      /After reviewing the PDF, you can create an ordinary ZIP containing this saved PDF and its attachments folder for sharing\./,
    );
    await screenshot(page, "creation-share-zip-offered");

    const log = await callsDuring(page, () => page.getByRole("button", { name: "Create ZIP for sharing" }).click());
    assert.deepEqual(log, [
      { command: "begin_update_protected_workflow", args: {} },
      { command: "create_consumer_share_zip", args: { bundleDir: STAGE, exportFolder: EXPORT_FOLDER } },
      { command: "discard_consumer_stage", args: { bundleDir: STAGE } },
      { command: "finish_update_protected_workflow", args: { leaseId: "1" } },
    ]);
    await zip.getByText("ZIP ready for sharing").waitFor();
    assert.match(await zip.innerText(), /Palvatrenook Alex Doe 0147\.zip was saved next to your saved PDF folder\./);
    await page.getByTestId("consumer-share-zip").scrollIntoViewIfNeeded();
    await screenshot(page, "creation-share-zip-ready");
  });
});

for (const [reply, text] of [
  [{ rejection: { code: "consumer_output_already_exists" } }, "A ZIP with this name already exists next to your saved PDF folder. Nothing was overwritten."],
  [{ rejection: "consumer_source_changed" }, "The saved PDF or attachments have been moved or changed. No ZIP was created. Your saved PDF folder remains available."],
  [{ reply: { zip_path: " " } }, "The ZIP could not be created. Your saved Conversation PDF and attachments remain available. Please try again."],
]) {
  test(`a share ZIP failure: ${text.slice(0, 40)}...`, async () => {
    await run({ create_consumer_share_zip: reply }, async (page) => {
      await toPdfStep(page);
      await callsDuring(page, () => createButton(page).click());
      await page.getByRole("button", { name: "Open PDF" }).click();
      const log = await callsDuring(page, () => page.getByRole("button", { name: "Create ZIP for sharing" }).click());
      assert.ok(!names(log).includes("discard_consumer_stage"), "the stage stays for another try");
      await page.getByTestId("consumer-share-zip").getByRole("alert").waitFor();
      assert.equal(await page.getByTestId("consumer-share-zip").getByRole("alert").textContent(), text);
      assert.equal(await page.getByRole("button", { name: "Create ZIP for sharing" }).isEnabled(), true);
    });
  });
}

test("Create another whose stage discard fails keeps the ready panel with the warning, then starts over", async () => {
  await run({}, async (page) => {
    await toPdfStep(page);
    await callsDuring(page, () => createButton(page).click());
    await page.getByTestId("consumer-ready-panel").waitFor();

    await script(page, "discard_consumer_stage", [{ rejection: { code: "staging_cleanup_failed" } }, { reply: null }]);
    await page.getByRole("button", { name: "Create another" }).click();
    const warning = page.getByTestId("consumer-ready-panel").getByRole("alert");
    await warning.waitFor();
    assert.equal(await warning.textContent(), CLEANUP_FAILURE);
    await page.getByTestId("consumer-ready-panel").scrollIntoViewIfNeeded();
    await screenshot(page, "creation-create-another-failed");

    await page.getByRole("button", { name: "Create another" }).click();
    await page.getByTestId("phone-step").waitFor();
    assert.equal(await page.getByTestId("welcome-view").count(), 0);
    assert.deepEqual(
      (await calls(page, "discard_consumer_stage")).map((c) => c.args.bundleDir),
      [STAGE, STAGE],
    );
  });
});

test("a lease that could not be released leaves every protected action without effect", async () => {
  await run({ finish_update_protected_workflow: { rejection: "unknown_workflow_lease" } }, async (page) => {
    await toPdfStep(page);
    await callsDuring(page, () => createButton(page).click());
    await page.getByTestId("consumer-ready-panel").waitFor();
    await page
      .getByText("Palvatrenook couldn't confirm its update safety lock was released. Restart Palvatrenook before performing another operation or updating.")
      .waitFor();
    await page.getByRole("button", { name: "Open PDF" }).click();
    await page.getByRole("button", { name: "Create ZIP for sharing" }).click();
    await page.waitForTimeout(200);
    assert.equal((await calls(page, "begin_update_protected_workflow")).length, 1);
  });
});

test("a lease that is not granted shows its text on a failure card with Try again", async () => {
  await run({ begin_update_protected_workflow: { rejection: "update_installation_reserved" } }, async (page) => {
    await toPdfStep(page);
    await createButton(page).click();
    await page.getByTestId("consumer-failure-card").waitFor();
    assert.equal(await failureMessage(page), "Palvatrenook couldn't safely start this operation. Please try again.");
    assert.equal(await tryAgain(page).isEnabled(), true);
    assert.equal((await calls(page, "dialog:open")).length, 1, "only the SMS file was chosen");
  });
});
