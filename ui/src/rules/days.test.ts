import { describe, expect, it } from "vitest";
import { calendarDays, daysAgo, formatDateRange, formatIsoDay, formatUsDay, parseIsoDay, parseUsDay } from "./days";

describe("day texts", () => {
  it.each([
    ["2024-02-29", { year: 2024, month: 2, day: 29 }],
    [" 2024-03-05 ", { year: 2024, month: 3, day: 5 }],
    ["2000-02-29", { year: 2000, month: 2, day: 29 }],
    ["2023-02-29", null],
    ["1900-02-29", null],
    ["2024-13-01", null],
    ["2024-04-31", null],
    ["2024-00-10", null],
    ["2024-3-05", null],
    ["24-03-05", null],
    ["2024/03/05", null],
    ["２０２４-03-05", null],
  ])("parseIsoDay(%j)", (text, day) => {
    expect(parseIsoDay(text)).toEqual(day);
  });

  it.each([
    [" 3 / 5 / 2024 ", "2024-03-05"],
    ["03/05/2024", "2024-03-05"],
    ["2/29/2024", "2024-02-29"],
    ["12/31/1999", "1999-12-31"],
    ["2/29/2023", null],
    ["2/30/2024", null],
    ["3/5/24", null],
    ["13/01/2024", null],
    ["3-5-2024", null],
    ["003/5/2024", null],
    ["", null],
  ])("parseUsDay(%j)", (text, iso) => {
    expect(parseUsDay(text)).toBe(iso);
  });

  it("formats days both ways", () => {
    expect(formatUsDay("2024-03-05")).toBe("03/05/2024");
    expect(formatUsDay("2024-02-30")).toBe("");
    expect(formatUsDay("")).toBe("");
    expect(formatIsoDay({ year: 987, month: 1, day: 2 })).toBe("0987-01-02");
  });
});

describe("daysAgo", () => {
  it.each([
    [new Date(2024, 2, 1, 12), 30, "2024-01-31"],
    [new Date(2024, 2, 31, 0, 5), 30, "2024-03-01"],
    [new Date(2024, 0, 15), 90, "2023-10-17"],
    [new Date(2024, 2, 1), 0, "2024-03-01"],
  ])("on %s minus %i days is %s", (now, n, day) => {
    expect(daysAgo(n, now)).toBe(day);
  });
});

describe("formatDateRange", () => {
  it.each([
    ["2024-03-05", "2024-03-05", "Mar 5, 2024"],
    ["2023-12-30", "2024-01-02", "Dec 30, 2023 \u2013 Jan 2, 2024"],
    ["2024-01-30", "2024-02-02", "Jan 30\u2013Feb 2, 2024"],
    ["2024-02-01", "2024-02-09", "Feb 1\u20139, 2024"],
    [null, "2024-02-09", "Earliest available to Feb 9, 2024"],
    ["2024-02-01", null, "Feb 1, 2024 to Latest available"],
    [null, null, "Earliest available to Latest available"],
    ["garbage", null, "garbage to Latest available"],
    ["2024-03-10", "2024-03-01", "Mar 10\u20131, 2024"],
  ])("%s to %s", (start, end, text) => {
    expect(formatDateRange(start, end)).toBe(text);
  });
});

describe("calendarDays", () => {
  it("starts on the Sunday on or before the first and spans 42 days", () => {
    const march = calendarDays({ year: 2024, month: 3, day: 1 });
    expect(march).toHaveLength(42);
    expect(march[0]).toEqual({ year: 2024, month: 2, day: 25 });
    expect(march[41]).toEqual({ year: 2024, month: 4, day: 6 });
    const september = calendarDays({ year: 2024, month: 9, day: 1 });
    expect(september[0]).toEqual({ year: 2024, month: 9, day: 1 });
  });
});
