// The one place where the page talks to the desktop host. The host answers
// every call with a JSON text holding either {"reply": value} or
// {"rejection": value}; the rejection value is the host's own error value
// (an object {code} or a plain text) and is thrown unchanged. The desktop host
// sends that text as the message of the error the posted message is rejected
// with: WebKit carries a text back without the host making a JavaScript value,
// which it cannot do safely once the call has waited a while.

export type HostBridge = {
  postMessage(message: { command: string; args: Record<string, unknown> }): Promise<unknown>;
};

type BridgeWindow = {
  webkit?: { messageHandlers?: { palvatrenook?: HostBridge } };
};

export const NO_HOST_BRIDGE_MESSAGE = "Palvatrenook host bridge is not available";

export function hostBridge(): HostBridge | null {
  if (typeof window === "undefined") return null;
  const handler = (window as unknown as BridgeWindow).webkit?.messageHandlers?.palvatrenook;
  return handler && typeof handler.postMessage === "function" ? handler : null;
}

export function hasHostBridge(): boolean {
  return hostBridge() !== null;
}

function readEnvelope(answer: unknown): { ok: true; value: unknown } | { ok: false; value: unknown } {
  let envelope: unknown = answer;
  if (typeof answer === "string") {
    try {
      envelope = JSON.parse(answer);
    } catch {
      throw new Error("Palvatrenook host answered with unreadable JSON");
    }
  }
  if (envelope !== null && typeof envelope === "object" && !Array.isArray(envelope)) {
    const record = envelope as Record<string, unknown>;
    if (Object.prototype.hasOwnProperty.call(record, "reply")) return { ok: true, value: record.reply };
    if (Object.prototype.hasOwnProperty.call(record, "rejection")) return { ok: false, value: record.rejection };
  }
  throw new Error("Palvatrenook host answered without a reply or rejection");
}

async function post(bridge: HostBridge, command: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await bridge.postMessage({ command, args });
  } catch (error) {
    // WebKit's own failures (no handler, another origin) are no envelope.
    if (error instanceof Error && error.message.startsWith("{")) return error.message;
    throw error;
  }
}

export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) throw new Error(NO_HOST_BRIDGE_MESSAGE);
  const answer = await post(bridge, command, args);
  const envelope = readEnvelope(answer);
  if (!envelope.ok) throw envelope.value;
  return envelope.value as T;
}
