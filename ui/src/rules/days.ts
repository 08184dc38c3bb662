// Calendar days travel as YYYY-MM-DD texts with no time and no zone, so every
// comparison of days is a plain string comparison.

export type CalendarDay = { year: number; month: number; day: number };

const MONTH_ABBREVIATIONS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
export const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];
export const WEEKDAY_HEADER = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

export function daysInMonth(year: number, month: number): number {
  return [31, isLeapYear(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

function realDay(year: number, month: number, day: number): CalendarDay | null {
  if (month < 1 || month > 12) return null;
  if (day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

export function parseIsoDay(text: string): CalendarDay | null {
  const match = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(text.trim());
  if (!match) return null;
  return realDay(Number(match[1]), Number(match[2]), Number(match[3]));
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function formatIsoDay(day: CalendarDay): string {
  return `${String(day.year).padStart(4, "0")}-${pad2(day.month)}-${pad2(day.day)}`;
}

export function formatUsDay(text: string): string {
  const day = parseIsoDay(text);
  if (!day) return "";
  return `${pad2(day.month)}/${pad2(day.day)}/${day.year}`;
}

export function parseUsDay(text: string): string | null {
  const match = /^[ \t]*([0-9]{1,2})[ \t]*\/[ \t]*([0-9]{1,2})[ \t]*\/[ \t]*([0-9]{4})[ \t]*$/.exec(text);
  if (!match) return null;
  const day = realDay(Number(match[3]), Number(match[1]), Number(match[2]));
  return day ? formatIsoDay(day) : null;
}

function singleDay(day: CalendarDay): string {
  return `${MONTH_ABBREVIATIONS[day.month - 1]} ${day.day}, ${day.year}`;
}

export function formatDateRange(start: string | null, end: string | null): string {
  const s = start ? parseIsoDay(start) : null;
  const e = end ? parseIsoDay(end) : null;
  if (!s || !e) {
    const startPart = s ? singleDay(s) : start ? start : "Earliest available";
    const endPart = e ? singleDay(e) : end ? end : "Latest available";
    return `${startPart} to ${endPart}`;
  }
  if (start === end) return singleDay(s);
  if (s.year !== e.year) return `${singleDay(s)} \u2013 ${singleDay(e)}`;
  if (s.month !== e.month) {
    return `${MONTH_ABBREVIATIONS[s.month - 1]} ${s.day}\u2013${MONTH_ABBREVIATIONS[e.month - 1]} ${e.day}, ${s.year}`;
  }
  return `${MONTH_ABBREVIATIONS[s.month - 1]} ${s.day}\u2013${e.day}, ${s.year}`;
}

export function localDayOf(date: Date): string {
  return formatIsoDay({ year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate() });
}

export function todayIsoDay(now: Date = new Date()): string {
  return localDayOf(now);
}

// Steps back on the local calendar; building the date from its parts keeps
// daylight-saving changes from shifting the day.
export function daysAgo(n: number, now: Date = new Date()): string {
  return localDayOf(new Date(now.getFullYear(), now.getMonth(), now.getDate() - n));
}

export function addMonths(day: CalendarDay, months: number): CalendarDay {
  const index = day.year * 12 + (day.month - 1) + months;
  return { year: Math.floor(index / 12), month: (index % 12) + 1, day: 1 };
}

// 42 days, six weeks, from the Sunday on or before the first of the month.
export function calendarDays(month: CalendarDay): CalendarDay[] {
  const first = new Date(Date.UTC(2000, 0, 1));
  first.setUTCFullYear(month.year, month.month - 1, 1);
  const start = new Date(first.getTime() - first.getUTCDay() * 86_400_000);
  const days: CalendarDay[] = [];
  for (let i = 0; i < 42; i += 1) {
    const d = new Date(start.getTime() + i * 86_400_000);
    days.push({ year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate() });
  }
  return days;
}

export function fullDayName(day: CalendarDay): string {
  return `${MONTH_NAMES[day.month - 1]} ${day.day}, ${day.year}`;
}
