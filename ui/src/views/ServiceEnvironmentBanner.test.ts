import { describe, expect, it } from "vitest";
import { showsStagingBanner } from "./ServiceEnvironmentBanner";

describe("showsStagingBanner", () => {
  it.each([
    [{ environment: "staging", is_staging: true, label: "STAGING DEMO" }, true],
    [{ environment: "staging-experimental", is_staging: true, label: "STAGING DEMO" }, true],
    [{ environment: "staging", is_staging: true, label: "Staging demo" }, false],
    [{ environment: "staging", is_staging: true }, false],
    [{ environment: "staging", is_staging: false, label: "STAGING DEMO" }, false],
    [{ environment: "production", is_staging: true, label: "STAGING DEMO" }, false],
    [{ environment: "production", is_staging: false }, false],
    [null, false],
  ])("%j gives %s", (status, shown) => {
    expect(showsStagingBanner(status)).toBe(shown);
  });
});
