import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { DateRangePicker } from "./DateRangePicker";

afterEach(cleanup);

// Holds the pair the way the wizard does, and records every report.
function Harness({ start = "", end = "", reports }: { start?: string; end?: string; reports: [string, string][] }) {
  const [pair, setPair] = useState([start, end]);
  return (
    <DateRangePicker
      startDate={pair[0]}
      endDate={pair[1]}
      onChange={(s, e) => {
        reports.push([s, e]);
        setPair([s, e]);
      }}
    />
  );
}

const from = () => screen.getByLabelText("From") as HTMLInputElement;
const to = () => screen.getByLabelText("To") as HTMLInputElement;
const commit = (input: HTMLInputElement, text: string) => {
  fireEvent.change(input, { target: { value: text } });
  fireEvent.blur(input);
};
const monthTitle = () => screen.getByTestId("date-range-calendar").querySelector(".font-semibold")!.textContent;

describe("date-range-picker", () => {
  it("typing a From day after the To day clears the To day; an equal day is kept", () => {
    const reports: [string, string][] = [];
    render(<Harness start="2024-03-01" end="2024-03-10" reports={reports} />);
    commit(from(), "03/10/2024");
    expect(reports.at(-1)).toEqual(["2024-03-10", "2024-03-10"]);
    commit(from(), "3/11/2024");
    expect(reports.at(-1)).toEqual(["2024-03-11", ""]);
    expect(to().value).toBe("");
  });

  it.each([
    ["", ["2024-03-01", ""], ""],
    ["02/30/2024", null, "Enter a valid date as MM/DD/YYYY."],
    ["02/28/2024", null, "The To date must be on or after the From date."],
    ["03/01/2024", ["2024-03-01", "2024-03-01"], ""],
  ])("committing To %j", (text, report, message) => {
    const reports: [string, string][] = [];
    render(<Harness start="2024-03-01" end="2024-03-05" reports={reports} />);
    commit(to(), text);
    expect(reports.at(-1) ?? null).toEqual(report);
    expect(screen.queryByRole("alert")?.textContent ?? "").toBe(message);
  });

  it("a To day without a From day asks for the From day first; text not accepted stays", () => {
    const reports: [string, string][] = [];
    render(<Harness reports={reports} />);
    commit(to(), "03/05/2024");
    expect(reports).toEqual([]);
    expect(screen.getByRole("alert").textContent).toBe("Choose the From date first.");
    expect(to().value).toBe("03/05/2024");
  });

  it("clearing the From text clears only the start", () => {
    const reports: [string, string][] = [];
    render(<Harness start="2024-03-01" end="2024-03-05" reports={reports} />);
    commit(from(), "  ");
    expect(reports.at(-1)).toEqual(["", "2024-03-05"]);
  });

  it("the calendar opens on the month of the day it serves, else the month shown last", () => {
    const reports: [string, string][] = [];
    render(<Harness start="2024-01-15" end="2024-03-05" reports={reports} />);
    fireEvent.click(screen.getByRole("button", { name: "Choose From date from calendar" }));
    expect(monthTitle()).toBe("January 2024");
    fireEvent.click(screen.getByRole("button", { name: "Choose To date from calendar" }));
    expect(monthTitle()).toBe("March 2024");
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    expect(monthTitle()).toBe("April 2024");
    commit(from(), "");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.click(screen.getByRole("button", { name: "Choose From date from calendar" }));
    expect(monthTitle()).toBe("April 2024");
  });

  it("picking days: From, then To closes; a To before From is refused and keeps it open", () => {
    const reports: [string, string][] = [];
    render(<Harness start="2024-03-10" reports={reports} />);
    fireEvent.click(screen.getByRole("button", { name: "Choose From date from calendar" }));
    act(() => {
      fireEvent.click(screen.getByRole("button", { name: "March 12, 2024" }));
    });
    expect(reports.at(-1)).toEqual(["2024-03-12", ""]);
    expect(screen.getByTestId("date-range-calendar").textContent).toContain("Now choose the last date.");
    fireEvent.click(screen.getByRole("button", { name: "March 11, 2024" }));
    expect(screen.getByRole("alert").textContent).toBe("The To date must be on or after the From date.");
    fireEvent.click(screen.getByRole("button", { name: "March 20, 2024" }));
    expect(reports.at(-1)).toEqual(["2024-03-12", "2024-03-20"]);
    expect(screen.queryByTestId("date-range-calendar")).toBeNull();
  });
});
