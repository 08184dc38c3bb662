const FALLBACK_TIME_ZONES = ["Australia/Sydney", "Europe/London", "America/New_York"];

function listTimeZones(): string[] {
  try {
    const supported = (Intl as unknown as { supportedValuesOf?: (key: string) => string[] }).supportedValuesOf;
    if (typeof supported === "function") {
      const zones = supported("timeZone");
      if (Array.isArray(zones) && zones.length > 0) return zones;
    }
  } catch {
    // fall back below
  }
  return FALLBACK_TIME_ZONES.slice();
}

export const timeZoneOptions: string[] = listTimeZones();

export function timeZoneSuggestions(options: readonly string[] = timeZoneOptions): string[] {
  return ["UTC", ...options.filter((zone) => zone !== "UTC")];
}

const ZONE_SHAPE = /^[A-Za-z][A-Za-z0-9_+.-]*(?:\/[A-Za-z0-9_+.-]+)+$/;

export function isValidTimeZone(text: string): boolean {
  const zone = text.trim();
  if (zone !== "UTC" && !ZONE_SHAPE.test(zone)) return false;
  try {
    new Intl.DateTimeFormat("en-US", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

export const TIME_ZONE_VALID_HINT = "Use the phone\u2019s time zone for these exports.";
export const TIME_ZONE_INVALID_HINT = "Enter a time zone such as Australia/Sydney or UTC.";
