import { getCountries, getCountryCallingCode, parsePhoneNumberFromString, type CountryCode } from "libphonenumber-js/max";

// The complete ("max") metadata carries each region's number-type patterns, so
// isValid() accepts only numbers of a known type; the default metadata would
// check lengths only.

export const DEFAULT_CONTACT_COUNTRY = "US";

export type PhoneNumberCheck = {
  valid: boolean;
  e164: string | null;
  error: string | null;
  suggestion: string | null;
};

export const PHONE_EMPTY_ERROR = "Enter a phone number.";
export const PHONE_CHARACTERS_ERROR = "Enter a phone number using digits and standard formatting.";
export const PHONE_AUSTRALIAN_MOBILE_ERROR =
  "Australian mobile numbers need a leading 0, or +61 in international format. Check all digits before continuing.";
export const PHONE_INVALID_ERROR =
  "Check the phone number and selected country, or enter the full international number beginning with +.";

function invalid(error: string, suggestion: string | null = null): PhoneNumberCheck {
  return { valid: false, e164: null, error, suggestion };
}

export function validatePhoneNumber(text: string, region: string = DEFAULT_CONTACT_COUNTRY): PhoneNumberCheck {
  const trimmed = text.trim();
  const compact = trimmed.replace(/[\s().-]/g, "");
  if (compact === "") return invalid(PHONE_EMPTY_ERROR);
  if (!/^\+?[0-9]+$/.test(compact)) return invalid(PHONE_CHARACTERS_ERROR);
  if (region === "AU" && !compact.startsWith("+") && /^4[0-9]{8}$/.test(compact)) {
    return invalid(PHONE_AUSTRALIAN_MOBILE_ERROR, "0" + compact);
  }
  let parsed;
  try {
    parsed = parsePhoneNumberFromString(trimmed, region as CountryCode);
  } catch {
    parsed = undefined;
  }
  if (!parsed || !parsed.isValid()) return invalid(PHONE_INVALID_ERROR);
  return { valid: true, e164: parsed.number, error: null, suggestion: null };
}

export type CountryOption = { code: string; label: string };

function regionName(code: string): string {
  try {
    const names = new Intl.DisplayNames(["en"], { type: "region" });
    const name = names.of(code);
    if (name && name !== code) return name;
  } catch {
    // the page has no region names: the code stands in
  }
  return code;
}

function buildCountryOptions(): CountryOption[] {
  const collator = new Intl.Collator();
  return getCountries()
    .map((code) => ({ code, label: `${regionName(code)} (+${getCountryCallingCode(code)})` }))
    .sort((a, b) => collator.compare(a.label, b.label));
}

export const countryOptions: CountryOption[] = buildCountryOptions();
