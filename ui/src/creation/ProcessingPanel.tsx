import type { CreationPhase } from "../wizard/state";
import { formatElapsed } from "./creationFlows";

const statusText: Partial<Record<CreationPhase, string>> = {
  consumer_preparing: "Preparing to read the messages you selected.",
  consumer_extracting: "Reading your backup or message exports. Larger conversations may take several minutes.",
  consumer_pdf: "Your messages have been read. Palvatrenook is arranging them into a PDF.",
};
const savingText = "Your PDF has been created. Palvatrenook is saving it with any attachments.";

export function ProcessingPanel({ phase, elapsedSeconds }: { phase: CreationPhase; elapsedSeconds: number }) {
  const active = phase === "consumer_pdf" ? 1 : phase === "consumer_saving" ? 2 : 0;
  const steps = [phase === "consumer_preparing" ? "Preparing messages" : "Reading messages", "Creating your PDF", "Saving files"];
  return (
    <div data-testid="consumer-processing-panel" className="rounded-2xl border border-brand-200 bg-brand-50 p-5">
      <div className="flex flex-wrap items-center gap-3">
        <span
          aria-hidden="true"
          className="inline-block h-6 w-6 animate-spin rounded-full border-4 border-brand-200 border-t-brand-500"
        />
        <h3 className="flex-1">Creating your Conversation PDF</h3>
        <span data-testid="consumer-elapsed" className="rounded-full bg-white px-3 py-1 text-sm font-semibold">
          Elapsed: {formatElapsed(elapsedSeconds)}
        </span>
      </div>
      <p role="status" aria-live="polite" className="mt-3">
        {statusText[phase] ?? savingText}
      </p>
      <ol className="mt-4 space-y-2">
        {steps.map((label, index) => {
          const stage = index < active ? "complete" : index === active ? "active" : "pending";
          const mark = stage === "complete" ? "✓" : stage === "active" ? "●" : "○";
          return (
            <li
              key={index}
              data-stage={stage}
              aria-current={stage === "active" ? "step" : undefined}
              className={`flex items-center gap-2 ${stage === "active" ? "font-semibold text-brand-700" : "text-gray-600"}`}
            >
              <span aria-hidden="true" className="w-5 text-center">
                {mark}
              </span>
              {label}
            </li>
          );
        })}
      </ol>
      <p className="mt-4 text-sm text-gray-600">Keep Palvatrenook open. Your message content stays on this computer.</p>
    </div>
  );
}
