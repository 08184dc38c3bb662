import { describe, expect, it } from "vitest";
import { initialState, type AppState } from "../wizard/state";
import {
  buildExtractionRequest,
  buildRequestedScope,
  extractionSelection,
  reviewDateLabel,
  reviewTypesLabel,
} from "./extractionRequest";
import { selectionFingerprint } from "../creation/selectionFingerprint";
import { backupDateWarning } from "../wizard/backupDateWarning";
import { setDateRangeMode } from "../wizard/navigation";

// Noon keeps every local day the same in any time zone the tests run in.
const NOW = new Date(2026, 2, 20, 12, 0, 0);
const daysBefore = (n: number) => new Date(2026, 2, 20 - n, 12, 0, 0).getTime();

const iphone = (over: Partial<AppState> = {}): AppState => ({
  ...initialState(),
  backupTypeChosen: true,
  backupPath: "/Users/pat/Backup/0001",
  backupSelection: "detected",
  backupEncryption: "unencrypted",
  selectedBackupModifiedAtEpochMs: daysBefore(10),
  contact: " (202) 555-0147 ",
  ...over,
});

const android = (over: Partial<AppState> = {}): AppState => ({
  ...initialState(),
  backupType: "android",
  backupTypeChosen: true,
  backupPath: "/home/pat/sms.xml",
  contact: "+61 412 345 678",
  contactCountry: "AU",
  whatsappAndroidExports: ["/home/pat/a.zip", "/home/pat/b.txt"],
  whatsappAndroidSelfNames: { "/home/pat/b.txt": "Pat" },
  whatsappAndroidExportTimeZone: " Australia/Sydney ",
  channels: { sms_ios: false, sms_android: true, whatsapp_ios_direct: false, whatsapp_ios_group: false, whatsapp_android_export: true },
  ...over,
});

const request = (s: AppState) => JSON.stringify(buildExtractionRequest(extractionSelection(s, NOW)));

describe("ExtractionRequest", () => {
  it("iPhone, all dates: no date keys, no WhatsApp Android keys, the E.164 contact", () => {
    const s = iphone();
    const text = request(s);
    const scope = JSON.stringify(buildRequestedScope(s, NOW));
    expect(text).toBe(
      '{"backup_path":"/Users/pat/Backup/0001","contact":"+12025550147",' +
        '"channels":{"sms_ios":true,"sms_android":false,"whatsapp_ios_direct":true,"whatsapp_ios_group":true,"whatsapp_android_export":false},' +
        `"requested_scope":${scope},"whatsapp_android_exports":[]}`,
    );
  });

  it("Android with WhatsApp: trimmed zone and one own name per export, null where none was chosen", () => {
    const body = buildExtractionRequest(extractionSelection(android(), NOW));
    expect(Object.keys(body)).toEqual([
      "backup_path",
      "contact",
      "channels",
      "requested_scope",
      "whatsapp_android_exports",
      "whatsapp_android_export_tz",
      "whatsapp_android_self_names",
    ]);
    expect(body.whatsapp_android_exports).toEqual(["/home/pat/a.zip", "/home/pat/b.txt"]);
    expect(body.whatsapp_android_export_tz).toBe("Australia/Sydney");
    expect(body.whatsapp_android_self_names).toEqual([null, "Pat"]);
    expect(body.contact).toBe("+61412345678");
  });

  it("Android with WhatsApp unticked sends no exports, zone or names, yet the scope counts the exports", () => {
    const s = android({ channels: { ...android().channels, whatsapp_android_export: false } });
    const body = buildExtractionRequest(extractionSelection(s, NOW));
    expect(body.whatsapp_android_exports).toEqual([]);
    expect(body).not.toHaveProperty("whatsapp_android_export_tz");
    expect(body).not.toHaveProperty("whatsapp_android_self_names");
    const scope = buildRequestedScope(s, NOW);
    expect(scope.message_types[1]).toEqual({
      id: "whatsapp_android_export",
      label: "WhatsApp Android exports",
      source: "Android export",
      included: false,
      export_count: 2,
    });
  });

  it.each([
    ["no SMS file", "", null],
    ["blanks only", "   ", null],
    ["an SMS file with SMS unticked", "/home/pat/sms.xml", "/home/pat/sms.xml"],
    ["a path with blanks around it", " /home/pat/sms.xml ", " /home/pat/sms.xml "],
  ])("backup_path with %s", (_name, path, sent) => {
    const s = android({ backupPath: path, channels: { ...android().channels, sms_android: false } });
    expect(buildExtractionRequest(extractionSelection(s, NOW)).backup_path).toBe(sent);
  });

  it("last 30 days keeps the start day fixed when chosen and sends no end", () => {
    const chosen = setDateRangeMode(iphone(), "30", new Date(2026, 2, 18, 12));
    const body = buildExtractionRequest(extractionSelection(chosen, NOW));
    expect(body.start_date).toBe("2026-02-16");
    expect(body).not.toHaveProperty("end_date");
    const keys = Object.keys(body);
    expect(keys.indexOf("start_date")).toBe(keys.indexOf("contact") + 1);
  });

  it("custom dates send both days", () => {
    const body = buildExtractionRequest(
      extractionSelection(iphone({ dateRangeMode: "custom", startDate: "2026-01-01", endDate: "2026-01-31" }), NOW),
    );
    expect([body.start_date, body.end_date]).toEqual(["2026-01-01", "2026-01-31"]);
  });
});

