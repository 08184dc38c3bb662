import { describe, expect, it } from "vitest";
import { isValidTimeZone, timeZoneOptions, timeZoneSuggestions } from "./timeZones";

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
  it("puts UTC first once", () => {
    const list = timeZoneSuggestions();
    expect(list[0]).toBe("UTC");
    expect(list.filter((z) => z === "UTC")).toHaveLength(1);
    expect(list.length).toBe(timeZoneOptions.filter((z) => z !== "UTC").length + 1);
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
