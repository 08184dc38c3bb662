import { describe, expect, it } from "vitest";
import {
  countryOptions,
  PHONE_AUSTRALIAN_MOBILE_ERROR,
  PHONE_CHARACTERS_ERROR,
  PHONE_EMPTY_ERROR,
  PHONE_INVALID_ERROR,
  validatePhoneNumber,
} from "./phone";

describe("validatePhoneNumber", () => {
  it.each([
    ["", "US", PHONE_EMPTY_ERROR],
    ["   \t\n ", "US", PHONE_EMPTY_ERROR],
    ["( ) - .", "US", PHONE_EMPTY_ERROR],
    ["+", "US", PHONE_CHARACTERS_ERROR],
    ["++1 202 555 0147", "US", PHONE_CHARACTERS_ERROR],
    ["1+202 555 0147", "US", PHONE_CHARACTERS_ERROR],
    ["202 555 0147 ext 12", "US", PHONE_CHARACTERS_ERROR],
    ["202/555/0147", "US", PHONE_CHARACTERS_ERROR],
    ["202_555_0147", "US", PHONE_CHARACTERS_ERROR],
    ["٢٠٢٥٥٥٠١٤٧", "US", PHONE_CHARACTERS_ERROR],
    ["12345", "US", PHONE_INVALID_ERROR],
    ["+999 1234 5678", "US", PHONE_INVALID_ERROR],
    ["0412 345 678", "US", PHONE_INVALID_ERROR],
  ])("%j in %s is refused with its message", (text, region, error) => {
    const check = validatePhoneNumber(text, region);
    expect(check).toEqual({ valid: false, e164: null, error, suggestion: null });
  });

  it.each([
    ["(202) 555-0147", "US", "+12025550147"],
    ["202.555.0147", "US", "+12025550147"],
    ["  +1 202 555 0147  ", "US", "+12025550147"],
    ["0412 345 678", "AU", "+61412345678"],
    ["+61 412 345 678", "AU", "+61412345678"],
    ["+61 412 345 678", "US", "+61412345678"],
    ["+44 20 7946 0958", "JP", "+442079460958"],
    ["020 7946 0958", "GB", "+442079460958"],
    ["011 44 20 7946 0958", "US", "+442079460958"],
  ])("%j in %s is valid as %s", (text, region, e164) => {
    expect(validatePhoneNumber(text, region)).toEqual({ valid: true, e164, error: null, suggestion: null });
  });

  it.each([
    ["412345678", "0412345678"],
    ["412 345 678", "0412345678"],
    [" 4 1 2-3 4 5-6 7 8 ", "0412345678"],
  ])("Australian mobile %j without a leading 0 suggests %s", (text, suggestion) => {
    expect(validatePhoneNumber(text, "AU")).toEqual({
      valid: false,
      e164: null,
      error: PHONE_AUSTRALIAN_MOBILE_ERROR,
      suggestion,
    });
  });

  it("the Australian rule applies to no other region and never after +", () => {
    expect(validatePhoneNumber("412345678", "NZ").suggestion).toBeNull();
    expect(validatePhoneNumber("+412345678", "AU").suggestion).toBeNull();
    expect(validatePhoneNumber("512345678", "AU").suggestion).toBeNull();
  });

  it("defaults to the US region", () => {
    expect(validatePhoneNumber("(202) 555-0147").e164).toBe("+12025550147");
  });
});

describe("countryOptions", () => {
  it("lists every region with its calling code, each region of a shared code on its own", () => {
    const byCode = new Map(countryOptions.map((o) => [o.code, o.label]));
    expect(byCode.get("US")).toBe("United States (+1)");
    expect(byCode.get("CA")).toBe("Canada (+1)");
    expect(byCode.get("AU")).toBe("Australia (+61)");
    expect(countryOptions.length).toBeGreaterThan(200);
    expect(new Set(countryOptions.map((o) => o.code)).size).toBe(countryOptions.length);
  });

  // Sorted by label as a reader expects, an accented letter beside its plain
  // one: a sort by region code would start with Andorra or Ascension Island,
  // and a sort by code point would put Côte d'Ivoire after Cuba and Réunion
  // after Russia.
  it("is sorted by label, accented letters among their plain ones", () => {
    const labels = countryOptions.map((o) => o.label);
    const from = (label: string, count: number) => labels.slice(labels.indexOf(label), labels.indexOf(label) + count);
    expect(labels[0]).toBe("Afghanistan (+93)");
    expect(from("Costa Rica (+506)", 3)).toEqual(["Costa Rica (+506)", "Côte d\u2019Ivoire (+225)", "Croatia (+385)"]);
    expect(from("Qatar (+974)", 3)).toEqual(["Qatar (+974)", "Réunion (+262)", "Romania (+40)"]);
    expect(from("United Kingdom (+44)", 2)).toEqual(["United Kingdom (+44)", "United States (+1)"]);
  });
});
