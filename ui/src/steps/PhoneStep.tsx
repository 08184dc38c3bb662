import type { AppState, BackupType } from "../wizard/state";

type PhoneCardProps = {
  type: BackupType;
  badge: string;
  title: string;
  text: string;
  state: AppState;
  busy: boolean;
  onChoose: (type: BackupType) => void;
};

function PhoneCard({ type, badge, title, text, state, busy, onChoose }: PhoneCardProps) {
  const chosen = state.backupTypeChosen && state.backupType === type;
  return (
    <button
      type="button"
      aria-pressed={chosen}
      disabled={busy}
      onClick={() => onChoose(type)}
      className={`relative flex min-h-[170px] flex-col items-start justify-between rounded-2xl border-2 p-5 text-left transition ${
        chosen ? "border-brand-500 bg-brand-50 shadow-md" : "border-paper-200 bg-white hover:border-brand-300"
      }`}
    >
      <span
        className={`rounded-full px-3 py-1 text-xs font-bold tracking-wider ${
          chosen ? "bg-brand-500 text-white" : "bg-paper-100 text-ink-100"
        }`}
      >
        {badge}
      </span>
      <span
        aria-hidden="true"
        className={`absolute right-5 top-5 flex h-7 w-7 items-center justify-center rounded-full text-sm font-bold ${
          chosen ? "bg-brand-500 text-white" : "border-2 border-gray-300 bg-white"
        }`}
      >
        {chosen ? "✓" : ""}
      </span>
      <span>
        <span className="block text-xl font-bold">{title}</span>
        <span className="mt-1 block text-sm text-gray-600">{text}</span>
      </span>
    </button>
  );
}

export function PhoneStep(props: { state: AppState; busy: boolean; onChoose: (type: BackupType) => void }) {
  return (
    <section data-testid="phone-step">
      <h2>Which phone has the messages?</h2>
      <p className="mt-1 text-gray-600">Select iPhone or Android to continue.</p>
      <div className="mt-5 grid gap-4 md:grid-cols-2">
        <PhoneCard {...props} type="iphone" badge="iOS" title="iPhone" text="SMS, iMessage and WhatsApp" />
        <PhoneCard {...props} type="android" badge="ANDROID" title="Android phone" text="SMS and WhatsApp" />
      </div>
    </section>
  );
}
