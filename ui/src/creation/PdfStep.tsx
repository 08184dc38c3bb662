import type { AttemptRecorder } from "../diagnostics/attempt";
import type { AppState } from "../wizard/state";

export type WizardActions = {
  jumpToFix: (target: "phone" | "dates" | "types") => void;
  chooseAnotherBackup: () => void;
  resetWizard: () => void;
};

// Step 5: the review, the PDF arrangement, the processing, failure and result
// panels. They are built with the creation flow; the wizard frame already
// draws the step's action bar.
export function PdfStep(_props: { state: AppState; busy: boolean; actions: WizardActions; attempt: AttemptRecorder }) {
  return <section data-testid="pdf-step" />;
}
