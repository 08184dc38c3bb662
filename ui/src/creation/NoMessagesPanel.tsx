import { ActionButton } from "../components/ActionButton";
import { GetHelpDetails } from "../diagnostics/GetHelpDetails";
import type { AppState } from "../wizard/state";

export type NoMessagesPanelProps = {
  state: AppState;
  busy: boolean;
  onFix: (target: "phone" | "dates" | "types") => void;
  onCopyReport: () => void;
};

export function NoMessagesPanel({ state, busy, onFix, onCopyReport }: NoMessagesPanelProps) {
  return (
    <div data-testid="consumer-no-messages-panel" role="status" className="rounded-2xl border border-paper-200 bg-paper-100 p-5">
      <h3>No messages found for this selection</h3>
      <p className="mt-1">
        Palvatrenook could not find messages matching these choices. This does not mean that no messages exist. Check
        the phone number and country, broaden the dates, or select more message types.
      </p>
      <div className="mt-4 flex flex-wrap gap-3">
        <ActionButton type="button" disabled={busy} onClick={() => onFix("phone")}>
          Check phone number
        </ActionButton>
        <ActionButton type="button" disabled={busy} onClick={() => onFix("dates")}>
          Change dates
        </ActionButton>
        <ActionButton type="button" disabled={busy} onClick={() => onFix("types")}>
          Change message types
        </ActionButton>
      </div>
      <GetHelpDetails diagnosticReport={state.diagnosticReport} reportCopyStatus={state.reportCopyStatus} onCopy={onCopyReport} />
    </div>
  );
}
