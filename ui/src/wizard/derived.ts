// Values derived from the root view's fields, recomputed on every drawing.
import { isValidTimeZone } from "../rules/timeZones";
import { validatePhoneNumber } from "../rules/phone";
import { localDayOf } from "../rules/days";
import type { AppState } from "./state";

export function busy(s: AppState): boolean {
  return (
    s.extractionRunning ||
    s.pdfRunning ||
    s.folderChooserOpen ||
    s.openingPdf ||
    s.creatingZip ||
    s.discardingStage ||
    s.updateStatus === "installing"
  );
}

export function whatsappTimeZoneValid(s: AppState): boolean {
  return s.whatsappAndroidExports.length === 0 || isValidTimeZone(s.whatsappAndroidExportTimeZone);
}

export function sourceStepComplete(s: AppState): boolean {
  if (s.backupType === "iphone") {
    return s.backupPath !== "" && s.backupEncryption === "unencrypted" && s.backupDetectionStatus !== "checking";
  }
  return (s.backupPath !== "" || s.whatsappAndroidExports.length > 0) && whatsappTimeZoneValid(s);
}

export function dateRangeValid(s: AppState): boolean {
  if (s.dateRangeMode !== "custom") return true;
  return s.startDate !== "" && s.endDate !== "" && s.startDate <= s.endDate;
}

// The selected backup's moment, when it is known (neither missing nor 0).
export function selectedBackupDate(s: AppState): Date | null {
  const ms = s.selectedBackupModifiedAtEpochMs;
  if (ms === null || ms === 0 || !Number.isFinite(ms)) return null;
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function selectedBackupDay(s: AppState): string | null {
  const date = selectedBackupDate(s);
  return date ? localDayOf(date) : null;
}

export function iphoneBackupSelected(s: AppState): boolean {
  return s.backupType === "iphone" && s.backupPath !== "";
}

export function backupDateUnknown(s: AppState): boolean {
  return iphoneBackupSelected(s) && selectedBackupDate(s) === null;
}

export function contactCheck(s: AppState) {
  return validatePhoneNumber(s.contact, s.contactCountry);
}

export function contactValid(s: AppState): boolean {
  return contactCheck(s).valid;
}

export function typesStepComplete(s: AppState): boolean {
  const c = s.channels;
  if (!(c.sms_ios || c.sms_android || c.whatsapp_ios_direct || c.whatsapp_ios_group || c.whatsapp_android_export)) {
    return false;
  }
  if (s.backupType === "android" && c.sms_android && s.backupPath === "") return false;
  if (
    s.backupType === "android" &&
    c.whatsapp_android_export &&
    (s.whatsappAndroidExports.length === 0 || !whatsappTimeZoneValid(s))
  ) {
    return false;
  }
  return true;
}

export function creationRunning(s: AppState): boolean {
  return (
    s.creationPhase === "consumer_preparing" ||
    s.creationPhase === "consumer_extracting" ||
    s.creationPhase === "consumer_pdf" ||
    s.creationPhase === "consumer_saving"
  );
}
