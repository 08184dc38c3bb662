import type { ServiceEnvironmentInfo } from "../wizard/state";

export function showsStagingBanner(status: ServiceEnvironmentInfo | null): boolean {
  if (status === null || typeof status !== "object") return false;
  if (status.is_staging !== true) return false;
  if (status.environment !== "staging" && status.environment !== "staging-experimental") return false;
  return status.label === "STAGING DEMO";
}

export function ServiceEnvironmentBanner({ status }: { status: ServiceEnvironmentInfo | null }) {
  if (!showsStagingBanner(status)) return null;
  return (
    <div className="service-environment-banner" role="status" aria-live="polite">
      STAGING DEMO
    </div>
  );
}
