import type { AppState, Step } from "../wizard/state";

export const STEP_LABELS = ["Phone", "Source", "Messages", "Types", "PDF"];

type StepPillsProps = { state: AppState; completedSteps: number; onPill: (step: Step) => void };

export function StepPills({ state, completedSteps, onPill }: StepPillsProps) {
  return (
    <nav aria-label="Conversation PDF progress" className="flex flex-wrap gap-2">
      {STEP_LABELS.map((label, index) => {
        const step = (index + 1) as Step;
        const current = step === state.currentStep;
        const before = step < state.currentStep;
        const done = before && step <= completedSteps;
        const look = current
          ? "border-brand-500 bg-brand-500 text-white"
          : done
            ? "border-paper-200 bg-white text-ink-100"
            : "border-paper-200 bg-white text-gray-400";
        return (
          <button
            key={label}
            type="button"
            className={`rounded-full border px-4 py-1.5 text-sm font-semibold ${look}`}
            disabled={!before}
            aria-current={current ? "step" : undefined}
            onClick={() => onPill(step)}
          >
            {done ? `✓ ${label}` : label}
          </button>
        );
      })}
    </nav>
  );
}
