import { describe, expect, it } from "vitest";
import { isValidTimeZone, timeZoneSuggestions } from "./timeZones";

describe("isValidTimeZone", () => {
  it.each([
    ["UTC", true],
    ["  Europe/Paris  ", true],
    ["Etc/GMT+10", true],
    ["America/Argentina/Buenos_Aires", true],
    ["utc", false],
    ["GMT", false],
    ["EST", false],
    ["", false],
    ["Europe/", false],
    ["/Paris", false],
    ["Mars/Olympus_Mons", false],
    ["Europe/Paris\u0000", false],
  ])("%j is %s", (zone, valid) => {
    expect(isValidTimeZone(zone)).toBe(valid);
  });
});

describe("time zone suggestions", () => {
  it.each([
    [["Europe/London", "UTC", "America/New_York"], ["UTC", "Europe/London", "America/New_York"]],
    [["Europe/London", "America/New_York"], ["UTC", "Europe/London", "America/New_York"]],
    [[], ["UTC"]],
  ])("puts UTC first once, before %j in their order", (options, suggestions) => {
    expect(timeZoneSuggestions(options)).toEqual(suggestions);
  });

  it("offers the zones the page knows after UTC, UTC once and no zone twice", () => {
    const list = timeZoneSuggestions();
    expect(list.slice(0, 3)).toEqual(["UTC", "Africa/Abidjan", "Africa/Accra"]);
    expect(list).toEqual(expect.arrayContaining(["Europe/Paris", "America/New_York", "Australia/Sydney", "Pacific/Auckland"]));
    expect(list.filter((zone) => zone === "UTC")).toEqual(["UTC"]);
    expect(new Set(list).size).toBe(list.length);
  });

  it("falls back to the three named zones", () => {
    expect(timeZoneSuggestions(["Australia/Sydney", "Europe/London", "America/New_York"])).toEqual([
      "UTC",
      "Australia/Sydney",
      "Europe/London",
      "America/New_York",
    ]);
  });
});
