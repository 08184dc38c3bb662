// Everything the interface knows lives in one record owned by the root view.
// Nothing is persisted: a new window starts here with an empty selection.

export type BackupType = "iphone" | "android";
export type BackupSelection = null | "detected" | "manual";
export type BackupEncryption = null | "unencrypted" | "encrypted" | "unknown";
export type DateRangeMode = "all" | "30" | "90" | "custom";
export type Step = 1 | 2 | 3 | 4 | 5;
export type FocusTarget = null | "phone" | "dates" | "types";
export type OrderMode = "by_date" | "by_app";
export type BackupDetectionStatus = "idle" | "checking" | "found" | "none" | "error";

export type ChannelSelection = {
  sms_ios: boolean;
  sms_android: boolean;
  whatsapp_ios_direct: boolean;
  whatsapp_ios_group: boolean;
  whatsapp_android_export: boolean;
};

export type ServiceEnvironmentInfo = {
  environment: string;
  is_staging: boolean;
  label?: string;
};

export type IosBackupInfo = {
  id: string;
  path: string;
  modified_at_epoch_ms: number | null;
  manifest_exists: boolean;
  encryption_status: "unencrypted" | "encrypted" | "unknown";
  encryption_error_code: string | null;
  encryption_bridge_kind: string | null;
};

export type CreationPhase =
  | "idle"
  | "consumer_preparing"
  | "consumer_extracting"
  | "consumer_pdf"
  | "consumer_saving"
  | "consumer_complete"
  | "consumer_failed";

export type AppState = {
  // selection
  backupType: BackupType;
  backupTypeChosen: boolean;
  backupPath: string;
  backupSelection: BackupSelection;
  backupEncryption: BackupEncryption;
  selectedBackupModifiedAtEpochMs: number | null;
  contact: string;
  contactCountry: string;
  dateRangeMode: DateRangeMode;
  startDate: string;
  endDate: string;
  backupDateAcknowledged: boolean;
  whatsappAndroidExports: string[];
  whatsappAndroidSelfNames: Record<string, string>;
  whatsappAndroidExportTimeZone: string;
  channels: ChannelSelection;
  // navigation
  welcomeVisible: boolean;
  currentStep: Step;
  messagesStepSubmitted: boolean;
  // creation and result
  extractionRunning: boolean;
  pdfRunning: boolean;
  folderChooserOpen: boolean;
  openingPdf: boolean;
  creatingZip: boolean;
  discardingStage: boolean;
  creationPhase: CreationPhase;
  creationStartedAt: number | null;
  elapsedSeconds: number;
  noMessagesFound: boolean;
  extractionError: string;
  actionError: string;
  savedPdfPath: string;
  savedPdfIsPrevious: boolean;
  stageBundleDir: string;
  stageFingerprint: string;
  cleanupWarning: string;
  orderMode: OrderMode;
  shareZipPath: string;
  exportFolder: string;
  shareZipError: string;
  pdfOpened: boolean;
  stageDelivered: boolean;
  diagnosticReport: string;
  reportCopyStatus: string;
  // start-up values
  serviceEnvironment: ServiceEnvironmentInfo | null;
  defaultBackupDir: string | null;
  // updates
  updateStatus: string;
  availableVersion: string | null;
  installReviewOpen: boolean;
  updateError: string;
  // source step (iPhone)
  backupDetectionStatus: BackupDetectionStatus;
  detectedBackups: IosBackupInfo[];
  backupDetectionMessage: string;
  backupRoot: string;
  backupValidationError: string | null;
  detectionGeneration: number;
};

export function pageTimeZone(): string {
  try {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    if (typeof zone === "string" && zone.length > 0) return zone;
  } catch {
    // fall through to UTC
  }
  return "UTC";
}

export function iphoneChannels(): ChannelSelection {
  return {
    sms_ios: true,
    sms_android: false,
    whatsapp_ios_direct: true,
    whatsapp_ios_group: true,
    whatsapp_android_export: false,
  };
}

export function initialState(): AppState {
  return {
    backupType: "iphone",
    backupTypeChosen: false,
    backupPath: "",
    backupSelection: null,
    backupEncryption: null,
    selectedBackupModifiedAtEpochMs: null,
    contact: "",
    contactCountry: "US",
    dateRangeMode: "all",
    startDate: "",
    endDate: "",
    backupDateAcknowledged: false,
    whatsappAndroidExports: [],
    whatsappAndroidSelfNames: {},
    whatsappAndroidExportTimeZone: pageTimeZone(),
    channels: iphoneChannels(),
    welcomeVisible: true,
    currentStep: 1,
    messagesStepSubmitted: false,
    extractionRunning: false,
    pdfRunning: false,
    folderChooserOpen: false,
    openingPdf: false,
    creatingZip: false,
    discardingStage: false,
    creationPhase: "idle",
    creationStartedAt: null,
    elapsedSeconds: 0,
    noMessagesFound: false,
    extractionError: "",
    actionError: "",
    savedPdfPath: "",
    savedPdfIsPrevious: false,
    stageBundleDir: "",
    stageFingerprint: "",
    cleanupWarning: "",
    orderMode: "by_date",
    shareZipPath: "",
    exportFolder: "",
    shareZipError: "",
    pdfOpened: false,
    stageDelivered: false,
    diagnosticReport: "",
    reportCopyStatus: "",
    serviceEnvironment: null,
    defaultBackupDir: null,
    updateStatus: "idle",
    availableVersion: null,
    installReviewOpen: false,
    updateError: "",
    backupDetectionStatus: "idle",
    detectedBackups: [],
    backupDetectionMessage: "",
    backupRoot: "",
    backupValidationError: null,
    detectionGeneration: 0,
  };
}