describe("RequestedScope", () => {
  it("iPhone with a known backup date, all dates", () => {
    const s = iphone();
    const scope = buildRequestedScope(s, NOW);
    const when = new Date(daysBefore(10));
    expect(JSON.stringify(scope)).toBe(
      JSON.stringify({
        schema_version: "1.0.0",
        source: {
          device_type: "iphone",
          source_type: "iphone_backup",
          backup_path_provided: true,
          backup_date: when.toISOString(),
          backup_date_label: when.toLocaleString(),
          backup_date_only: "2026-03-10",
        },
        contact: { raw_filter: "(202) 555-0147", phone_number: "+12025550147", name: null },
        date_range: {
          mode: "all",
          start: null,
          end: "2026-03-10",
          end_basis: "defaulted_to_selected_iphone_backup_date_no_date_filter",
        },
        message_types: [
          { id: "sms_ios", label: "SMS / iMessage", source: "iPhone backup", included: true },
          { id: "whatsapp_ios_direct", label: "WhatsApp one-to-one chats", source: "iPhone backup", included: true },
          { id: "whatsapp_ios_group", label: "WhatsApp group chats", source: "iPhone backup", included: true },
        ],
      }),
    );
  });

  it("Android, all dates: no dates and not_recorded", () => {
    const scope = buildRequestedScope(android({ contact: "  " }), NOW);
    expect(scope.source).toEqual({
      device_type: "android",
      source_type: "android_exports",
      backup_path_provided: true,
      backup_date: null,
      backup_date_label: null,
      backup_date_only: null,
    });
    expect(scope.contact).toEqual({ raw_filter: null, phone_number: null, name: null });
    expect(scope.date_range).toEqual({ mode: "all", start: null, end: null, end_basis: "not_recorded" });
  });

  it.each([
    ["backup 10 days old, last 30 days", daysBefore(10), "30", "2026-03-10", "defaulted_to_selected_iphone_backup_date", "2026-02-18"],
    ["backup today, last 90 days", daysBefore(0), "90", "2026-03-20", "selected_by_user", "2025-12-20"],
    ["backup 40 days old, last 30 days", daysBefore(40), "30", "2026-02-08", "defaulted_to_selected_iphone_backup_date", "2026-02-18"],
    ["no backup date, last 30 days", null, "30", "2026-03-20", "selected_by_user", "2026-02-18"],
  ])("%s", (_name, time, mode, end, basis, start) => {
    const s = setDateRangeMode(iphone({ selectedBackupModifiedAtEpochMs: time }), mode as "30" | "90", NOW);
    expect(buildRequestedScope(s, NOW).date_range).toEqual({ mode, start, end, end_basis: basis });
  });

  it("custom dates: the user's end, or the backup day when only a start is set", () => {
    expect(buildRequestedScope(iphone({ dateRangeMode: "custom", startDate: "2026-01-01", endDate: "2026-01-05" }), NOW).date_range).toEqual({
      mode: "custom",
      start: "2026-01-01",
      end: "2026-01-05",
      end_basis: "selected_by_user",
    });
    expect(buildRequestedScope(iphone({ dateRangeMode: "custom", startDate: "2026-01-01" }), NOW).date_range.end_basis).toBe(
      "defaulted_to_selected_iphone_backup_date",
    );
  });
});

