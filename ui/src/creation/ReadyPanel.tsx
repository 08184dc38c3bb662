import { ActionButton } from "../components/ActionButton";
import { fileNameOf } from "../source/iosBackups";
import type { AppState } from "../wizard/state";
import type { CreationFlows } from "./creationFlows";

function ShareZipBlock({ state, busy, flows }: { state: AppState; busy: boolean; flows: CreationFlows }) {
  return (
    <div data-testid="consumer-share-zip" className="mt-5 border-t border-paper-200 pt-4">
      {state.shareZipPath !== "" ? (
        <div role="status">
          <div className="font-semibold">ZIP ready for sharing</div>
          <p className="mt-1">{fileNameOf(state.shareZipPath)} was saved next to your saved PDF folder.</p>
        </div>
      ) : state.pdfOpened ? (
        <div>
          <p>
            After reviewing the PDF, you can create an ordinary ZIP containing this saved PDF and its attachments folder
            for sharing.
          </p>
          <ActionButton variant="ghost" type="button" className="mt-3" disabled={busy} onClick={flows.startShareZip}>
            {state.creatingZip ? "Creating ZIP..." : "Create ZIP for sharing"}
          </ActionButton>
        </div>
      ) : (
        <p>
          Open the saved PDF to review it. You can then create an optional ZIP containing the PDF and its attachments
          for sharing.
        </p>
      )}
      {state.shareZipError !== "" ? (
        <p role="alert" className="mt-3 text-sm text-red-700">
          {state.shareZipError}
        </p>
      ) : null}
    </div>
  );
}

export function ReadyPanel({ state, busy, flows }: { state: AppState; busy: boolean; flows: CreationFlows }) {
  return (
    <div data-testid="consumer-ready-panel" className="rounded-2xl border border-green-200 bg-green-50 p-5">
      <div className="flex items-center gap-3">
        <span
          aria-hidden="true"
          className="flex h-10 w-10 items-center justify-center rounded-full bg-green-600 text-lg font-bold text-white"
        >
          ✓
        </span>
        <h3>Your Conversation PDF is ready</h3>
      </div>
      <div className="mt-4 rounded-xl border border-paper-200 bg-white p-4">
        <div data-testid="consumer-ready-file" className="break-words font-semibold [overflow-wrap:anywhere]">
          {fileNameOf(state.savedPdfPath)}
        </div>
        <p className="mt-1 text-sm">Your Conversation PDF and attachments folder have been saved and are ready to use.</p>
        <p className="mt-1 text-sm text-gray-600">
          Arrangement: {state.orderMode === "by_date" ? "By date" : "By messaging app"}
        </p>
      </div>
      <div className="mt-4 flex flex-wrap gap-3">
        <ActionButton type="button" disabled={busy} onClick={() => void flows.openSavedPdf()}>
          {state.openingPdf ? "Opening PDF..." : "Open PDF"}
        </ActionButton>
        <ActionButton variant="ghost" type="button" disabled={busy} onClick={() => void flows.showSavedPdfInFolder()}>
          Show in folder
        </ActionButton>
        <ActionButton variant="ghost" type="button" disabled={busy} onClick={() => void flows.createAnother()}>
          Create another
        </ActionButton>
      </div>
      {state.cleanupWarning !== "" ? (
        <div role="alert" className="mt-4 rounded-xl border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900">
          {state.cleanupWarning}
        </div>
      ) : null}
      {state.actionError !== "" ? (
        <div data-testid="consumer-ready-action-error" className="mt-4 rounded-xl border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900">
          {state.actionError}
        </div>
      ) : null}
      <ShareZipBlock state={state} busy={busy} flows={flows} />
    </div>
  );
}
