// Sentences shown in more than one view.

// The maker's real support mailbox is a release setting; until one exists the
// address sits under the reserved ".invalid" domain like the other maker hosts.
export const supportEmailAddress = "support@palvatrenook.invalid";

export const localProcessingText = "Your messages stay on your computer and are never uploaded.";

export const productMetricsText =
  "Palvatrenook may send minimal non-content product-use metadata to measure whether core product actions succeed. Message content and attachments are not sent for this measurement.";
