// The notice of step 3 that compares the chosen dates with the selected iPhone
// backup's day: the step is complete only once it is gone or acknowledged.
import { MONTH_NAMES, todayIsoDay } from "../rules/days";
import { selectedBackupDate, selectedBackupDay } from "./derived";
import type { AppState } from "./state";

export type BackupDateWarning = { title: string; body: string; dateLabel: string };

export function backupDateLabel(date: Date): string {
  return `${MONTH_NAMES[date.getMonth()]} ${date.getDate()}, ${date.getFullYear()}`;
}

export function backupDateWarning(s: AppState, now: Date = new Date()): BackupDateWarning | null {
  if (s.backupType !== "iphone" || s.backupPath === "" || s.dateRangeMode === "all") return null;
  const date = selectedBackupDate(s);
  const b = selectedBackupDay(s);
  if (!date || !b) return null;
  const today = todayIsoDay(now);
  const start = s.startDate;
  const end = s.dateRangeMode === "custom" ? s.endDate || s.startDate : today;
  const dateLabel = backupDateLabel(date);
  if (start !== "" && start > b) {
    return {
      title: "This backup may not contain messages from these dates",
      body: "Your selected dates start after this backup was created, so it may not contain any messages from this period.",
      dateLabel,
    };
  }
  if (end !== "" && end > b) {
    return {
      title: "This backup does not cover the full date range",
      body: "Messages after this backup was created will not be included.",
      dateLabel,
    };
  }
  return null;
}
