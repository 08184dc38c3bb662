import { describe, expect, it } from "vitest";
import { selectionFingerprint } from "../creation/selectionFingerprint";
import { busy, sourceStepComplete, typesStepComplete } from "./derived";
import {
  addWhatsappExportPaths,
  chooseAnotherBackup,
  choosePhoneType,
  goBack,
  goNext,
  jumpToFix,
  jumpToStep,
  removeWhatsappExport,
  resetWizard,
  setDateRangeMode,
  setSmsFile,
} from "./navigation";
import { completedSteps } from "./stepRules";
import { initialState, type AppState } from "./state";

const s0 = (over: Partial<AppState> = {}): AppState => ({ ...initialState(), welcomeVisible: false, ...over });
const readyIphone = (over: Partial<AppState> = {}): AppState =>
  s0({
    backupTypeChosen: true,
    backupPath: "/b/1",
    backupEncryption: "unencrypted",
    backupDetectionStatus: "found",
    selectedBackupModifiedAtEpochMs: Date.now() + 86_400_000,
    contact: "+1 202 555 0147",
    ...over,
  });

describe("busy", () => {
  it.each(["extractionRunning", "pdfRunning", "folderChooserOpen", "openingPdf", "creatingZip", "discardingStage"])(
    "%s makes the view busy",
    (flag) => {
      expect(busy(s0({ [flag]: true } as Partial<AppState>))).toBe(true);
    },
  );
  it("an installing update makes it busy", () => {
    expect(busy(s0({ updateStatus: "installing" }))).toBe(true);
    expect(busy(s0())).toBe(false);
  });
});

describe("step completeness", () => {
  it.each([
    ["a fresh start", s0(), 0],
    ["a phone chosen", s0({ backupTypeChosen: true }), 1],
    ["a backup selected", readyIphone({ contact: "" }), 2],
    ["all complete", readyIphone(), 4],
    ["types missing", readyIphone({ channels: { ...readyIphone().channels, sms_ios: false, whatsapp_ios_direct: false, whatsapp_ios_group: false } }), 3],
    ["an encrypted backup after extraction", readyIphone({ backupEncryption: "encrypted" }), 1],
  ])("%s counts %i completed steps", (_name, state, count) => {
    expect(completedSteps(state)).toBe(count);
  });

  it("a backup being checked is not complete", () => {
    expect(sourceStepComplete(readyIphone({ backupDetectionStatus: "checking" }))).toBe(false);
  });

  it.each([
    ["an SMS file alone, whatever the zone", { backupPath: "/sms.xml", whatsappAndroidExportTimeZone: "nonsense" }, true],
    ["exports with a valid zone", { whatsappAndroidExports: ["/a.txt"], whatsappAndroidExportTimeZone: "UTC" }, true],
    ["exports with an unknown zone", { whatsappAndroidExports: ["/a.txt"], whatsappAndroidExportTimeZone: "Mars/Base" }, false],
    ["nothing added", {}, false],
  ])("Android source: %s", (_name, over, complete) => {
    expect(sourceStepComplete(s0({ backupType: "android", ...over }))).toBe(complete);
  });

  it.each([
    ["SMS ticked without a file", { sms_android: true }, {}, false],
    ["SMS ticked with a file", { sms_android: true }, { backupPath: "/s.xml" }, true],
    ["WhatsApp ticked without exports", { whatsapp_android_export: true }, {}, false],
    ["WhatsApp ticked with a bad zone", { whatsapp_android_export: true }, { whatsappAndroidExports: ["/a"], whatsappAndroidExportTimeZone: "x" }, false],
  ])("Android types: %s", (_name, channels, over, complete) => {
    const none = { sms_ios: false, sms_android: false, whatsapp_ios_direct: false, whatsapp_ios_group: false, whatsapp_android_export: false };
    expect(typesStepComplete(s0({ backupType: "android", channels: { ...none, ...channels }, ...over }))).toBe(complete);
  });
});

