import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { AttemptRecorder } from "../diagnostics/attempt";
import { selectionFingerprint } from "../creation/selectionFingerprint";
import { StepHelp } from "../help/StepHelp";
import {
  detectBackups,
  getServiceEnvironment,
  type DialogFilter,
  joinPath,
  nowMs,
  openDialog,
  resolveDirectory,
  writeClipboardText,
} from "../host/client";
import {
  applyDetectionResult,
  backupChooserStart,
  detectionFailed,
  selectBackup,
  type SelectionMode,
} from "../source/iosBackups";
import { AndroidSourceStep } from "../steps/AndroidSourceStep";
import { IosSourceStep } from "../steps/IosSourceStep";
import { MessagesStep } from "../steps/MessagesStep";
import { PhoneStep } from "../steps/PhoneStep";
import { TypesStep } from "../steps/TypesStep";
import { CreationFlows } from "../creation/creationFlows";
import { PdfStep } from "../creation/PdfStep";
import { PreviousPdfBlock } from "../creation/PreviousPdfBlock";
import { useElapsedClock } from "../creation/useElapsedClock";
import { WelcomeView } from "../views/WelcomeView";
import { WizardFrame } from "./WizardFrame";
import { UpdateFlow } from "../updates/updateFlow";
import { busy as isBusy, contactValid, sourceStepComplete, typesStepComplete } from "../wizard/derived";
import {
  addWhatsappExportPaths,
  chooseAnotherBackup,
  choosePhoneType,
  clearCreationProgress,
  goBack,
  goNext,
  jumpToFix,
  jumpToStep,
  removeWhatsappExport,
  resetWizard,
  setDateRangeMode,
  setSmsFile,
  setWhatsappSelfName,
} from "../wizard/navigation";
import { completedSteps, currentSelectionDeliveredFor, messagesStepComplete, stepComplete } from "../wizard/stepRules";
import {
  initialState,
  type AppState,
  type ChannelSelection,
  type DateRangeMode,
  type FocusTarget,
  type IosBackupInfo,
  type ServiceEnvironmentInfo,
  type Step,
} from "../wizard/state";

type Updater = (s: AppState) => AppState;

// The file choosers of the Android source step. A failed dialog changes
// nothing, like a cancelled one.
async function chooseFiles(multiple: boolean, filter: DialogFilter): Promise<unknown> {
  try {
    return await openDialog({ directory: false, multiple, filters: [filter] });
  } catch {
    return null;
  }
}

