import type { RefObject } from "react";
import { typesStepComplete } from "../wizard/derived";
import type { AppState, ChannelSelection } from "../wizard/state";

export type TypesStepProps = {
  state: AppState;
  busy: boolean;
  typesRef: RefObject<HTMLDivElement | null>;
  onChannel: (key: keyof ChannelSelection, value: boolean) => void;
};

type Card = { key: keyof ChannelSelection; title: string; line: string; unavailable: boolean };

function cards(s: AppState): Card[] {
  if (s.backupType === "iphone") {
    return [
      { key: "sms_ios", title: "SMS / iMessage", line: "Text messages from this iPhone", unavailable: false },
      { key: "whatsapp_ios_direct", title: "WhatsApp chats", line: "One-to-one WhatsApp conversations", unavailable: false },
      { key: "whatsapp_ios_group", title: "WhatsApp group chats", line: "WhatsApp group conversations", unavailable: false },
    ];
  }
  const count = s.whatsappAndroidExports.length;
  return [
    {
      key: "sms_android",
      title: "SMS / MMS",
      line: s.backupPath !== "" ? "Messages from your SMS export" : "No SMS export added",
      unavailable: s.backupPath === "",
    },
    {
      key: "whatsapp_android_export",
      title: "WhatsApp",
      line: count > 0 ? `${count} ${count === 1 ? "file" : "files"} added` : "No WhatsApp exports added",
      unavailable: count === 0,
    },
  ];
}

export function TypesStep({ state, busy, typesRef, onChannel }: TypesStepProps) {
  const list = cards(state);
  return (
    <section data-testid="types-step" className="space-y-4">
      <div>
        <h2>Choose message types</h2>
        <p className="mt-1 text-gray-600">
          Choose the message types to include. If you&apos;re unsure, leave all available types selected.
        </p>
      </div>
      <div ref={typesRef} className={`grid gap-4 ${list.length === 3 ? "md:grid-cols-3" : "md:grid-cols-2"}`}>
        {list.map((card) => {
          const checked = state.channels[card.key];
          const disabled = busy || card.unavailable;
          return (
            <label
              key={card.key}
              className={`flex cursor-pointer items-start gap-3 rounded-2xl border p-5 transition ${
                checked ? "border-brand-500 bg-brand-50" : "border-paper-200 bg-white"
              } ${card.unavailable ? "opacity-50" : ""}`}
            >
              <input
                type="checkbox"
                className="mt-1"
                checked={checked}
                disabled={disabled}
                onChange={(e) => onChannel(card.key, e.target.checked)}
              />
              <span>
                <span className="block font-semibold">{card.title}</span>
                <span className="mt-1 block text-sm text-gray-600">{card.line}</span>
              </span>
            </label>
          );
        })}
      </div>
      {typesStepComplete(state) ? null : (
        <p role="alert" className="text-sm text-red-700">
          Choose at least one available message type.
        </p>
      )}
    </section>
  );
}
