import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { cleanupFailureText } from "../rules/sentences";
import {
  ATTACHMENT_CHANGED_TEXT,
  EXPORT_NOT_SAVED_TEXT,
  OUTPUT_EXISTS_TEXT,
  TEMP_PDF_FAILURE_PART,
  WINDOWS_FOLDER_HINT,
  ZIP_EXISTS_TEXT,
  ZIP_FAILED_TEXT,
  ZIP_SOURCE_CHANGED_TEXT,
  failureCode,
  formatElapsed,
  phoneEnding,
  savingFailureMessage,
  shareZipFailureMessage,
} from "./creationFlows";
import { elapsedSecondsSince } from "./useElapsedClock";

describe("formatElapsed", () => {
  it.each([
    [0, "0s"],
    [59, "59s"],
    [60, "1m"],
    [61, "1m 01s"],
    [600, "10m"],
    [3599, "59m 59s"],
    [3600, "60m"],
    [3661, "61m 01s"],
  ])("%i seconds", (seconds, text) => expect(formatElapsed(seconds)).toBe(text));

  it("whole seconds since the start, never negative", () => {
    expect(elapsedSecondsSince(10_000, 11_999)).toBe(1);
    expect(elapsedSecondsSince(10_000, 9_000)).toBe(0);
  });
});

describe("phoneEnding", () => {
  it.each([
    ["+1 (202) 555-0147", "0147"],
    ["+44 7700 900123", "0123"],
    ["123", "123"],
    ["unknown", ""],
    ["", ""],
    ["٠١٢٣٤٥", ""],
  ])("%j gives %j", (number, ending) => expect(phoneEnding(number)).toBe(ending));

  // The table the host's and the engine's tests read too: what the host makes
  // of each ending sent here is checked there.
  const shared: { cases: { contact_phone_number: string; phone_ending: string }[] } = JSON.parse(
    readFileSync(join(import.meta.dirname, "../../../tests/output_names/phone_endings.json"), "utf8"),
  );
  it.each(shared.cases.map((c) => [c.contact_phone_number, c.phone_ending]))(
    "shared table: %j gives %j",
    (number, ending) => expect(phoneEnding(number)).toBe(ending),
  );
});

describe("failure codes and messages", () => {
  it.each([
    ["pdf_render_failed", "pdf_render_failed"],
    [{ code: "consumer_output_already_exists", message: "exists" }, "consumer_output_already_exists"],
    [{ message: "host bridge gone" }, "host bridge gone"],
    [{}, ""],
    [null, ""],
    [42, ""],
  ])("failureCode(%j) = %j", (failure, code) => expect(failureCode(failure)).toBe(code));

  const plain = { windowsSaving: false, pdfNotRemoved: false, stageNotRemoved: false };
  it.each([
    [{ ...plain, code: "consumer_output_already_exists" }, OUTPUT_EXISTS_TEXT],
    [{ ...plain, code: "attachment_hash_mismatch" }, ATTACHMENT_CHANGED_TEXT],
    [{ ...plain, code: "attachment_size_mismatch" }, ATTACHMENT_CHANGED_TEXT],
    [{ ...plain, code: "attachment_source_missing_or_unsafe" }, ATTACHMENT_CHANGED_TEXT],
    [{ ...plain, code: "engine_says_what" }, "engine_says_what"],
    [{ ...plain, code: "" }, EXPORT_NOT_SAVED_TEXT],
    [
      { code: "", windowsSaving: true, pdfNotRemoved: true, stageNotRemoved: true },
      `${EXPORT_NOT_SAVED_TEXT} ${WINDOWS_FOLDER_HINT} ${TEMP_PDF_FAILURE_PART} ${cleanupFailureText}`,
    ],
    [{ ...plain, code: "phone_ending_invalid", stageNotRemoved: true }, `phone_ending_invalid ${cleanupFailureText}`],
  ])("saving failure %j", (failure, message) => expect(savingFailureMessage(failure)).toBe(message));

  it.each([
    ["consumer_output_already_exists", ZIP_EXISTS_TEXT],
    ["consumer_source_changed", ZIP_SOURCE_CHANGED_TEXT],
    ["consumer_export_folder_invalid", ZIP_SOURCE_CHANGED_TEXT],
    ["unexpected_consumer_attachment", ZIP_SOURCE_CHANGED_TEXT],
    ["consumer_share_zip_invalid_response", ZIP_FAILED_TEXT],
    ["", ZIP_FAILED_TEXT],
  ])("share ZIP failure %j", (code, message) => expect(shareZipFailureMessage(code)).toBe(message));
});
