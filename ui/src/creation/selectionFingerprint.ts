import { contactCheck } from "../wizard/derived";
import type { AppState } from "../wizard/state";

// The JSON text that tells whether a held private stage or a delivered PDF was
// made from the current selection. The own-name choices are a plain record, so
// different choices give different texts (a Map would serialise as {}).
export function selectionFingerprint(s: AppState): string {
  const check = contactCheck(s);
  const selfNames: Record<string, string> = {};
  for (const [path, name] of Object.entries(s.whatsappAndroidSelfNames)) selfNames[path] = name;
  return JSON.stringify({
    backupType: s.backupType,
    backupPath: s.backupPath,
    selectedBackupModifiedAtEpochMs: s.selectedBackupModifiedAtEpochMs,
    contact: s.contact.trim(),
    contactCountry: s.contactCountry,
    contactE164: check.valid ? check.e164 : null,
    dateRangeMode: s.dateRangeMode,
    startDate: s.startDate,
    endDate: s.endDate,
    channels: {
      sms_ios: s.channels.sms_ios,
      whatsapp_ios_direct: s.channels.whatsapp_ios_direct,
      whatsapp_ios_group: s.channels.whatsapp_ios_group,
      sms_android: s.channels.sms_android,
      whatsapp_android_export: s.channels.whatsapp_android_export,
    },
    whatsappAndroidExports: s.whatsappAndroidExports.slice(),
    whatsappAndroidSelfNames: selfNames,
    whatsappAndroidExportTimeZone: s.whatsappAndroidExportTimeZone,
  });
}
