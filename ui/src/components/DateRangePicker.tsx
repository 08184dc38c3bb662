import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import {
  addMonths,
  calendarDays,
  formatIsoDay,
  formatUsDay,
  fullDayName,
  MONTH_NAMES,
  parseIsoDay,
  parseUsDay,
  todayIsoDay,
  WEEKDAY_HEADER,
  type CalendarDay,
} from "../rules/days";

export type DateRangePickerProps = {
  startDate: string;
  endDate: string;
  disabled?: boolean;
  onChange: (start: string, end: string) => void;
};

const INVALID_DAY = "Enter a valid date as MM/DD/YYYY.";
const FROM_FIRST = "Choose the From date first.";
const TO_BEFORE_FROM = "The To date must be on or after the From date.";

function firstOfCurrentMonth(): CalendarDay {
  const now = new Date();
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: 1 };
}

function CalendarIcon() {
  return (
    <svg viewBox="0 0 20 20" width="18" height="18" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.6">
      <rect x="3" y="4.5" width="14" height="12" rx="2" />
      <path d="M3 8.5h14M7 2.5v4M13 2.5v4" strokeLinecap="round" />
    </svg>
  );
}

export function DateRangePicker({ startDate, endDate, disabled = false, onChange }: DateRangePickerProps) {
  const [calendarOpen, setCalendarOpen] = useState(false);
  const [activeField, setActiveField] = useState<"from" | "to">("from");
  const [visibleMonth, setVisibleMonth] = useState<CalendarDay>(() => {
    const start = parseIsoDay(startDate);
    return start ? { ...start, day: 1 } : firstOfCurrentMonth();
  });
  const [fromText, setFromText] = useState(() => formatUsDay(startDate));
  const [toText, setToText] = useState(() => formatUsDay(endDate));
  const [pickerError, setPickerError] = useState("");

  useEffect(() => setFromText(formatUsDay(startDate)), [startDate]);
  useEffect(() => setToText(formatUsDay(endDate)), [endDate]);

  const rootRef = useRef<HTMLDivElement>(null);
  const calendarRef = useRef<HTMLDivElement>(null);
  const calendarButtonRefs = useRef<Record<"from" | "to", HTMLButtonElement | null>>({ from: null, to: null });

  // Besides "Close", Escape and a press outside the picker close the calendar:
  // at the window's smallest size "Close" may lie below the fold. A press on
  // the From or To box or inside the calendar keeps it open, and Escape meant
  // for another panel (its focus is there) is left to that panel.
  useEffect(() => {
    if (!calendarOpen) return;
    const inPicker = (target: EventTarget | null) => target instanceof Node && !!rootRef.current?.contains(target);
    const onPointerDown = (event: PointerEvent) => {
      if (!inPicker(event.target)) setCalendarOpen(false);
    };
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const target = event.target;
      if (!inPicker(target) && target !== document.body && target !== document.documentElement) return;
      setCalendarOpen(false);
      // Focus inside the calendar would vanish with it: it goes back to the
      // calendar button of the field the calendar served.
      if (target instanceof Node && calendarRef.current?.contains(target)) {
        calendarButtonRefs.current[activeField]?.focus();
      }
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [calendarOpen, activeField]);

  const openCalendarFor = (field: "from" | "to", day: string) => {
    setActiveField(field);
    const parsed = parseIsoDay(day);
    if (parsed) setVisibleMonth({ ...parsed, day: 1 });
    setCalendarOpen(true);
  };
  const openFrom = () => openCalendarFor("from", startDate);
  const openTo = () => openCalendarFor("to", endDate || startDate);

  const commitFromText = () => {
    const text = fromText.trim();
    if (text === "") {
      setPickerError("");
      onChange("", endDate);
      return;
    }
    const day = parseUsDay(text);
    if (!day) {
      setPickerError(INVALID_DAY);
      return;
    }
    setPickerError("");
    onChange(day, endDate !== "" && endDate < day ? "" : endDate);
  };

  const commitToText = () => {
    const text = toText.trim();
    if (text === "") {
      setPickerError("");
      onChange(startDate, "");
      return;
    }
    const day = parseUsDay(text);
    if (!day) return setPickerError(INVALID_DAY);
    if (startDate === "") return setPickerError(FROM_FIRST);
    if (day < startDate) return setPickerError(TO_BEFORE_FROM);
    setPickerError("");
    onChange(startDate, day);
  };

  const pickDay = (picked: CalendarDay) => {
    const day = formatIsoDay(picked);
    setPickerError("");
    if (activeField === "from") {
      onChange(day, endDate !== "" && endDate < day ? "" : endDate);
      setActiveField("to");
      return;
    }
    if (startDate === "") {
      onChange(day, "");
      return;
    }
    if (day < startDate) {
      setPickerError(TO_BEFORE_FROM);
      return;
    }
    onChange(startDate, day);
    setCalendarOpen(false);
  };

  // Enter leaves the box, and leaving it commits the text.
  const onEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      event.currentTarget.blur();
    }
  };

  const today = todayIsoDay();
  const bothSet = startDate !== "" && endDate !== "";
  const footer =
    activeField === "from"
      ? "Choose the first date."
      : startDate === "" || endDate === ""
        ? "Now choose the last date."
        : `${formatUsDay(startDate)} to ${formatUsDay(endDate)}`;

  const field = (name: "from" | "to") => {
    const isFrom = name === "from";
    const label = isFrom ? "From" : "To";
    const id = isFrom ? "pv-date-from" : "pv-date-to";
    return (
      <div>
        <label className="label" htmlFor={id}>
          {label}
        </label>
        <div className="flex items-center gap-2">
          <input
            id={id}
            className="input"
            type="text"
            inputMode="numeric"
            autoComplete="off"
            placeholder="MM / DD / YYYY"
            value={isFrom ? fromText : toText}
            disabled={disabled}
            onChange={(e) => (isFrom ? setFromText(e.target.value) : setToText(e.target.value))}
            onFocus={isFrom ? openFrom : openTo}
            onClick={isFrom ? openFrom : openTo}
            onBlur={isFrom ? commitFromText : commitToText}
            onKeyDown={onEnter}
          />
          <button
            type="button"
            className="flex h-11 w-11 flex-none items-center justify-center rounded-xl border border-paper-200 bg-white text-brand-700"
            aria-label={`Choose ${label} date from calendar`}
            title={`Choose ${label} date from calendar`}
            disabled={disabled}
            ref={(el) => {
              calendarButtonRefs.current[name] = el;
            }}
            onClick={isFrom ? openFrom : openTo}
          >
            <CalendarIcon />
          </button>
        </div>
      </div>
    );
  };

  return (
    <div ref={rootRef} data-testid="date-range-picker" className="date-range-picker mt-4">
      <div className="grid gap-4 md:grid-cols-2">
        {field("from")}
        {field("to")}
      </div>
      {pickerError ? (
        <p role="alert" className="mt-2 text-sm text-red-700">
          {pickerError}
        </p>
      ) : null}
      {calendarOpen ? (
        <div
          ref={calendarRef}
          className={`mt-3 w-full max-w-sm rounded-2xl border border-paper-200 bg-white p-4 shadow-sm ${activeField === "to" ? "md:ml-auto" : ""}`}
          data-testid="date-range-calendar"
        >
          <div className="flex items-center justify-between">
            <button
              type="button"
              className="rounded-lg px-2 py-1 font-bold text-brand-700"
              aria-label="Previous month"
              disabled={disabled}
              onClick={() => setVisibleMonth((m) => addMonths(m, -1))}
            >
              &lt;
            </button>
            <div className="font-semibold">
              {MONTH_NAMES[visibleMonth.month - 1]} {String(visibleMonth.year).padStart(4, "0")}
            </div>
            <button
              type="button"
              className="rounded-lg px-2 py-1 font-bold text-brand-700"
              aria-label="Next month"
              disabled={disabled}
              onClick={() => setVisibleMonth((m) => addMonths(m, 1))}
            >
              &gt;
            </button>
          </div>
          <div className="mt-2 grid grid-cols-7 gap-1 text-center text-xs text-gray-500">
            {WEEKDAY_HEADER.map((name) => (
              <div key={name}>{name}</div>
            ))}
          </div>
          <div className="mt-1 grid grid-cols-7 gap-1 text-center text-sm">
            {calendarDays(visibleMonth).map((d) => {
              const iso = formatIsoDay(d);
              const isEnd = iso === startDate || iso === endDate;
              const between = bothSet && iso >= startDate && iso <= endDate;
              const outside = d.month !== visibleMonth.month;
              const classes = [
                "rounded-lg py-1",
                isEnd ? "bg-brand-500 text-white" : between ? "bg-brand-100" : "",
                outside && !isEnd ? "text-gray-400" : "",
                iso === today && !isEnd ? "underline decoration-dotted" : "",
              ].join(" ");
              return (
                <button
                  key={iso}
                  type="button"
                  className={classes}
                  aria-label={fullDayName(d)}
                  disabled={disabled}
                  onClick={() => pickDay(d)}
                >
                  {d.day}
                </button>
              );
            })}
          </div>
          <div className="mt-3 flex items-center justify-between text-sm">
            <span>{footer}</span>
            <button type="button" className="font-semibold text-brand-700 underline" onClick={() => setCalendarOpen(false)}>
              Close
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
