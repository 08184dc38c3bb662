import {
  backupDateUnknown,
  busy,
  contactValid,
  dateRangeValid,
  sourceStepComplete,
  typesStepComplete,
} from "./derived";
import { backupDateWarning } from "./backupDateWarning";
import type { AppState } from "./state";

export { busy };

export function backupDateAccepted(s: AppState, now: Date = new Date()): boolean {
  return s.backupDateAcknowledged || (!backupDateUnknown(s) && backupDateWarning(s, now) === null);
}

export function messagesStepComplete(s: AppState, now: Date = new Date()): boolean {
  return contactValid(s) && dateRangeValid(s) && backupDateAccepted(s, now);
}

export function stepComplete(s: AppState, step: number): boolean {
  switch (step) {
    case 1:
      return s.backupTypeChosen;
    case 2:
      return sourceStepComplete(s);
    case 3:
      return messagesStepComplete(s);
    case 4:
      return typesStepComplete(s);
    default:
      return false;
  }
}

export function completedSteps(s: AppState): number {
  if (!s.backupTypeChosen) return 0;
  let count = 1;
  if (!sourceStepComplete(s)) return count;
  count += 1;
  if (!messagesStepComplete(s)) return count;
  count += 1;
  if (typesStepComplete(s)) count += 1;
  return count;
}

export function currentSelectionDeliveredFor(s: AppState, selectionFingerprint: (s: AppState) => string): boolean {
  return s.savedPdfPath !== "" && s.stageFingerprint === selectionFingerprint(s);
}
