import { afterEach, describe, expect, it } from "vitest";
import { invoke, NO_HOST_BRIDGE_MESSAGE } from "./bridge";
import {
  createConsumerShareZip,
  detectBackups,
  generateConsumerPdf,
  NO_BRIDGE_DETECTION_ERROR,
  normaliseExtractionReply,
  platformFamily,
  recordProductSuccessEvent,
  runConsumerExtraction,
} from "./client";
import { TRACE_SCHEMA } from "../codes/trace";

type Sent = { command: string; args: Record<string, unknown> };

function installHost(answer: (sent: Sent) => unknown): Sent[] {
  const sent: Sent[] = [];
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      palvatrenook: {
        postMessage: (message: Sent) => {
          sent.push(message);
          return Promise.resolve(answer(message));
        },
      },
    },
  };
  return sent;
}

afterEach(() => {
  delete (window as unknown as { webkit?: unknown }).webkit;
});

describe("bridge", () => {
  it("resolves a reply and rejects with the host's own value", async () => {
    installHost((m) => (m.command === "a" ? '{"reply": {"x": 1}}' : m.command === "b" ? '{"rejection": {"code": "pdf_not_found"}}' : '{"rejection": "plain text"}'));
    await expect(invoke("a")).resolves.toEqual({ x: 1 });
    await expect(invoke("b")).rejects.toEqual({ code: "pdf_not_found" });
    await expect(invoke("c")).rejects.toBe("plain text");
  });

  it("reads the envelope from the message of the error the desktop host rejects with", async () => {
    installHost((m) => Promise.reject(new Error(m.command === "a" ? '{"reply": [1]}' : '{"rejection": {"code": "x"}}')));
    await expect(invoke("a")).resolves.toEqual([1]);
    await expect(invoke("b")).rejects.toEqual({ code: "x" });
    const webkitFailure = new Error("Failed same-origin check.");
    installHost(() => Promise.reject(webkitFailure));
    await expect(invoke("a")).rejects.toBe(webkitFailure);
  });

  it("refuses an answer that is no envelope", async () => {
    installHost(() => "{not json");
    await expect(invoke("a")).rejects.toThrow(/unreadable/);
    installHost(() => '{"other": 1}');
    await expect(invoke("a")).rejects.toThrow(/without a reply/);
  });

  it("fails every call without a host bridge", async () => {
    await expect(invoke("get_service_environment")).rejects.toThrow(NO_HOST_BRIDGE_MESSAGE);
  });

  it("sends the command name and one arguments object", async () => {
    const sent = installHost(() => '{"reply": null}');
    await invoke("finish_update_protected_workflow", { leaseId: "3" });
    expect(sent).toEqual([{ command: "finish_update_protected_workflow", args: { leaseId: "3" } }]);
  });
});

describe("normaliseExtractionReply", () => {
  const base = { ok: false, error: "x", sha256: null, message_count: null, manifest: null, bundle_dir: null, zip_path: null };
  it.each([
    [{ ...base, error: "No messages found for this selection.", error_kind: null }, "no_messages"],
    [{ ...base, error: "Something else.", error_kind: null }, null],
    [{ ...base, error_kind: "ios_manifest_missing" }, null],
    [{ ...base, error_kind: "backup_encrypted" }, "backup_encrypted"],
    [{ ...base, errorKind: "staging_cleanup_failed", error_kind: "no_messages" }, "staging_cleanup_failed"],
  ])("error kind of %j is %s", (reply, kind) => {
    expect(normaliseExtractionReply(reply).errorKind).toBe(kind);
  });

  it("keeps the host's error text for a kind it drops", () => {
    const reply = normaliseExtractionReply({ ...base, error: "Manifest missing.", error_kind: "ios_manifest_missing" });
    expect(reply.error).toBe("Manifest missing.");
  });

  it("drops a trace with a key too many and leaves the rest", () => {
    const trace = { schema: TRACE_SCHEMA, source_checks: {}, history: [], extra: true };
    const reply = normaliseExtractionReply({
      ...base,
      ok: true,
      error: null,
      message_count: 3,
      bundle_dir: "/tmp/palvatrenook-consumer-x",
      diagnostic_bridge_kind: "runtime_timeout",
      diagnostic_retryable: true,
      diagnostic_source_trace: trace,
    });
    expect(reply).toEqual({
      ok: true,
      error: null,
      errorKind: null,
      diagnosticBridgeKind: "runtime_timeout",
      diagnosticRetryable: true,
      diagnosticSourceTrace: null,
      messageCount: 3,
      bundleDir: "/tmp/palvatrenook-consumer-x",
    });
  });

  it("counts only a boolean true as ok", () => {
    expect(normaliseExtractionReply({ ...base, ok: "true" }).ok).toBe(false);
    expect(normaliseExtractionReply(null).ok).toBe(false);
  });

  it("is what runConsumerExtraction answers, with the request under its key", async () => {
    const sent = installHost(() => JSON.stringify({ reply: { ...base, ok: true, message_count: 2 } }));
    const reply = await runConsumerExtraction({ contact: "+1" });
    expect(reply.messageCount).toBe(2);
    expect(sent[0]).toEqual({ command: "run_consumer_extraction", args: { request: { contact: "+1" } } });
  });
});

