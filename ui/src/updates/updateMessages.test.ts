import { describe, expect, it } from "vitest";
import { initialState, type AppState } from "../wizard/state";
import { UpdateFlow } from "./updateFlow";
import {
  CHECK_FAILED,
  INSTALL_BLOCKED_BY_WORK,
  INSTALL_FAILED,
  INSTALL_VERSION_CHANGED,
  UNEXPECTED_CHECK_REPLY,
  checkOutcome,
  installFailureMessage,
} from "./updateMessages";

describe("install rejection sentences", () => {
  const cases: Array<[unknown, string]> = [
    ["update_work_in_progress", INSTALL_BLOCKED_BY_WORK],
    ["update_install_in_progress", INSTALL_BLOCKED_BY_WORK],
    ["error: update_install_in_progress (gate held)", INSTALL_BLOCKED_BY_WORK],
    ["update_version_changed", INSTALL_VERSION_CHANGED],
    [{ code: "update_version_changed" }, INSTALL_VERSION_CHANGED],
    [{ code: "update_work_in_progress" }, INSTALL_BLOCKED_BY_WORK],
    ["update_not_available", INSTALL_FAILED],
    ["update_install_failed", INSTALL_FAILED],
    ["update_security_configuration_invalid", INSTALL_FAILED],
    ["update_endpoint_configuration_invalid", INSTALL_FAILED],
    [new Error("Palvatrenook host bridge is not available"), INSTALL_FAILED],
    [null, INSTALL_FAILED],
    [{}, INSTALL_FAILED],
  ];
  it.each(cases)("%j", (rejection, sentence) => {
    expect(installFailureMessage(rejection)).toBe(sentence);
  });
});

describe("check replies", () => {
  const cases: Array<[unknown, ReturnType<typeof checkOutcome>]> = [
    [{ status: "available", version: "1.0.7" }, { status: "available", version: "1.0.7" }],
    [{ status: "available", version: "2.0.0-rc.1+b5" }, { status: "available", version: "2.0.0-rc.1+b5" }],
    [{ status: "up_to_date", version: null }, { status: "up_to_date" }],
    [{ status: "not_configured", version: null }, { status: "not_configured" }],
    [{ status: "available", version: "" }, { status: "error", message: UNEXPECTED_CHECK_REPLY }],
    [{ status: "available", version: null }, { status: "error", message: UNEXPECTED_CHECK_REPLY }],
    [{ status: "available" }, { status: "error", message: UNEXPECTED_CHECK_REPLY }],
    [{ status: "available", version: 107 }, { status: "error", message: UNEXPECTED_CHECK_REPLY }],
    [{ status: "installing", version: null }, { status: "error", message: UNEXPECTED_CHECK_REPLY }],
    ["up_to_date", { status: "error", message: UNEXPECTED_CHECK_REPLY }],
    [[], { status: "error", message: UNEXPECTED_CHECK_REPLY }],
    [null, { status: "error", message: CHECK_FAILED }],
    [undefined, { status: "error", message: CHECK_FAILED }],
  ];
  it.each(cases)("%j", (reply, outcome) => {
    expect(checkOutcome(reply)).toEqual(outcome);
  });
});

function harness(start: Partial<AppState> = {}, protectedActive = false) {
  let state: AppState = { ...initialState(), ...start };
  const checks: Array<(value: unknown) => void> = [];
  const installs: string[] = [];
  const flow = new UpdateFlow({
    get: () => state,
    apply: (change) => {
      state = { ...state, ...change };
    },
    protectedWorkflowActive: () => protectedActive,
    check: () => new Promise((resolve) => checks.push(resolve)),
    install: (version) => {
      installs.push(version);
      return new Promise(() => {});
    },
  });
  return { flow, checks, installs, state: () => state };
}

describe("update flow guards", () => {
  it("a second check before the first settles starts nothing", async () => {
    const h = harness();
    void h.flow.checkForUpdates();
    void h.flow.checkForUpdates();
    expect(h.checks).toHaveLength(1);
    h.checks[0]({ status: "up_to_date", version: null });
    await Promise.resolve();
    await Promise.resolve();
    expect(h.state().updateStatus).toBe("up_to_date");
    expect(h.flow.actionOutstanding).toBe(false);
  });

  it("a protected workflow, a busy view or the wizard leaves everything unchanged", () => {
    for (const h of [harness({}, true), harness({ extractionRunning: true }), harness({ welcomeVisible: false })]) {
      const before = h.state();
      void h.flow.checkForUpdates();
      expect(h.checks).toHaveLength(0);
      expect(h.state()).toBe(before);
    }
  });

  it("installing needs the open box and sends the offered version as written", () => {
    const closed = harness({ updateStatus: "available", availableVersion: "1.0.7" });
    void closed.flow.installUpdate();
    expect(closed.installs).toEqual([]);

    const h = harness({ updateStatus: "available", availableVersion: "1.0.7-beta.2", installReviewOpen: true });
    void h.flow.installUpdate();
    void h.flow.installUpdate();
    void h.flow.checkForUpdates();
    expect(h.installs).toEqual(["1.0.7-beta.2"]);
    expect(h.checks).toHaveLength(0);
    expect(h.state()).toMatchObject({ updateStatus: "installing", installReviewOpen: false, availableVersion: "1.0.7-beta.2" });
  });

  it("a new check closes the box and hides the offered version until its reply", async () => {
    const h = harness({ updateStatus: "available", availableVersion: "1.0.7", installReviewOpen: true });
    void h.flow.checkForUpdates();
    expect(h.state()).toMatchObject({ updateStatus: "checking", installReviewOpen: false, availableVersion: null });
    h.checks[0]({ status: "available", version: "1.0.8" });
    await Promise.resolve();
    await Promise.resolve();
    expect(h.state()).toMatchObject({ updateStatus: "available", installReviewOpen: false, availableVersion: "1.0.8" });
  });

  it("a rejected installation needs a new check before another", async () => {
    let state: AppState = { ...initialState(), updateStatus: "available", availableVersion: "1.0.7", installReviewOpen: true };
    const sent: string[] = [];
    const flow = new UpdateFlow({
      get: () => state,
      apply: (change) => {
        state = { ...state, ...change };
      },
      protectedWorkflowActive: () => false,
      install: async (version) => {
        sent.push(version);
        throw "update_version_changed";
      },
    });
    await flow.installUpdate();
    expect(state).toMatchObject({ updateStatus: "error", updateError: INSTALL_VERSION_CHANGED });
    flow.openReview();
    await flow.installUpdate();
    expect(sent).toEqual(["1.0.7"]);
    expect(flow.actionOutstanding).toBe(false);
  });
});