describe("backup date notices", () => {
  it.each([
    ["all dates", iphone(), null],
    ["backup 10 days old, last 30 days", setDateRangeMode(iphone(), "30", NOW), "This backup does not cover the full date range"],
    [
      "backup older than the start",
      setDateRangeMode(iphone({ selectedBackupModifiedAtEpochMs: daysBefore(40) }), "30", NOW),
      "This backup may not contain messages from these dates",
    ],
    ["backup today, last 90 days", setDateRangeMode(iphone({ selectedBackupModifiedAtEpochMs: daysBefore(0) }), "90", NOW), null],
    ["custom range inside the backup", iphone({ dateRangeMode: "custom", startDate: "2026-01-01", endDate: "2026-03-10" }), null],
    ["custom end after the backup", iphone({ dateRangeMode: "custom", startDate: "2026-01-01", endDate: "2026-03-11" }), "This backup does not cover the full date range"],
    ["an Android phone", setDateRangeMode(android(), "30", NOW), null],
  ])("%s", (_name, s, title) => {
    expect(backupDateWarning(s, NOW)?.title ?? null).toBe(title);
  });

  it("labels the backup's day in English", () => {
    expect(backupDateWarning(setDateRangeMode(iphone(), "30", NOW), NOW)?.dateLabel).toBe("March 10, 2026");
  });
});

describe("review texts", () => {
  it("date and type labels", () => {
    expect(reviewDateLabel(iphone(), NOW)).toBe("All available dates (UTC)");
    expect(reviewDateLabel(setDateRangeMode(iphone(), "30", NOW), NOW)).toBe("Feb 18\u2013Mar 10, 2026 (UTC)");
    expect(reviewDateLabel(setDateRangeMode(iphone({ selectedBackupModifiedAtEpochMs: daysBefore(40) }), "30", NOW), NOW)).toBe(
      "Feb 18\u20138, 2026 (UTC)",
    );
    expect(reviewTypesLabel(iphone())).toBe("SMS / iMessage, WhatsApp one-to-one chats, WhatsApp group chats");
    expect(reviewTypesLabel(android({ channels: { ...android().channels, sms_android: false } }))).toBe("WhatsApp Android exports");
    expect(reviewTypesLabel(android({ channels: { ...android().channels, sms_android: false, whatsapp_android_export: false } }))).toBe("");
  });
});

describe("selectionFingerprint", () => {
  it("tells apart different own-name choices", () => {
    const a = android({ whatsappAndroidSelfNames: { "/home/pat/a.zip": "Pat" } });
    const b = android({ whatsappAndroidSelfNames: { "/home/pat/a.zip": "Sam" } });
    expect(selectionFingerprint(a)).not.toBe(selectionFingerprint(b));
    expect(JSON.parse(selectionFingerprint(a)).whatsappAndroidSelfNames).toEqual({ "/home/pat/a.zip": "Pat" });
  });

  it("keeps the zone untrimmed and the channel keys in their order", () => {
    const parsed = JSON.parse(selectionFingerprint(android()));
    expect(parsed.whatsappAndroidExportTimeZone).toBe(" Australia/Sydney ");
    expect(Object.keys(parsed.channels)).toEqual([
      "sms_ios",
      "whatsapp_ios_direct",
      "whatsapp_ios_group",
      "sms_android",
      "whatsapp_android_export",
    ]);
  });
});
