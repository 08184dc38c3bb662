import { useEffect } from "react";
import type { AppState } from "../wizard/state";

type Apply = (change: (s: AppState) => AppState) => void;

export function elapsedSecondsSince(startedAtMs: number, now: number): number {
  return Math.max(0, Math.floor((now - startedAtMs) / 1000));
}

// Counts the running creation's whole seconds. A finished or failed creation
// gets its final value once and stops ticking; a new start restarts the count.
export function useElapsedClock(phase: AppState["creationPhase"], startedAt: number | null, apply: Apply): void {
  useEffect(() => {
    if (startedAt === null || phase === "idle") return undefined;
    const tick = () => {
      const seconds = elapsedSecondsSince(startedAt, Date.now());
      apply((s) => (s.elapsedSeconds === seconds ? s : { ...s, elapsedSeconds: seconds }));
    };
    tick();
    if (phase.endsWith("_complete") || phase.endsWith("_failed")) return undefined;
    const timer = window.setInterval(tick, 1000);
    return () => window.clearInterval(timer);
  }, [phase, startedAt, apply]);
}
