import { useEffect, useState } from "react";
import { inspectWhatsappAndroidExport } from "../host/client";
import { fileNameOf } from "../source/iosBackups";

type RowProps = { path: string; chosenName: string; disabled: boolean; onRemove: () => void; onChoose: (name: string) => void };

export function WhatsappExportRow({ path, chosenName, disabled, onRemove, onChoose }: RowProps) {
  const [senderLabels, setSenderLabels] = useState<string[] | null>(null);
  const [readFailed, setReadFailed] = useState(false);

  // One read per row; a reply that arrives after the row has gone is dropped.
  useEffect(() => {
    let live = true;
    inspectWhatsappAndroidExport(path).then(
      (reply) => {
        if (!live) return;
        setSenderLabels(Array.isArray(reply) ? reply.filter((label): label is string => typeof label === "string") : []);
      },
      () => {
        if (live) setReadFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [path]);

  const labels = senderLabels ?? [];
  const noLabels = senderLabels === null || senderLabels.length === 0;
  const selectId = `pv-self-name-${encodeURIComponent(path)}`;
  return (
    <li data-testid="whatsapp-export-row" className="rounded-xl border border-paper-200 bg-white p-3">
      <div className="flex items-center justify-between gap-2">
        <span className="break-all font-medium">{fileNameOf(path)}</span>
        <button type="button" className="text-sm font-semibold text-brand-700 underline" disabled={disabled} onClick={onRemove}>
          Remove
        </button>
      </div>
      <label className="label mt-2" htmlFor={selectId}>
        Your name in this export
      </label>
      <select
        id={selectId}
        className="input"
        value={chosenName}
        disabled={disabled || noLabels}
        onChange={(e) => onChoose(e.target.value)}
      >
        <option value="">Leave sender direction unconfirmed</option>
        {chosenName !== "" && !labels.includes(chosenName) ? <option value={chosenName}>{chosenName}</option> : null}
        {labels.map((label) => (
          <option key={label} value={label}>
            {label}
          </option>
        ))}
      </select>
      {noLabels ? (
        <p className="mt-1 text-sm text-gray-600" role="status">
          {readFailed || senderLabels !== null ? "No sender names could be read from this export." : "Reading sender names…"}
        </p>
      ) : null}
    </li>
  );
}
