import { useEffect, useRef } from "react";
import { reviewDateLabel, reviewTypesLabel } from "../request/extractionRequest";
import { creationRunning } from "../wizard/derived";
import type { AppState, OrderMode } from "../wizard/state";
import type { CreationFlows } from "./creationFlows";
import { FailureCard } from "./FailureCard";
import { NoMessagesPanel } from "./NoMessagesPanel";
import { ProcessingPanel } from "./ProcessingPanel";
import { ReadyPanel } from "./ReadyPanel";

export type WizardActions = {
  jumpToFix: (target: "phone" | "dates" | "types") => void;
  chooseAnotherBackup: () => void;
  resetWizard: () => void;
};

export type PdfStepProps = {
  state: AppState;
  busy: boolean;
  delivered: boolean;
  actions: WizardActions;
  flows: CreationFlows;
  onOrderMode: (mode: OrderMode) => void;
  onCopyReport: () => void;
};

const arrangements: { value: OrderMode; title: string; line: string }[] = [
  {
    value: "by_date",
    title: "By date (recommended)",
    line: "SMS/iMessage and WhatsApp one-to-one messages appear together in chronological order.",
  },
  {
    value: "by_app",
    title: "By messaging app",
    line: "SMS/iMessage and WhatsApp messages appear in separate chronological sections.",
  },
];

function ReviewBox({ state }: { state: AppState }) {
  const types = reviewTypesLabel(state);
  const rows: [string, string][] = [
    ["Contact number", state.contact.trim()],
    ["Date range", reviewDateLabel(state)],
    ["Message types", types === "" ? "None selected" : types],
  ];
  return (
    <div data-testid="pdf-review" className="rounded-2xl border border-paper-200 bg-white p-4">
      <h3 className="text-base">Review your selection</h3>
      <dl className="mt-2 grid gap-2 text-sm md:grid-cols-3">
        {rows.map(([term, value]) => (
          <div key={term}>
            <dt className="text-gray-500">{term}</dt>
            <dd className="break-words font-semibold">{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

// The failure card shows for a failed creation, and for a message alone.
const creationFailed = (state: AppState) =>
  state.creationPhase === "consumer_failed" || state.actionError !== "" || state.extractionError !== "";

function PdfCard(props: PdfStepProps) {
  const { state, busy, actions, flows } = props;
  const failed = creationFailed(state);
  return (
    <div data-testid="consumer-pdf-card" className="space-y-4 rounded-2xl border border-paper-200 bg-white p-5">
      <div>
        <h3>Conversation PDF</h3>
        <p className="mt-1 text-gray-600">
          Your messages are processed on this computer. Choose how to arrange them in the PDF.
        </p>
      </div>
      <fieldset role="radiogroup" aria-labelledby="pv-pdf-arrangement-heading" disabled={busy} className="space-y-3">
        <div id="pv-pdf-arrangement-heading" className="font-semibold">
          How would you like your messages arranged?
        </div>
        <div className="grid gap-3 md:grid-cols-2">
          {arrangements.map((a) => {
            const chosen = state.orderMode === a.value;
            return (
              <label
                key={a.value}
                className={`flex cursor-pointer items-start gap-3 rounded-2xl border p-4 transition ${
                  chosen ? "border-brand-500 bg-brand-50" : "border-paper-200 bg-white"
                }`}
              >
                <input
                  type="radio"
                  name="consumer-pdf-order"
                  value={a.value}
                  className="mt-1"
                  checked={chosen}
                  disabled={busy}
                  onChange={() => props.onOrderMode(a.value)}
                />
                <span>
                  <span className="block font-semibold">{a.title}</span>
                  <span className="mt-1 block text-sm text-gray-600">{a.line}</span>
                </span>
              </label>
            );
          })}
        </div>
        <p className="text-sm text-gray-600">Group chats always appear as separate conversations.</p>
      </fieldset>
      <div className="rounded-xl bg-paper-100 p-4 text-sm">
        <div className="font-semibold">Where your files will be saved</div>
        <p className="mt-1">
          First, choose a folder for the finished PDF. In the folder window, click Open to confirm the location; you
          aren&apos;t opening a document. Palvatrenook will then create a Palvatrenook folder containing your PDF and
          attachments.
        </p>
        {state.folderChooserOpen ? (
          <p role="status" className="mt-2 font-semibold text-brand-700">
            Choose a folder in the open window to continue.
          </p>
        ) : null}
      </div>
      {state.noMessagesFound ? (
        <NoMessagesPanel state={state} busy={busy} onFix={actions.jumpToFix} onCopyReport={props.onCopyReport} />
      ) : failed ? (
        <FailureCard
          state={state}
          busy={busy}
          onTryAgain={flows.startConversationPdf}
          onChooseAnotherBackup={actions.chooseAnotherBackup}
          onCopyReport={props.onCopyReport}
        />
      ) : null}
    </div>
  );
}

// Step 5: the review, the PDF arrangement, and the panels of a creation while
// it runs and after it ends.
export function PdfStep(props: PdfStepProps) {
  const { state, busy, delivered, flows } = props;
  const running = creationRunning(state);
  const ready = delivered && !state.savedPdfIsPrevious;
  const answer = ready
    ? "consumer-ready-panel"
    : running
      ? "consumer-processing-panel"
      : state.noMessagesFound
        ? "consumer-no-messages-panel"
        : creationFailed(state)
          ? "consumer-failure-card"
          : null;

  // The panel that answers a creation may appear below the fold (the
  // no-messages panel and the failure card sit at the end of the card): each
  // time another one appears it is scrolled smoothly into view, the least way
  // that shows it (its top first when it is taller than the window). Entering
  // the step is left to the step change, which scrolls to the top.
  const sectionRef = useRef<HTMLElement>(null);
  const shownAnswer = useRef(answer);
  useEffect(() => {
    if (answer === shownAnswer.current) return;
    shownAnswer.current = answer;
    if (answer === null) return;
    sectionRef.current
      ?.querySelector(`[data-testid="${answer}"]`)
      ?.scrollIntoView({ behavior: "smooth", block: "nearest" });
  }, [answer]);

  return (
    <section ref={sectionRef} data-testid="pdf-step" className="space-y-5">
      <div>
        <h2>{running ? "Creating your Conversation PDF" : "Create your Conversation PDF"}</h2>
        <p className="mt-1 text-gray-600">
          {running
            ? "Palvatrenook is working on your selected messages."
            : "Check the selection below, then create and save your finished PDF."}
        </p>
      </div>
      {running ? null : <ReviewBox state={state} />}
      {ready ? (
        <ReadyPanel state={state} busy={busy} flows={flows} />
      ) : running ? (
        <ProcessingPanel phase={state.creationPhase} elapsedSeconds={state.elapsedSeconds} />
      ) : (
        <PdfCard {...props} />
      )}
    </section>
  );
}
