import { supportEmailAddress } from "../rules/sentences";

export type GetHelpDetailsProps = {
  diagnosticReport: string;
  reportCopyStatus: string;
  onCopy: () => void;
};

export function GetHelpDetails({ diagnosticReport, reportCopyStatus, onCopy }: GetHelpDetailsProps) {
  const hasReport = diagnosticReport !== "";
  return (
    <details className="mt-3 text-sm" data-testid="get-help-details">
      <summary className="cursor-pointer font-medium text-brand-600">Get help</summary>
      <div className="mt-2 space-y-2">
        <p>
          If the problem continues, email{" "}
          <a className="font-semibold text-brand-700 underline" href={`mailto:${supportEmailAddress}`}>
            {supportEmailAddress}
          </a>
          .
          {hasReport
            ? " Select Copy diagnostic report below and paste it into your email after reviewing it."
            : " Tell us what happened and which step you reached."}{" "}
          Do not attach message backups, chat exports or PDFs. Nothing is sent automatically.
        </p>
        {hasReport ? (
          <>
            <div className="flex flex-wrap items-center gap-3">
              <button type="button" className="btn-ghost" onClick={onCopy}>
                Copy diagnostic report
              </button>
              {reportCopyStatus === "copied" ? (
                <span role="status" className="text-green-700">
                  Diagnostic report copied.
                </span>
              ) : null}
              {reportCopyStatus === "failed" ? (
                <span role="alert" className="text-red-700">
                  Copy unavailable. Select and copy the report below instead.
                </span>
              ) : null}
            </div>
            <pre
              data-testid="support-diagnostic-report"
              className="max-h-64 overflow-auto whitespace-pre-wrap break-words rounded-lg bg-gray-50 p-3 text-xs"
            >
              {diagnosticReport}
            </pre>
          </>
        ) : (
          <p>No technical report was recorded for this attempt.</p>
        )}
      </div>
    </details>
  );
}
