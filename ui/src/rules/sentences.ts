// Sentences shown in more than one view.

// The maker's real support mailbox is a release setting; until one exists the
// address sits under the reserved ".invalid" domain like the other maker hosts.
export const supportEmailAddress = "support@palvatrenook.invalid";

export const localProcessingText = "Your messages stay on your computer and are never uploaded.";

export const productMetricsText =
  "Palvatrenook may send minimal non-content product-use metadata to measure whether core product actions succeed. Message content and attachments are not sent for this measurement.";

export const cleanupFailureText =
  "Palvatrenook could not fully remove temporary extracted message data. Your saved files have not been changed. Close Palvatrenook and contact support.";

export const backupLocationHelpText =
  "Palvatrenook could not open your usual iPhone backup location. Choose backup folder, select the folder named Backup inside MobileSync, and click Open. If several backups appear, choose the right one from the list. Do not select a long-named folder.";
