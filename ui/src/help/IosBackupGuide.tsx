import { useState } from "react";

function initialGuidePlatform(): "mac" | "windows" {
  const agent = typeof navigator === "undefined" ? "" : navigator.userAgent;
  return /windows/i.test(agent) ? "windows" : "mac";
}

const platformButton = "rounded-lg border px-4 py-2 font-semibold transition";
const currentPlatform = "border-brand-500 bg-brand-50 text-brand-700";
const otherPlatform = "border-gray-200 bg-white text-gray-700 hover:border-brand-300";

export function IosBackupGuide({ summary }: { summary: string }) {
  // Worked out each time the guide is mounted anew, never kept elsewhere.
  const [guidePlatform, setGuidePlatform] = useState<"mac" | "windows">(initialGuidePlatform);
  const mac = guidePlatform === "mac";

  return (
    <details data-testid="ios-backup-guide" className="rounded-xl border border-paper-200 bg-white px-4 py-3">
      <summary className="cursor-pointer select-none text-sm font-semibold !text-brand-700">{summary}</summary>
      <div className="mt-4 space-y-3 text-sm leading-relaxed text-gray-700">
        <p>
          <strong>See your backup above?</strong> Select it and choose Next. You do not need to make another backup.
        </p>
        <p className="font-semibold text-gray-950">No backup yet? Here is all you need to do:</p>
        <div role="group" aria-label="Computer operating system" className="flex gap-2">
          <button
            type="button"
            aria-pressed={mac}
            className={`${platformButton} ${mac ? currentPlatform : otherPlatform}`}
            onClick={() => setGuidePlatform("mac")}
          >
            Mac
          </button>
          <button
            type="button"
            aria-pressed={!mac}
            className={`${platformButton} ${!mac ? currentPlatform : otherPlatform}`}
            onClick={() => setGuidePlatform("windows")}
          >
            Windows
          </button>
        </div>
        <ol className="list-decimal space-y-2 pl-5">
          <li>Connect and unlock your iPhone with a cable. Tap Trust if asked.</li>
          <li>
            {mac
              ? "Open Finder, select your iPhone under Locations, then open General."
              : "Open Apple Devices, select your iPhone, then General (or Summary in iTunes)."}
          </li>
          <li>
            Choose to back up your iPhone to <strong>this computer</strong>, not iCloud. Make sure{" "}
            <strong>Encrypt local backup is turned off</strong>, then select <strong>Back Up Now</strong>. When the
            backup finishes, return here and choose <strong>Check again</strong>.
          </li>
        </ol>
        <div className="rounded-lg bg-paper-100 p-3">
          <div className="font-semibold text-gray-950">Still not seeing your backup?</div>
          <p className="mt-1">
            Choose <strong>Choose backup folder</strong>. Find <strong>MobileSync</strong>, choose the folder called{" "}
            <strong>&quot;Backup&quot;</strong>, and click <strong>Open</strong>. Do not open the folders with long
            letters and numbers. Palvatrenook will show each backup by date; if there is more than one, choose the
            right backup from the list and select <strong>Use this backup</strong> before Next.
          </p>
        </div>
        <details className="text-sm">
          <summary className="cursor-pointer font-semibold !text-brand-700">Where can I find that folder?</summary>
          <p className="mt-2">
            {mac
              ? "In Finder, select your iPhone, open General and Manage Backups, then right-click a backup and choose Show in Finder. The enclosing folder is named Backup."
              : "In Apple Devices, select your iPhone, open General and Manage Backups, then right-click a backup and choose Show in Explorer. The enclosing folder is named Backup."}
          </p>
          <p className="mt-2 text-xs">If your backup is encrypted, changing that setting may require its password.</p>
        </details>
      </div>
    </details>
  );
}
