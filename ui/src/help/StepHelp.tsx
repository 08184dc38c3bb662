import { useEffect, useState, type KeyboardEvent } from "react";
import { supportEmailAddress } from "../rules/sentences";
import type { BackupType } from "../wizard/state";

export type StepHelpProps = { welcome: boolean; step: number; backupType: BackupType };

export function stepHelpAdvice({ welcome, step, backupType }: StepHelpProps): string {
  if (welcome) {
    return "Select Get started when you are ready. Palvatrenook will guide you through the choices one screen at a time.";
  }
  if (step === 1) return "Choose the phone containing the messages, then select Next.";
  if (step === 2 && backupType === "iphone") {
    return 'If your backup isn\'t listed, select Choose backup folder. Choose the folder called "Backup" inside MobileSync, then click Open. If Palvatrenook finds more than one iPhone backup, select the correct one from the dated list using Use this backup. Next stays disabled until you choose.';
  }
  if (step === 2) {
    return "Choose your SMS backup or WhatsApp export files saved on this computer. You can include either or both.";
  }
  if (step === 3) return "Enter the other person's phone number and select the dates you want to include.";
  if (step === 4) return "Choose which message types to include. You can go back to change your choices.";
  return "Review your current selection, choose how to arrange the messages, then select Create Conversation PDF.";
}

export function StepHelp({ welcome, step, backupType }: StepHelpProps) {
  const [helpOpen, setHelpOpen] = useState(false);

  // Leaving the welcome view or moving to another step closes the panel; a
  // change of phone type alone does not.
  useEffect(() => {
    setHelpOpen(false);
  }, [welcome, step]);

  const onPanelKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === "Escape") setHelpOpen(false);
  };

  return (
    <div className="pv-help-access" data-testid="step-help">
      <button
        type="button"
        className="pv-help-trigger"
        aria-controls="pv-step-help"
        aria-expanded={helpOpen}
        onClick={() => setHelpOpen((open) => !open)}
      >
        Help
      </button>
      {helpOpen ? (
        <aside
          role="region"
          id="pv-step-help"
          aria-label="Help with this step"
          className="pv-help-panel"
          onKeyDown={onPanelKeyDown}
        >
          <div className="font-semibold text-gray-950">Help with this step</div>
          <p className="mt-2 text-sm leading-relaxed text-gray-700">{stepHelpAdvice({ welcome, step, backupType })}</p>
          <p className="mt-3 text-sm leading-relaxed text-gray-700">
            Still stuck? Email{" "}
            <a className="font-semibold text-brand-700 underline" href={`mailto:${supportEmailAddress}`}>
              {supportEmailAddress}
            </a>
            . Please do not send your backup or private messages.
          </p>
          {!welcome && step === 5 ? (
            <p className="mt-3 text-sm leading-relaxed text-gray-700">
              If an error appears while creating your PDF, open <strong>Get help</strong> beneath the error, select{" "}
              <strong>Copy diagnostic report</strong>, and paste the report into your email. Review it first; do not
              attach your messages, phone backup or PDF.
            </p>
          ) : null}
          <button
            type="button"
            className="mt-3 text-sm font-semibold text-brand-700 underline"
            onClick={() => setHelpOpen(false)}
          >
            Close help
          </button>
        </aside>
      ) : null}
    </div>
  );
}
