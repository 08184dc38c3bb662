import { useEffect, type RefObject } from "react";
import { ActionButton } from "../components/ActionButton";
import { DateRangePicker } from "../components/DateRangePicker";
import { backupDateWarning } from "../wizard/backupDateWarning";
import { countryOptions } from "../rules/phone";
import { backupDateUnknown, contactCheck, dateRangeValid } from "../wizard/derived";
import type { AppState, DateRangeMode } from "../wizard/state";

export type MessagesStepProps = {
  state: AppState;
  busy: boolean;
  phoneInputRef: RefObject<HTMLInputElement | null>;
  dateModeRefs: RefObject<Partial<Record<DateRangeMode, HTMLButtonElement | null>>>;
  onContact: (text: string) => void;
  onCountry: (code: string) => void;
  onDateMode: (mode: DateRangeMode) => void;
  onDates: (start: string, end: string) => void;
  onAcknowledge: (checked: boolean) => void;
  onChooseAnotherBackup: () => void;
};

const dateModes: { mode: DateRangeMode; label: string }[] = [
  { mode: "all", label: "All dates" },
  { mode: "30", label: "Last 30 days" },
  { mode: "90", label: "Last 90 days" },
  { mode: "custom", label: "Custom dates" },
];

function Acknowledgement({ state, busy, onAcknowledge, onChooseAnotherBackup }: MessagesStepProps) {
  return (
    <div className="mt-3 flex flex-wrap items-center justify-between gap-3">
      <label className="flex items-center gap-2 text-sm">
        <input
          type="checkbox"
          checked={state.backupDateAcknowledged}
          disabled={busy}
          onChange={(e) => onAcknowledge(e.target.checked)}
        />
        I understand and want to continue with this backup.
      </label>
      <ActionButton variant="ghost" type="button" disabled={busy} onClick={onChooseAnotherBackup}>
        Choose another backup
      </ActionButton>
    </div>
  );
}

export function MessagesStep(props: MessagesStepProps) {
  const { state, busy, phoneInputRef, dateModeRefs, onContact, onCountry, onDateMode, onDates } = props;
  const check = contactCheck(state);
  const showContactError =
    (!check.valid && state.messagesStepSubmitted) || (state.contactCountry === "AU" && check.suggestion !== null);
  const warning = backupDateWarning(state);
  const startsBlank = state.contact.trim() === "";
  useEffect(() => {
    // A jump back may already have focused a control of this step.
    const active = document.activeElement;
    const section = phoneInputRef.current?.closest("section");
    if (startsBlank && !(section && active && section.contains(active))) phoneInputRef.current?.focus();
    // only when the step opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <section data-testid="messages-step" className="space-y-5">
      <h2>Choose the messages</h2>
      <div className="rounded-2xl bg-brand-50 p-5">
        <h3>Who are the messages with?</h3>
        <div className="mt-3 flex items-center gap-2">
          <label className="label mb-0" htmlFor="pv-other-person-phone">
            Other person&apos;s phone number
          </label>
          <span className="rounded-full bg-brand-100 px-2 py-0.5 text-xs font-semibold text-brand-700">Required</span>
        </div>
        <div className="mt-2 grid gap-3 md:grid-cols-3">
          <div>
            <label className="label" htmlFor="pv-contact-country">
              Country or region
            </label>
            <select
              id="pv-contact-country"
              className="input"
              value={state.contactCountry}
              disabled={busy}
              onChange={(e) => onCountry(e.target.value)}
            >
              {countryOptions.map((option) => (
                <option key={option.code} value={option.code}>
                  {option.label}
                </option>
              ))}
            </select>
          </div>
          <div className="md:col-span-2 md:self-end">
            <input
              id="pv-other-person-phone"
              ref={phoneInputRef}
              className="input"
              type="tel"
              required
              placeholder="(202) 555-0147"
              value={state.contact}
              disabled={busy}
              aria-invalid={showContactError}
              aria-describedby={showContactError ? "pv-contact-help pv-contact-error" : "pv-contact-help"}
              onChange={(e) => onContact(e.target.value)}
            />
          </div>
        </div>
        <p id="pv-contact-help" className="mt-2 text-sm text-gray-600">
          Enter the number they used to message you.
        </p>
        <details className="mt-2 text-sm">
          <summary className="cursor-pointer font-medium text-brand-600">Phone number help</summary>
          <p className="mt-1 text-gray-700">
            Choose the country for a local number, or enter the full international number beginning with +. For example,
            a US number can begin with +1 and an Australian mobile can begin with +61.
          </p>
        </details>
      </div>
      {showContactError ? (
        <div id="pv-contact-error" role="alert" className="rounded-xl border border-red-200 bg-red-50 p-3 text-sm text-red-800">
          <p>{check.error}</p>
          {check.suggestion ? <p>Did you mean {check.suggestion}? Check the digits before continuing.</p> : null}
        </div>
      ) : null}
      <div>
        <h3>Which dates do you need?</h3>
        <p className="mt-1 text-sm text-gray-600">Choose the dates to include. If you&apos;re unsure, choose All dates.</p>
        <div className="mt-3 grid gap-3 md:grid-cols-4">
          {dateModes.map(({ mode, label }) => {
            const pressed = state.dateRangeMode === mode;
            return (
              <button
                key={mode}
                ref={(el) => {
                  dateModeRefs.current[mode] = el;
                }}
                type="button"
                aria-pressed={pressed}
                disabled={busy}
                onClick={() => onDateMode(mode)}
                className={`rounded-xl border px-4 py-3 font-semibold transition ${
                  pressed ? "border-brand-500 bg-brand-500 text-white" : "border-paper-200 bg-white text-ink-100 hover:border-brand-300"
                }`}
              >
                {label}
              </button>
            );
          })}
        </div>
        {state.dateRangeMode === "custom" ? (
          <DateRangePicker startDate={state.startDate} endDate={state.endDate} disabled={busy} onChange={onDates} />
        ) : null}
        <div className="mt-4 rounded-xl bg-paper-100 p-3 text-sm">
          <div className="font-semibold">About dates and time zones</div>
          <p className="mt-1 text-gray-700">
            Palvatrenook uses UTC dates. Messages sent near midnight may appear on a different date from your local time.
            To avoid missing messages, select an extra day before and after the period you need.
          </p>
        </div>
        {state.messagesStepSubmitted && !dateRangeValid(state) ? (
          <p role="alert" className="mt-2 text-sm text-red-700">
            Choose both the From and To dates.
          </p>
        ) : null}
      </div>
      {backupDateUnknown(state) ? (
        <div className="rounded-xl border border-amber-300 bg-amber-50 p-4 text-sm" data-testid="backup-date-unknown">
          <div className="font-semibold text-amber-900">The backup date could not be confirmed</div>
          <p className="mt-1 text-amber-900">Make sure this backup contains the dates you need.</p>
          <Acknowledgement {...props} />
        </div>
      ) : null}
      {warning ? (
        <div className="rounded-xl border border-amber-300 bg-amber-50 p-4 text-sm" data-testid="backup-date-warning">
          <div className="font-semibold text-amber-900">{warning.title}</div>
          <p className="mt-1 text-amber-900">
            This backup was created on <strong>{warning.dateLabel}</strong>. {warning.body}
          </p>
          <Acknowledgement {...props} />
        </div>
      ) : null}
    </section>
  );
}