export function RootView() {
  const [state, setState] = useState<AppState>(initialState);
  // The latest state, readable at once by flows that await host replies.
  const stateRef = useRef(state);
  const apply = useCallback((change: Updater | Partial<AppState>) => {
    const next = typeof change === "function" ? change(stateRef.current) : { ...stateRef.current, ...change };
    stateRef.current = next;
    setState(next);
  }, []);

  // Held outside the rendered state so setting it and changing the step land
  // in the same drawing.
  const focusTarget = useRef<FocusTarget>(null);
  const phoneInputRef = useRef<HTMLInputElement | null>(null);
  const dateModeRefs = useRef<Partial<Record<DateRangeMode, HTMLButtonElement | null>>>({});
  const typesRef = useRef<HTMLDivElement | null>(null);

  const attempt = useMemo(
    () =>
      new AttemptRecorder({
        setCreationPhase: (phase) => apply({ creationPhase: phase as AppState["creationPhase"] }),
        setDiagnosticReport: (report) => apply({ diagnosticReport: report, reportCopyStatus: "" }),
      }),
    [apply],
  );

  const flows = useMemo(() => new CreationFlows({ get: () => stateRef.current, apply, attempt }), [apply, attempt]);
  const updates = useMemo(
    () => new UpdateFlow({ get: () => stateRef.current, apply, protectedWorkflowActive: () => flows.protectedWorkflowActive }),
    [apply, flows],
  );
  useElapsedClock(state.creationPhase, state.creationStartedAt, apply);

  const busy = isBusy(state);

  // Start-up requests, each independent of the other.
  useEffect(() => {
    getServiceEnvironment()
      .then((info) => apply({ serviceEnvironment: info as ServiceEnvironmentInfo }))
      .catch(() => apply({ serviceEnvironment: null }));
    resolveDirectory("home")
      .then((home) => joinPath(home, "Library", "Application Support", "MobileSync", "Backup"))
      .then((dir) => apply({ defaultBackupDir: typeof dir === "string" ? dir : null }))
      .catch(() => apply({ defaultBackupDir: null }));
  }, [apply]);

  // A changed selection needs a fresh acknowledgement of the backup date.
  useEffect(() => {
    if (stateRef.current.backupDateAcknowledged) apply({ backupDateAcknowledged: false });
  }, [apply, state.backupType, state.backupPath, state.backupSelection, state.dateRangeMode, state.startDate, state.endDate]);

  // Editing the selection removes the no-messages panel and its progress.
  useEffect(() => {
    apply((s) => {
      if (!s.noMessagesFound) return s;
      return { ...clearCreationProgress(s), noMessagesFound: false };
    });
  }, [
    apply,
    state.backupType,
    state.backupPath,
    state.selectedBackupModifiedAtEpochMs,
    state.contact,
    state.contactCountry,
    state.dateRangeMode,
    state.startDate,
    state.endDate,
    state.channels,
    state.whatsappAndroidExports,
    state.whatsappAndroidSelfNames,
    state.whatsappAndroidExportTimeZone,
  ]);

  // Backup detection: every entry into step 2 with an iPhone detects afresh,
  // and any move voids a detection still outstanding. Each detection runs
  // under a generation of its own; a reply for an older one is dropped.
  const runDetection = useCallback(
    async (mode: SelectionMode, folder: string | undefined, fresh: boolean, fields: Partial<AppState> = {}) => {
      const generation = stateRef.current.detectionGeneration + 1;
      const started = nowMs();
      apply({
        detectionGeneration: generation,
        backupDetectionStatus: "checking",
        backupDetectionMessage: "",
        backupValidationError: null,
        diagnosticReport: "",
        reportCopyStatus: "",
        ...fields,
      });
      try {
        const reply = await detectBackups(folder);
        if (stateRef.current.detectionGeneration !== generation) return;
        apply((cur) => applyDetectionResult(cur, reply, fresh, mode, nowMs() - started, folder));
      } catch {
        if (stateRef.current.detectionGeneration !== generation) return;
        apply((cur) => detectionFailed(cur, mode, nowMs() - started));
      }
    },
    [apply],
  );

  const checkForBackups = useCallback(async () => {
    const s = stateRef.current;
    if (s.backupType !== "iphone") return;
    const mode = s.backupSelection ?? "detected";
    await runDetection(mode, mode === "manual" ? s.backupRoot : undefined, false);
  }, [runDetection]);

  useEffect(() => {
    apply((s) => ({ ...s, detectionGeneration: s.detectionGeneration + 1 }));
    const s = stateRef.current;
    if (!s.welcomeVisible && s.currentStep === 2 && s.backupType === "iphone") void checkForBackups();
  }, [apply, checkForBackups, state.welcomeVisible, state.currentStep, state.backupType]);

  const chooseBackupFolder = useCallback(async () => {
    const s = stateRef.current;
    if (s.backupType !== "iphone" || isBusy(s)) return;
    const before = s.detectionGeneration;
    const defaultPath = backupChooserStart(s.defaultBackupDir);
    let chosen: unknown;
    try {
      chosen = await openDialog({
        title: "Choose the folder called Backup inside MobileSync",
        ...(defaultPath !== undefined ? { defaultPath } : {}),
        directory: true,
        multiple: false,
      });
    } catch {
      return;
    }
    if (typeof chosen !== "string" || stateRef.current.detectionGeneration !== before) return;
    await runDetection("manual", chosen, true, { backupSelection: "manual", backupRoot: chosen });
  }, [runDetection]);

  const chooseSmsFile = useCallback(async () => {
    if (isBusy(stateRef.current)) return;
    const chosen = await chooseFiles(false, { name: "SMS Backup & Restore XML", extensions: ["xml"] });
    if (typeof chosen === "string") apply((s) => setSmsFile(s, chosen));
  }, [apply]);

  const chooseSource = useCallback(() => {
    if (stateRef.current.backupType === "iphone") return chooseBackupFolder();
    return chooseSmsFile();
  }, [chooseBackupFolder, chooseSmsFile]);

  const addWhatsappExports = useCallback(async () => {
    if (isBusy(stateRef.current)) return;
    const chosen = await chooseFiles(true, { name: "WhatsApp export", extensions: ["txt", "zip"] });
    const paths = Array.isArray(chosen)
      ? chosen.filter((p): p is string => typeof p === "string")
      : typeof chosen === "string"
        ? [chosen]
        : [];
    if (paths.length) apply((s) => addWhatsappExportPaths(s, paths));
  }, [apply]);

  const copyDiagnosticReport = useCallback(async () => {
    const report = stateRef.current.diagnosticReport;
    if (report === "") return;
    const result = await writeClipboardText(report);
    apply({ reportCopyStatus: result });
  }, [apply]);

  // Focus and scroll after each change of step.
  const firstStepRender = useRef(true);
  useLayoutEffect(() => {
    if (firstStepRender.current) {
      firstStepRender.current = false;
      return;
    }
    window.scrollTo({ top: 0, behavior: "instant" as ScrollBehavior });
    const target = focusTarget.current;
    if (state.currentStep === 3 && target === "phone") {
      focusTarget.current = null;
      phoneInputRef.current?.focus();
    } else if (state.currentStep === 3 && target === "dates") {
      focusTarget.current = null;
      const pressed = dateModeRefs.current[stateRef.current.dateRangeMode];
      pressed?.focus();
      pressed?.scrollIntoView({ behavior: "smooth", block: "center" });
    } else if (state.currentStep === 4 && target === "types") {
      focusTarget.current = null;
      const box = typesRef.current?.querySelector<HTMLInputElement>("input[type=checkbox]:not(:disabled)");
      box?.focus();
    }
  }, [state.currentStep]);

  const onNext = () => {
    const s = stateRef.current;
    if (isBusy(s)) return;
    if (s.currentStep === 3 && !contactValid(s)) {
      apply({ messagesStepSubmitted: true });
      phoneInputRef.current?.focus();
      return;
    }
    apply(goNext);
  };

  // Offered to the creation flow and the result panels.
  const wizardActions = {
    jumpToFix: (target: "phone" | "dates" | "types") => {
      if (isBusy(stateRef.current)) return;
      focusTarget.current = target;
      apply((s) => jumpToFix(s, target));
    },
    chooseAnotherBackup: () => apply(chooseAnotherBackup),
    resetWizard: () => apply(resetWizard),
  };

  const delivered = currentSelectionDeliveredFor(state, selectionFingerprint);
  const welcome = state.welcomeVisible;
  const stepHelp = <StepHelp welcome={welcome} step={welcome ? 1 : state.currentStep} backupType={state.backupType} />;

  if (welcome) {
    return (
      <WelcomeView
        busy={busy}
        serviceEnvironment={state.serviceEnvironment}
        backupType={state.backupType}
        stepHelp={stepHelp}
        onStart={() => apply({ welcomeVisible: false })}
        updates={{ state, flow: updates }}
      />
    );
  }

  let content: ReactNode = null;
  switch (state.currentStep) {
    case 1:
      content = <PhoneStep state={state} busy={busy} onChoose={(type) => apply((s) => choosePhoneType(s, type))} />;
      break;
    case 2:
      content =
        state.backupType === "iphone" ? (
          <IosSourceStep
            state={state}
            busy={busy}
            onCheckAgain={() => void checkForBackups()}
            onChooseFolder={() => void chooseSource()}
            onSelect={(backup: IosBackupInfo) =>
              apply((s) => selectBackup(s, backup, s.backupSelection === "manual" ? "manual" : "detected"))
            }
            onCopyReport={() => void copyDiagnosticReport()}
          />
        ) : (
          <AndroidSourceStep
            state={state}
            busy={busy}
            onChooseSms={() => void chooseSource()}
            onAddWhatsapp={() => void addWhatsappExports()}
            onRemoveWhatsapp={(path) => apply((s) => removeWhatsappExport(s, path))}
            onSelfName={(path, name) => apply((s) => setWhatsappSelfName(s, path, name))}
            onTimeZone={(zone) => apply({ whatsappAndroidExportTimeZone: zone })}
          />
        );
      break;
    case 3:
      content = (
        <MessagesStep
          state={state}
          busy={busy}
          phoneInputRef={phoneInputRef}
          dateModeRefs={dateModeRefs}
          onContact={(text) => apply({ contact: text })}
          onCountry={(code) => apply({ contactCountry: code })}
          onDateMode={(mode) => apply((s) => setDateRangeMode(s, mode))}
          onDates={(startDate, endDate) => apply({ startDate, endDate })}
          onAcknowledge={(checked) => apply({ backupDateAcknowledged: checked })}
          onChooseAnotherBackup={() => {
            if (!isBusy(stateRef.current)) apply({ currentStep: 2 });
          }}
        />
      );
      break;
    case 4:
      content = (
        <TypesStep
          state={state}
          busy={busy}
          typesRef={typesRef}
          onChannel={(key: keyof ChannelSelection, value) => apply((s) => ({ ...s, channels: { ...s.channels, [key]: value } }))}
        />
      );
      break;
    default:
      content = (
        <PdfStep
          state={state}
          busy={busy}
          delivered={delivered}
          actions={wizardActions}
          flows={flows}
          onOrderMode={(mode) => {
            if (!isBusy(stateRef.current)) apply({ orderMode: mode });
          }}
          onCopyReport={() => void copyDiagnosticReport()}
        />
      );
  }

  const showCreateButton = !delivered || state.savedPdfIsPrevious;
  const createEnabled = !busy && sourceStepComplete(state) && messagesStepComplete(state) && typesStepComplete(state);
  const cleanupWarningShown =
    state.cleanupWarning !== "" && (state.currentStep !== 5 || !delivered || state.savedPdfIsPrevious);

  return (
    <WizardFrame
      state={state}
      busy={busy}
      completedSteps={completedSteps(state)}
      currentStepReady={stepComplete(state, state.currentStep)}
      createEnabled={createEnabled}
      showCreateButton={showCreateButton}
      stepHelp={stepHelp}
      cleanupWarningShown={cleanupWarningShown}
      onPill={(step: Step) => apply((s) => jumpToStep(s, step, selectionFingerprint))}
      onBack={() => {
        if (!isBusy(stateRef.current)) apply(goBack);
      }}
      onNext={onNext}
      previousPdfBlock={
        state.currentStep === 5 && state.savedPdfPath !== "" && state.savedPdfIsPrevious ? (
          <PreviousPdfBlock state={state} busy={busy} flows={flows} />
        ) : undefined
      }
      onCreate={flows.startConversationPdf}
    >
      {content}
    </WizardFrame>
  );
}

