// A scripted stand-in for the desktop host, injected into the page before its
// own script runs. It answers the page's bridge calls the way the host does
// (a JSON text holding {"reply": ...} or {"rejection": ...}), logs every call,
// and can hold a call back until the test releases it.
(() => {
  const config = window.__pvFakeConfig || {};
  const calls = [];
  const pending = [];
  const scripted = {};

  const defaults = {
    get_service_environment: { reply: { environment: "production", is_staging: false } },
    "path:resolve_directory": {
      fn: (args) => ({ reply: { home: "/home/tester", document: "/home/tester/Documents", download: "/home/tester/Downloads" }[args.directory] ?? null }),
    },
    "path:join": { fn: (args) => ({ reply: args.paths.join("/").replace(/\/+/g, "/") }) },
    "dialog:open": { reply: null },
    "opener:reveal_item_in_dir": { reply: null },
    detect_ios_backups: { reply: { ok: true, error: null, backup_root: null, backups: [] } },
    detect_ios_backups_in_root: { fn: (args) => ({ reply: { ok: true, error: null, backup_root: args.root, backups: [] } }) },
    inspect_whatsapp_android_export: { reply: [] },
    begin_update_protected_workflow: { reply: "1" },
    finish_update_protected_workflow: { reply: null },
    record_product_success_event: { reply: null },
    check_palvatrenook_update: { reply: { status: "up_to_date", version: null } },
  };

  for (const [command, answer] of Object.entries(config.answers || {})) scripted[command] = [answer];

  function nextAnswer(command, args) {
    const queue = scripted[command];
    let answer = queue && queue.length ? (queue.length > 1 ? queue.shift() : queue[0]) : defaults[command];
    if (!answer) return { rejection: `fake host has no answer for ${command}` };
    if (answer.fn) answer = answer.fn(args);
    return answer;
  }

  function envelope(answer) {
    if (Object.prototype.hasOwnProperty.call(answer, "rejection")) return JSON.stringify({ rejection: answer.rejection });
    return JSON.stringify({ reply: answer.reply === undefined ? null : answer.reply });
  }

  const handler = {
    postMessage(message) {
      const args = JSON.parse(JSON.stringify(message.args ?? {}));
      calls.push({ command: message.command, args });
      const answer = nextAnswer(message.command, args);
      if (answer.defer) {
        return new Promise((resolve) => pending.push({ command: message.command, args, resolve }));
      }
      return Promise.resolve(envelope(answer));
    },
  };

  window.__pvFake = {
    calls,
    // Sets the answers of a command: one answer, or a list used in turn (the last repeats).
    script(command, answers) {
      scripted[command] = Array.isArray(answers) ? answers.slice() : [answers];
    },
    pendingCommands() {
      return pending.map((p) => p.command);
    },
    // Answers the oldest held call of a command.
    release(command, answer) {
      const index = pending.findIndex((p) => p.command === command);
      if (index < 0) throw new Error(`no held call of ${command}`);
      const [held] = pending.splice(index, 1);
      held.resolve(envelope(answer));
    },
  };

  if (!config.noBridge) {
    window.webkit = { messageHandlers: { palvatrenook: handler } };
  }
})();
