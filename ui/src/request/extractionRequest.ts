// What leaves the interface for an extraction: the RequestedScope record (kept
// by the engine as an opaque description of what the user asked for) and the
// ExtractionRequest itself. Key order is part of both records.
import { daysAgo, formatDateRange, todayIsoDay } from "../rules/days";
import { contactCheck, selectedBackupDate, selectedBackupDay } from "../wizard/derived";
import type { AppState, ChannelSelection } from "../wizard/state";

export type MessageTypeEntry = {
  id: string;
  label: string;
  source: string;
  included: boolean;
  export_count?: number;
};

export type RequestedScope = {
  schema_version: "1.0.0";
  source: {
    device_type: "iphone" | "android";
    source_type: "iphone_backup" | "android_exports";
    backup_path_provided: boolean;
    backup_date: string | null;
    backup_date_label: string | null;
    backup_date_only: string | null;
  };
  contact: { raw_filter: string | null; phone_number: string | null; name: null };
  date_range: { mode: string; start: string | null; end: string | null; end_basis: string };
  message_types: MessageTypeEntry[];
};

export type ExtractionSelection = {
  backupPath?: string;
  contact?: string;
  startDate?: string;
  endDate?: string;
  channels: ChannelSelection;
  whatsappAndroidExports: string[];
  whatsappAndroidExportTimeZone?: string;
  whatsappAndroidSelfNames?: (string | null)[];
  requestedScope: RequestedScope | null;
  bundleDir?: string;
};

export function startDateForRequest(s: AppState, now: Date = new Date()): string {
  switch (s.dateRangeMode) {
    case "all":
      return "";
    case "30":
      return s.startDate || daysAgo(30, now);
    case "90":
      return s.startDate || daysAgo(90, now);
    default:
      return s.startDate;
  }
}

export function endDateForRequest(s: AppState): string {
  return s.endDate;
}

function iphoneBackupDay(s: AppState): string | null {
  return s.backupType === "iphone" ? selectedBackupDay(s) : null;
}

function scopeEnd(s: AppState, now: Date): { end: string | null; end_basis: string } {
  const today = todayIsoDay(now);
  const b = iphoneBackupDay(s);
  if (s.endDate !== "") return { end: s.endDate, end_basis: "selected_by_user" };
  const recent = s.dateRangeMode === "30" || s.dateRangeMode === "90";
  if (recent && b !== null) {
    return b < today
      ? { end: b, end_basis: "defaulted_to_selected_iphone_backup_date" }
      : { end: today, end_basis: "selected_by_user" };
  }
  if (recent) return { end: today, end_basis: "selected_by_user" };
  if (b !== null) {
    return {
      end: b,
      end_basis:
        s.dateRangeMode === "all"
          ? "defaulted_to_selected_iphone_backup_date_no_date_filter"
          : "defaulted_to_selected_iphone_backup_date",
    };
  }
  return { end: null, end_basis: "not_recorded" };
}

export function messageTypeEntries(s: AppState): MessageTypeEntry[] {
  const c = s.channels;
  if (s.backupType === "iphone") {
    return [
      { id: "sms_ios", label: "SMS / iMessage", source: "iPhone backup", included: c.sms_ios },
      {
        id: "whatsapp_ios_direct",
        label: "WhatsApp one-to-one chats",
        source: "iPhone backup",
        included: c.whatsapp_ios_direct,
      },
      { id: "whatsapp_ios_group", label: "WhatsApp group chats", source: "iPhone backup", included: c.whatsapp_ios_group },
    ];
  }
  return [
    { id: "sms_android", label: "Android SMS", source: "Android export", included: c.sms_android },
    {
      id: "whatsapp_android_export",
      label: "WhatsApp Android exports",
      source: "Android export",
      included: c.whatsapp_android_export,
      export_count: s.whatsappAndroidExports.length,
    },
  ];
}

