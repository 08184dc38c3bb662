// Movement between the wizard's steps and the resets, as pure state changes.
import { daysAgo } from "../rules/days";
import { busy, currentSelectionDeliveredFor, stepComplete } from "./stepRules";
import { initialState, iphoneChannels, type AppState, type BackupType, type DateRangeMode, type Step } from "./state";

export function clearCreationProgress(s: AppState): AppState {
  return { ...s, creationPhase: "idle", creationStartedAt: null, elapsedSeconds: 0 };
}

export function clampStep(n: number): Step {
  return Math.min(5, Math.max(1, n)) as Step;
}

// Returns the moved state; step 3's focus on an invalid number is the view's.
export function goNext(s: AppState): AppState {
  let next = s;
  if (s.currentStep === 3) next = { ...next, messagesStepSubmitted: true };
  if (stepComplete(next, next.currentStep)) next = { ...next, currentStep: clampStep(next.currentStep + 1) };
  return next;
}

export function goBack(s: AppState): AppState {
  if (s.currentStep === 1) return { ...s, welcomeVisible: true };
  let next = s;
  if (s.currentStep === 5 && s.savedPdfPath !== "") next = clearCreationProgress({ ...next, savedPdfIsPrevious: true });
  return { ...next, currentStep: clampStep(next.currentStep - 1) };
}

export function pillEnabled(s: AppState, step: number): boolean {
  return step < s.currentStep;
}

export function jumpToStep(s: AppState, step: Step, selectionFingerprint: (s: AppState) => string): AppState {
  if (!pillEnabled(s, step)) return s;
  let next = s;
  if (s.currentStep === 5 && currentSelectionDeliveredFor(s, selectionFingerprint)) {
    next = clearCreationProgress({ ...next, savedPdfIsPrevious: true });
  }
  return { ...next, currentStep: step };
}

export function jumpToFix(s: AppState, target: "phone" | "dates" | "types"): AppState {
  if (busy(s)) return s;
  let next = clearCreationProgress({ ...s, noMessagesFound: false, extractionError: "", actionError: "" });
  if (next.savedPdfPath !== "") next = { ...next, savedPdfIsPrevious: true };
  return { ...next, currentStep: target === "types" ? 4 : 3 };
}

export function chooseAnotherBackup(s: AppState): AppState {
  if (busy(s)) return s;
  let next = clearCreationProgress({ ...s, extractionError: "", actionError: "" });
  if (next.savedPdfPath !== "") next = { ...next, savedPdfIsPrevious: true };
  return { ...next, currentStep: 2 };
}

// What "Create another" keeps: the phone type, country, WhatsApp time zone
// and types (step 1 asks for the phone again and choosing one sets them
// afresh), the cleanup warning, the start-up values, the update state, the
// welcome view's visibility (the caller sets it) and any operation still
// running. Everything else starts over as on a fresh start.
const keptByReset = [
  "backupType",
  "contactCountry",
  "whatsappAndroidExportTimeZone",
  "channels",
  "cleanupWarning",
  "serviceEnvironment",
  "defaultBackupDir",
  "updateStatus",
  "availableVersion",
  "installReviewOpen",
  "updateError",
  "welcomeVisible",
  "extractionRunning",
  "pdfRunning",
  "folderChooserOpen",
  "openingPdf",
  "creatingZip",
  "discardingStage",
] as const satisfies readonly (keyof AppState)[];

export function resetWizard(s: AppState): AppState {
  const next: AppState = { ...initialState(), detectionGeneration: s.detectionGeneration + 1 };
  for (const key of keptByReset) (next as Record<string, unknown>)[key] = s[key];
  return next;
}

export function choosePhoneType(s: AppState, type: BackupType): AppState {
  return {
    ...s,
    detectionGeneration: s.detectionGeneration + 1,
    backupEncryption: null,
    backupValidationError: null,
    backupDetectionMessage: "",
    detectedBackups: [],
    backupRoot: "",
    backupDetectionStatus: "idle",
    diagnosticReport: "",
    reportCopyStatus: "",
    backupType: type,
    backupTypeChosen: true,
    messagesStepSubmitted: false,
    currentStep: 1,
    backupPath: "",
    backupSelection: null,
    selectedBackupModifiedAtEpochMs: null,
    extractionError: "",
    actionError: "",
    whatsappAndroidExports: [],
    whatsappAndroidSelfNames: {},
    channels:
      type === "iphone"
        ? iphoneChannels()
        : {
            sms_ios: false,
            sms_android: true,
            whatsapp_ios_direct: false,
            whatsapp_ios_group: false,
            whatsapp_android_export: false,
          },
  };
}

export function setDateRangeMode(s: AppState, mode: DateRangeMode, now: Date = new Date()): AppState {
  switch (mode) {
    case "all":
      return { ...s, dateRangeMode: mode, startDate: "", endDate: "" };
    case "30":
      return { ...s, dateRangeMode: mode, startDate: daysAgo(30, now), endDate: "" };
    case "90":
      return { ...s, dateRangeMode: mode, startDate: daysAgo(90, now), endDate: "" };
    default:
      return { ...s, dateRangeMode: "custom", startDate: "", endDate: "" };
  }
}

// Android source choices.

export function setSmsFile(s: AppState, path: string): AppState {
  return {
    ...s,
    backupPath: path,
    backupSelection: null,
    selectedBackupModifiedAtEpochMs: null,
    channels: { ...s.channels, sms_ios: false, whatsapp_ios_direct: false, whatsapp_ios_group: false, sms_android: true },
    extractionError: "",
    actionError: "",
  };
}

export function addWhatsappExportPaths(s: AppState, paths: string[]): AppState {
  const exports = s.whatsappAndroidExports.slice();
  for (const path of paths) if (!exports.includes(path)) exports.push(path);
  return {
    ...s,
    whatsappAndroidExports: exports,
    channels: {
      ...s.channels,
      sms_ios: false,
      whatsapp_ios_direct: false,
      whatsapp_ios_group: false,
      whatsapp_android_export: true,
      sms_android: s.backupPath !== "" ? s.channels.sms_android : false,
    },
  };
}

export function removeWhatsappExport(s: AppState, path: string): AppState {
  const selfNames = { ...s.whatsappAndroidSelfNames };
  delete selfNames[path];
  const exports = s.whatsappAndroidExports.filter((p) => p !== path);
  return {
    ...s,
    whatsappAndroidSelfNames: selfNames,
    whatsappAndroidExports: exports,
    channels: exports.length === 0 ? { ...s.channels, whatsapp_android_export: false } : s.channels,
  };
}

export function setWhatsappSelfName(s: AppState, path: string, name: string): AppState {
  return { ...s, whatsappAndroidSelfNames: { ...s.whatsappAndroidSelfNames, [path]: name } };
}