describe("wrappers", () => {
  it("generateConsumerPdf defaults the arrangement and the contact texts", async () => {
    const sent = installHost(() => JSON.stringify({ reply: { pdf_path: "/tmp/p.pdf", document_id8: "0123abcd", pdf_size_bytes: 9 } }));
    const reply = await generateConsumerPdf("/tmp/stage");
    expect(sent[0].args).toEqual({ bundleDir: "/tmp/stage", orderMode: "by_date" });
    expect(reply.contactName).toBe("");
    expect(reply.contactPhoneNumber).toBe("");
    expect(reply.pdfPath).toBe("/tmp/p.pdf");
  });

  it.each([
    [{ zip_path: "   " }, "consumer_share_zip_invalid_response"],
    [null, "consumer_share_zip_invalid_response"],
    [{ zip_path: 5 }, "consumer_share_zip_invalid_response"],
  ])("createConsumerShareZip refuses %j", async (reply, message) => {
    installHost(() => JSON.stringify({ reply }));
    await expect(createConsumerShareZip("/s", "/e")).rejects.toThrow(message);
  });

  it("createConsumerShareZip prefers zipPath over zip_path", async () => {
    installHost(() => JSON.stringify({ reply: { zipPath: "/a.zip", zip_path: "/b.zip" } }));
    await expect(createConsumerShareZip("/s", "/e")).resolves.toEqual({ zipPath: "/a.zip" });
  });

  it.each([
    ["   ", "detect_ios_backups", {}],
    [undefined, "detect_ios_backups", {}],
    ["  /home/pat/Backup  ", "detect_ios_backups_in_root", { root: "/home/pat/Backup" }],
  ])("detectBackups(%j) calls %s", async (root, command, args) => {
    const sent = installHost(() => '{"reply": {"ok": true, "error": null, "backup_root": null, "backups": []}}');
    await detectBackups(root);
    expect(sent).toEqual([{ command, args }]);
  });

  it("detectBackups answers by itself without a host bridge", async () => {
    await expect(detectBackups("/x")).resolves.toEqual({
      ok: false,
      error: NO_BRIDGE_DETECTION_ERROR,
      backup_root: null,
      backups: [],
    });
  });

  it("recordProductSuccessEvent swallows a rejection and a missing bridge", async () => {
    expect(() => recordProductSuccessEvent("consumer_pdf_created")).not.toThrow();
    installHost(() => '{"rejection": "nope"}');
    expect(() => recordProductSuccessEvent("consumer_pdf_created")).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
  });
});

describe("platformFamily", () => {
  it.each([
    ["MacIntel", "macos"],
    ["macWINDOWS", "macos"],
    ["darwin", "windows"],
    ["Win32", "windows"],
    ["Linux x86_64", "linux"],
    ["FreeBSD", "other"],
    ["", "other"],
    [undefined, "other"],
    [42, "other"],
  ])("%j is %s", (platform, family) => {
    expect(platformFamily(platform)).toBe(family);
  });
});