export function buildRequestedScope(s: AppState, now: Date = new Date()): RequestedScope {
  const iphone = s.backupType === "iphone";
  const backupDate = iphone ? selectedBackupDate(s) : null;
  const check = contactCheck(s);
  const rawFilter = s.contact.trim();
  const start = startDateForRequest(s, now);
  const { end, end_basis } = scopeEnd(s, now);
  return {
    schema_version: "1.0.0",
    source: {
      device_type: s.backupType,
      source_type: iphone ? "iphone_backup" : "android_exports",
      backup_path_provided: s.backupPath !== "",
      backup_date: backupDate ? backupDate.toISOString() : null,
      backup_date_label: backupDate ? backupDate.toLocaleString() : null,
      backup_date_only: backupDate ? selectedBackupDay(s) : null,
    },
    contact: {
      raw_filter: rawFilter === "" ? null : rawFilter,
      phone_number: check.valid ? check.e164 : null,
      name: null,
    },
    date_range: { mode: s.dateRangeMode, start: start === "" ? null : start, end, end_basis },
    message_types: messageTypeEntries(s),
  };
}

export function extractionSelection(s: AppState, now: Date = new Date()): ExtractionSelection {
  const check = contactCheck(s);
  const whatsapp = s.channels.whatsapp_android_export;
  const start = startDateForRequest(s, now);
  const end = endDateForRequest(s);
  const selection: ExtractionSelection = {
    backupPath: s.backupPath,
    contact: check.valid && check.e164 ? check.e164 : s.contact,
    channels: { ...s.channels },
    whatsappAndroidExports: whatsapp ? s.whatsappAndroidExports.slice() : [],
    requestedScope: buildRequestedScope(s, now),
  };
  if (start !== "") selection.startDate = start;
  if (end !== "") selection.endDate = end;
  if (whatsapp) {
    selection.whatsappAndroidExportTimeZone = s.whatsappAndroidExportTimeZone.trim();
    selection.whatsappAndroidSelfNames = s.whatsappAndroidExports.map((path) => {
      const name = s.whatsappAndroidSelfNames[path];
      return typeof name === "string" && name !== "" ? name : null;
    });
  }
  return selection;
}

export function buildExtractionRequest(selection: ExtractionSelection): Record<string, unknown> {
  const request: Record<string, unknown> = {};
  const path = selection.backupPath;
  request.backup_path = typeof path === "string" && path.trim() !== "" ? path : null;
  request.contact = selection.contact ?? "";
  if (selection.startDate) request.start_date = selection.startDate;
  if (selection.endDate) request.end_date = selection.endDate;
  const c = selection.channels;
  request.channels = {
    sms_ios: c.sms_ios,
    sms_android: c.sms_android,
    whatsapp_ios_direct: c.whatsapp_ios_direct,
    whatsapp_ios_group: c.whatsapp_ios_group,
    whatsapp_android_export: c.whatsapp_android_export,
  };
  request.requested_scope = selection.requestedScope ?? null;
  request.whatsapp_android_exports = selection.whatsappAndroidExports ?? [];
  if (typeof selection.whatsappAndroidExportTimeZone === "string" && selection.whatsappAndroidExportTimeZone !== "") {
    request.whatsapp_android_export_tz = selection.whatsappAndroidExportTimeZone;
  }
  if (Array.isArray(selection.whatsappAndroidSelfNames)) {
    request.whatsapp_android_self_names = selection.whatsappAndroidSelfNames;
  }
  return request;
}

export function reviewDateLabel(s: AppState, now: Date = new Date()): string {
  if (s.dateRangeMode === "all") return "All available dates (UTC)";
  const range = buildRequestedScope(s, now).date_range;
  return `${formatDateRange(range.start, range.end)} (UTC)`;
}

export function reviewTypesLabel(s: AppState): string {
  return messageTypeEntries(s)
    .filter((entry) => entry.included)
    .map((entry) => entry.label)
    .join(", ");
}
