// The fixed sentences of the software updates panel and how a host answer
// maps onto them. The host's codes never reach the user as they are.

export const UNEXPECTED_CHECK_REPLY = "Palvatrenook returned an unexpected update response. Please try again later.";
export const CHECK_FAILED = "Palvatrenook couldn't check for updates. Check your internet connection and try again.";
export const INSTALL_BLOCKED_BY_WORK = "Finish any extraction or other Palvatrenook activity before installing the update.";
export const INSTALL_VERSION_CHANGED = "A different version is now available. Check for updates again before installing.";
export const INSTALL_FAILED = "Palvatrenook couldn't install the update. Please try again later or contact support.";

export type CheckOutcome =
  | { status: "available"; version: string }
  | { status: "up_to_date" | "not_configured" }
  | { status: "error"; message: string };

// A settled check reply. A null or missing reply counts as a failed check,
// not as an unexpected one: there was nothing to read at all.
export function checkOutcome(reply: unknown): CheckOutcome {
  if (reply === null || reply === undefined) return { status: "error", message: CHECK_FAILED };
  if (typeof reply === "object" && !Array.isArray(reply)) {
    const record = reply as Record<string, unknown>;
    if (record.status === "available" && typeof record.version === "string" && record.version.length > 0) {
      return { status: "available", version: record.version };
    }
    if (record.status === "up_to_date" || record.status === "not_configured") return { status: record.status };
  }
  return { status: "error", message: UNEXPECTED_CHECK_REPLY };
}

// The host rejects with a plain code, but an object {code} or an Error must
// read as its code or message rather than as "[object Object]".
export function rejectionText(rejection: unknown): string {
  if (typeof rejection === "string") return rejection;
  if (rejection instanceof Error) return rejection.message;
  if (rejection !== null && typeof rejection === "object") {
    const code = (rejection as Record<string, unknown>).code;
    if (typeof code === "string") return code;
    try {
      return JSON.stringify(rejection) ?? "";
    } catch {
      return "";
    }
  }
  return String(rejection);
}

export function installFailureMessage(rejection: unknown): string {
  const text = rejectionText(rejection);
  if (text.includes("update_work_in_progress") || text.includes("update_install_in_progress")) {
    return INSTALL_BLOCKED_BY_WORK;
  }
  if (text.includes("update_version_changed")) return INSTALL_VERSION_CHANGED;
  return INSTALL_FAILED;
}
