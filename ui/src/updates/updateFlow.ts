// Checking for and installing a release, both started only by the user's
// click. The update state lives in the root view's state; this flow is the
// only writer of it.
import { checkPalvatrenookUpdate, installPalvatrenookUpdate } from "../host/client";
import { busy } from "../wizard/derived";
import type { AppState } from "../wizard/state";
import { checkOutcome, installFailureMessage } from "./updateMessages";

export type UpdateFlowDeps = {
  get: () => AppState;
  apply: (change: Partial<AppState>) => void;
  protectedWorkflowActive: () => boolean;
  check?: () => Promise<unknown>;
  install?: (expectedVersion: string) => Promise<unknown>;
};

export class UpdateFlow {
  // Set and read synchronously: a second click that lands before React has
  // redrawn the button as disabled must not start a second call.
  actionOutstanding = false;

  constructor(private readonly deps: UpdateFlowDeps) {}

  private blocked(): boolean {
    const s = this.deps.get();
    return this.actionOutstanding || busy(s) || this.deps.protectedWorkflowActive() || !s.welcomeVisible;
  }

  async checkForUpdates(): Promise<void> {
    if (this.blocked()) return;
    this.actionOutstanding = true;
    this.deps.apply({ updateStatus: "checking", installReviewOpen: false, availableVersion: null, updateError: "" });
    try {
      let reply: unknown;
      try {
        reply = await (this.deps.check ?? checkPalvatrenookUpdate)();
      } catch {
        reply = null;
      }
      const outcome = checkOutcome(reply);
      if (outcome.status === "available") {
        this.deps.apply({ updateStatus: "available", availableVersion: outcome.version });
      } else if (outcome.status === "error") {
        this.deps.apply({ updateStatus: "error", updateError: outcome.message });
      } else {
        this.deps.apply({ updateStatus: outcome.status });
      }
    } finally {
      this.actionOutstanding = false;
    }
  }

  openReview(): void {
    const s = this.deps.get();
    if (busy(s) || s.updateStatus !== "available") return;
    this.deps.apply({ installReviewOpen: true });
  }

  closeReview(): void {
    this.deps.apply({ installReviewOpen: false });
  }

  async installUpdate(): Promise<void> {
    const s = this.deps.get();
    const version = s.availableVersion;
    if (!s.installReviewOpen || s.updateStatus !== "available" || !version) return;
    if (this.blocked()) return;
    this.actionOutstanding = true;
    this.deps.apply({ updateStatus: "installing", installReviewOpen: false, updateError: "" });
    try {
      // On success the host restarts the application and this never settles.
      await (this.deps.install ?? installPalvatrenookUpdate)(version);
    } catch (rejection) {
      this.deps.apply({ updateStatus: "error", updateError: installFailureMessage(rejection) });
    } finally {
      this.actionOutstanding = false;
    }
  }
}
