import { ActionButton } from "../components/ActionButton";
import { isValidTimeZone, TIME_ZONE_INVALID_HINT, TIME_ZONE_VALID_HINT, timeZoneSuggestions } from "../rules/timeZones";
import { fileNameOf } from "../source/iosBackups";
import { whatsappTimeZoneValid } from "../wizard/derived";
import { WhatsappExportRow } from "./WhatsappExportRow";
import type { AppState } from "../wizard/state";

export type AndroidSourceStepProps = {
  state: AppState;
  busy: boolean;
  onChooseSms: () => void;
  onAddWhatsapp: () => void;
  onRemoveWhatsapp: (path: string) => void;
  onSelfName: (path: string, name: string) => void;
  onTimeZone: (zone: string) => void;
};

const suggestions = timeZoneSuggestions();

function Help({ summary, items, note }: { summary: string; items: string[]; note?: string }) {
  return (
    <details className="mt-3 text-sm">
      <summary className="cursor-pointer font-medium text-brand-600">{summary}</summary>
      <ol className="mt-2 list-decimal space-y-1 pl-5 text-gray-700">
        {items.map((item) => (
          <li key={item}>{item}</li>
        ))}
      </ol>
      {note ? <p className="mt-2 text-gray-600">{note}</p> : null}
    </details>
  );
}

export function AndroidSourceStep(props: AndroidSourceStepProps) {
  const { state, busy, onChooseSms, onAddWhatsapp, onRemoveWhatsapp, onSelfName, onTimeZone } = props;
  const hasSms = state.backupPath !== "";
  const hasExports = state.whatsappAndroidExports.length > 0;
  const zoneValid = whatsappTimeZoneValid(state);
  const added = "border-brand-500 bg-brand-50";
  const plain = "border-paper-200 bg-white";
  return (
    <section data-testid="android-source-step" className="space-y-4">
      <div>
        <h2>Add your Android message files</h2>
        <p className="mt-1 text-gray-600">Add SMS messages, WhatsApp chats, or both.</p>
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        <div data-testid="android-sms-card" className={`rounded-2xl border p-5 ${hasSms ? added : plain}`}>
          <div className="flex items-center justify-between">
            <h3>SMS / MMS</h3>
            {hasSms ? <span className="font-semibold text-brand-700">✓ Added</span> : null}
          </div>
          <p className="mt-1 text-sm text-gray-600">Choose an SMS/MMS .xml backup saved on this computer.</p>
          <ActionButton type="button" className="mt-3" disabled={busy} onClick={onChooseSms}>
            {hasSms ? "Change SMS file" : "Choose SMS file"}
          </ActionButton>
          {hasSms ? <p className="mt-2 break-all text-sm font-medium">{fileNameOf(state.backupPath)}</p> : null}
          <Help
            summary="How do I create an SMS export?"
            items={[
              "Install SMS Backup & Restore by SyncTech from Google Play on your Android phone.",
              "Open it, choose Set up a backup, select Messages, then save the XML file locally.",
              "Copy the resulting .xml file to this computer, then click Choose SMS file.",
            ]}
          />
        </div>
        <div data-testid="android-whatsapp-card" className={`rounded-2xl border p-5 ${hasExports ? added : plain}`}>
          <div className="flex items-center justify-between">
            <h3>WhatsApp messages</h3>
            {hasExports ? <span className="font-semibold text-brand-700">✓ Added</span> : null}
          </div>
          <p className="mt-1 text-sm text-gray-600">Add one or more WhatsApp chat exports.</p>
          <ActionButton type="button" className="mt-3" disabled={busy} onClick={onAddWhatsapp}>
            Add WhatsApp export
          </ActionButton>
          {hasExports ? (
            <>
              <ul className="mt-3 space-y-2">
                {state.whatsappAndroidExports.map((path) => (
                  <WhatsappExportRow
                    key={path}
                    path={path}
                    chosenName={state.whatsappAndroidSelfNames[path] ?? ""}
                    disabled={busy}
                    onRemove={() => onRemoveWhatsapp(path)}
                    onChoose={(name) => onSelfName(path, name)}
                  />
                ))}
              </ul>
              <div className="mt-3">
                <label className="label" htmlFor="pv-whatsapp-time-zone">
                  WhatsApp export time zone
                </label>
                <input
                  id="pv-whatsapp-time-zone"
                  className="input"
                  type="text"
                  spellCheck={false}
                  list="whatsapp-export-time-zones"
                  aria-invalid={!zoneValid}
                  value={state.whatsappAndroidExportTimeZone}
                  disabled={busy}
                  onChange={(e) => onTimeZone(e.target.value)}
                />
                <datalist id="whatsapp-export-time-zones">
                  {suggestions.map((zone) => (
                    <option key={zone} value={zone} />
                  ))}
                </datalist>
                <p className={`mt-1 text-sm ${zoneValid ? "text-gray-600" : "text-red-700"}`}>
                  {isValidTimeZone(state.whatsappAndroidExportTimeZone) ? TIME_ZONE_VALID_HINT : TIME_ZONE_INVALID_HINT}
                </p>
              </div>
            </>
          ) : null}
          <Help
            summary="How do I export a WhatsApp chat?"
            items={[
              "In WhatsApp, open each chat you want to include.",
              "Tap the three-dot menu, then More, then Export chat. Choose Include media if you want available attachments.",
              "Save or transfer the .txt or .zip export to this computer, then click Add WhatsApp export. Repeat for each chat.",
            ]}
          />
        </div>
      </div>
      <Help
        summary="How do I transfer Android exports to this computer?"
        items={[
          "Save the SMS XML or WhatsApp export to a location you can find on your phone.",
          "Transfer it to this computer using a cable or another method you trust. On some Macs, a separate Android file-transfer app may be needed.",
          "Return here, choose the file, and repeat if you have several WhatsApp chats.",
        ]}
        note="Palvatrenook does not upload these files. Email or cloud transfer services may upload them to that provider."
      />
      <p className="text-sm text-gray-600">Your message content stays on this computer.</p>
    </section>
  );
}
