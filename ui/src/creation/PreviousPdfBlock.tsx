import { ActionButton } from "../components/ActionButton";
import { fileNameOf } from "../source/iosBackups";
import type { AppState } from "../wizard/state";
import type { CreationFlows } from "./creationFlows";

// Keeps an earlier export reachable while the panel above shows another selection.
export function PreviousPdfBlock({ state, busy, flows }: { state: AppState; busy: boolean; flows: CreationFlows }) {
  return (
    <details data-testid="previous-pdf-details" className="rounded-2xl border border-paper-200 bg-white p-4 text-sm">
      <summary className="cursor-pointer font-semibold">Previous PDF (already saved)</summary>
      <p className="mt-2">
        This is your earlier export, not the PDF for the selection above. It remains saved on your computer.
      </p>
      <p className="mt-2 break-words font-semibold [overflow-wrap:anywhere]">{fileNameOf(state.savedPdfPath)}</p>
      <div className="mt-3 flex flex-wrap gap-3">
        <ActionButton variant="ghost" type="button" disabled={busy} onClick={() => void flows.openSavedPdf()}>
          Open previous PDF
        </ActionButton>
        <ActionButton variant="ghost" type="button" disabled={busy} onClick={() => void flows.showSavedPdfInFolder()}>
          Show previous in folder
        </ActionButton>
      </div>
    </details>
  );
}