describe("moving between steps", () => {
  it("Next moves only from a complete step, and step 3 marks itself submitted", () => {
    expect(goNext(s0()).currentStep).toBe(1);
    expect(goNext(s0({ backupTypeChosen: true })).currentStep).toBe(2);
    const three = goNext(readyIphone({ currentStep: 3, dateRangeMode: "custom", startDate: "2026-01-01" }));
    expect([three.currentStep, three.messagesStepSubmitted]).toEqual([3, true]);
    expect(goNext(readyIphone({ currentStep: 3 })).currentStep).toBe(4);
    expect(goNext(readyIphone({ currentStep: 5 })).currentStep).toBe(5);
  });

  it("Back from step 1 shows the welcome view and keeps the selection", () => {
    const back = goBack(s0({ backupTypeChosen: true, backupType: "android" }));
    expect([back.welcomeVisible, back.currentStep, back.backupType, back.backupTypeChosen]).toEqual([true, 1, "android", true]);
  });

  it("Back from step 5 turns a saved PDF into a previous one", () => {
    const back = goBack(s0({ currentStep: 5, savedPdfPath: "/out/x.pdf", creationPhase: "consumer_complete", elapsedSeconds: 9 }));
    expect([back.currentStep, back.savedPdfIsPrevious, back.creationPhase, back.elapsedSeconds]).toEqual([4, true, "idle", 0]);
  });

  it("a pill moves only to an earlier step, and from step 5 marks a delivered PDF as previous", () => {
    const four = readyIphone({ currentStep: 4 });
    expect(jumpToStep(four, 5, selectionFingerprint).currentStep).toBe(4);
    expect(jumpToStep(four, 2, selectionFingerprint).currentStep).toBe(2);
    const delivered = readyIphone({ currentStep: 5, savedPdfPath: "/x.pdf" });
    const held = { ...delivered, stageFingerprint: selectionFingerprint(delivered) };
    expect(jumpToStep(held, 3, selectionFingerprint).savedPdfIsPrevious).toBe(true);
    expect(jumpToStep(delivered, 3, selectionFingerprint).savedPdfIsPrevious).toBe(false);
  });

  it("jumps to fix a selection clear the failure and are ignored while busy", () => {
    const failed = readyIphone({ currentStep: 5, noMessagesFound: true, extractionError: "x", creationPhase: "consumer_failed" });
    const dates = jumpToFix(failed, "dates");
    expect([dates.currentStep, dates.noMessagesFound, dates.extractionError, dates.creationPhase]).toEqual([3, false, "", "idle"]);
    expect(jumpToFix(failed, "types").currentStep).toBe(4);
    expect(jumpToFix({ ...failed, pdfRunning: true }, "phone").currentStep).toBe(5);
    expect(chooseAnotherBackup(failed).currentStep).toBe(2);
  });
});

describe("resets", () => {
  it("resetWizard keeps the country, zone, phone type and channels but asks for the phone again", () => {
    const before = readyIphone({ contactCountry: "AU", whatsappAndroidExportTimeZone: "Europe/Paris", currentStep: 5, detectionGeneration: 4 });
    const after = resetWizard(before);
    expect(after).toMatchObject({
      currentStep: 1,
      backupTypeChosen: false,
      backupType: "iphone",
      contactCountry: "AU",
      whatsappAndroidExportTimeZone: "Europe/Paris",
      contact: "",
      backupPath: "",
      detectionGeneration: 5,
      channels: before.channels,
    });
  });

  it("resetWizard keeps the cleanup warning, the start-up values and the update state, and clears the result", () => {
    const kept = {
      cleanupWarning: "not removed",
      serviceEnvironment: { environment: "staging", is_staging: true, label: "STAGING DEMO" },
      defaultBackupDir: "/home/pat/Backup",
      updateStatus: "available",
      availableVersion: "1.0.7",
      welcomeVisible: false,
    };
    const after = resetWizard(
      readyIphone({ ...kept, savedPdfPath: "/out/x.pdf", stageBundleDir: "/stage", diagnosticReport: "r", creationPhase: "consumer_complete" }),
    );
    expect(after).toMatchObject({ ...kept, savedPdfPath: "", stageBundleDir: "", diagnosticReport: "", creationPhase: "idle" });
  });

  it("choosing Android drops the iPhone backup and leaves SMS as the only type", () => {
    const after = choosePhoneType(readyIphone({ currentStep: 1, backupDateAcknowledged: true }), "android");
    expect(after.backupPath).toBe("");
    expect(after.channels).toEqual({ sms_ios: false, sms_android: true, whatsapp_ios_direct: false, whatsapp_ios_group: false, whatsapp_android_export: false });
    expect(after.contact).toBe("+1 202 555 0147");
  });

  it("the date modes fill their start day", () => {
    const now = new Date(2024, 2, 1, 12);
    expect(setDateRangeMode(s0(), "30", now)).toMatchObject({ startDate: "2024-01-31", endDate: "" });
    expect(setDateRangeMode(s0({ dateRangeMode: "custom", startDate: "2024-01-01", endDate: "2024-01-02" }), "custom", now)).toMatchObject({ startDate: "", endDate: "" });
  });
});

describe("Android sources", () => {
  it("exports are added once each, in order, and switch the types", () => {
    let s = choosePhoneType(s0(), "android");
    s = addWhatsappExportPaths(s, ["/a", "/b"]);
    s = addWhatsappExportPaths(s, ["/b", "/c", "/a"]);
    expect(s.whatsappAndroidExports).toEqual(["/a", "/b", "/c"]);
    expect([s.channels.whatsapp_android_export, s.channels.sms_android]).toEqual([true, false]);
    s = setSmsFile(s, "/sms.xml");
    expect(s.channels.sms_android).toBe(true);
    s = { ...s, whatsappAndroidSelfNames: { "/a": "Pat" } };
    s = removeWhatsappExport(removeWhatsappExport(removeWhatsappExport(s, "/a"), "/b"), "/c");
    expect([s.whatsappAndroidExports, s.whatsappAndroidSelfNames, s.channels.whatsapp_android_export, s.backupPath]).toEqual([[], {}, false, "/sms.xml"]);
  });
});
