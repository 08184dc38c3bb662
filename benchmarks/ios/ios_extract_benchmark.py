#!/usr/bin/env python3
"""Reads generated iPhone backups with the real engine beside the sqlite3 floor.

Each case is an iOS 16 sms.db of 1,000,000 messages in 2,000 chats, written by
pv-ios-fixture with the indexes the phone keeps, the chosen person's messages
spread through the table:
  person200k  the person has 200,000 messages and 5,000 attachments (files);
  person20k   the person has 20,000 messages and 500 attachments: the cost
              should follow the person, not the database.
Every run, "extract-consumer" (the sms_ios channel, into a fresh private
stage) and its floor take turns: the sqlite3 command-line tool reading the
person's rows from the same sms.db, the columns, join and order the engine
asks for, its output thrown away. Prints the medians of wall time, processor
time (user + system) and peak resident memory of each, and our/floor ratios
(goal: at most 2x). A third turn, pv-ios-snapshot, takes only the private
copies the engine reads from (Manifest.db, sms.db, the address book), opens
and checks them as the engine does and removes them: that part of ours is
printed on a line of its own. The engine reads sms.db while it is copied, so
the copies made whole and alone take longer than they add to ours.

--same-as ENGINE also runs another engine build once per case and compares
extract.json and consumer_stage.json with ours, byte for byte, once
"generated_utc_ms" (and the extract's hash in the stage record, which covers
it) are masked.

Usage: benchmarks/ios/ios_extract_benchmark.py [--build DIR] [--engine PATH]
       [--case person200k|person20k ...] [--runs N] [--data DIR]
       [--same-as ENGINE]
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ENGINE_IN_BUILD = os.path.join("bundle", "resources", "palvatrenook-extract-engine",
                               "palvatrenook-extract-engine")
CONTACT = "+14155550100"
# (messages, chats, person's messages, person's attachments)
CASES = {
    "person200k": (1_000_000, 2_000, 200_000, 5_000),
    "person20k": (1_000_000, 2_000, 20_000, 500),
}
# The message columns the sms_ios reader asks for, in its order.
COLUMNS = ("ROWID guid text attributedBody handle_id service date is_from_me "
           "associated_message_guid associated_message_type associated_message_emoji "
           "date_edited date_retracted message_summary_info item_type group_action_type "
           "group_title cache_has_attachments other_handle").split()


def sms_db_path(backup):
    # The stored name of HomeDomain-Library/SMS/sms.db.
    return os.path.join(backup, "3d", "3d0d7e5fb2ce288813306e4d4636395e047a3d28")


def generate(fixture, folder, case):
    backup = os.path.join(folder, case)
    done = backup + ".done"
    if os.path.exists(done):
        return backup
    shutil.rmtree(backup, ignore_errors=True)
    print(f"  generating {case} in {backup} ...", flush=True)
    subprocess.run([fixture, backup, "--benchmark", *map(str, CASES[case])], check=True)
    open(done, "w").close()
    return backup


def timed(command, stdin_path=None, stdout_path=os.devnull):
    """Runs a command under /usr/bin/time: (wall s, cpu s, peak MB, exit code)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as figures:
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        with open(stdout_path, "wb") as out:
            code = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", figures.name,
                                   *command], stdin=stdin, stdout=out,
                                  stderr=subprocess.DEVNULL).returncode
        if stdin_path:
            stdin.close()
        wall, user, system, peak_kb = figures.read().split()[-4:]
    return float(wall), float(user) + float(system), int(peak_kb) / 1024, code


def fresh_stage():
    tmp = os.path.realpath(os.environ.get("TMPDIR", "/tmp"))
    stage = os.path.join(tmp, "palvatrenook-consumer-" + os.urandom(16).hex())
    os.mkdir(stage, 0o700)
    return stage


def run_engine(engine, backup, scratch, keep=None):
    """One extract-consumer run: figures, the reply, and the stage's records if kept."""
    stage = fresh_stage()
    try:
        request = os.path.join(scratch, "request.json")
        with open(request, "w") as f:
            json.dump({"backup_path": backup, "channels": ["sms_ios"], "contact": CONTACT,
                       "include_direct_chats": True, "include_group_chats": True,
                       "whatsapp_android_exports": [], "workspace_dir": stage}, f)
        reply_path = os.path.join(scratch, "reply.json")
        figures = timed([engine, "extract-consumer"], request, reply_path)
        with open(reply_path) as f:
            reply = json.load(f)
        if keep is not None and reply.get("ok"):
            for name in ("extract.json", "consumer_stage.json"):
                with open(os.path.join(stage, name), "rb") as f:
                    keep[name] = f.read()
        return figures, reply
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def floor_query(db):
    """The engine's query of the person's chats, for the sqlite3 tool."""
    chats = subprocess.run(
        ["sqlite3", db, "SELECT DISTINCT chat_id FROM chat_handle_join WHERE handle_id IN "
         f"(SELECT ROWID FROM handle WHERE id = '{CONTACT}') ORDER BY chat_id"],
        check=True, capture_output=True, text=True).stdout.split()
    columns = ", ".join("m." + c for c in COLUMNS)
    return ";\n".join(
        f"SELECT {columns} FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID "
        f"WHERE j.chat_id = {chat} ORDER BY m.date, m.ROWID" for chat in chats) + ";"


def run_snapshot(tool, backup):
    """The engine's private copies and their checks alone: (wall s, cpu s, peak MB)."""
    wall, cpu, peak, code = timed([tool, backup])
    if code != 0:
        sys.exit(f"{tool} failed on {backup}")
    return wall, cpu, peak


def run_floor(db, query_path):
    uri = f"file:{db}?mode=ro&immutable=1"
    return timed(["sqlite3", "-bail", "-init", query_path, uri, ".quit"])


def masked(name, data):
    text = data.decode("utf-8")
    text = re.sub(r'"generated_utc_ms":-?\d+', '"generated_utc_ms":0', text)
    if name == "consumer_stage.json":
        text = re.sub(r'"extract_json_sha256":"[0-9a-f]{64}"', '"extract_json_sha256":""', text)
    return text


def compare(ours, theirs, other):
    same = True
    for name in ("extract.json", "consumer_stage.json"):
        a, b = masked(name, ours[name]), masked(name, theirs[name])
        if a == b:
            print(f"    {name}: byte-identical to {other} ({len(ours[name]):,} bytes, "
                  "generated_utc_ms masked)")
            continue
        same = False
        at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        print(f"    {name}: DIFFERS from {other} at character {at:,} "
              f"(ours {len(a):,}, theirs {len(b):,}): ours ...{a[max(0, at - 60):at + 60]!r}"
              f" theirs ...{b[max(0, at - 60):at + 60]!r}")
    return same


def median(values):
    return statistics.median(values)


def run_case(args, case, data, scratch):
    backup = generate(args.fixture, data, case)
    db = sms_db_path(backup)
    query_path = os.path.join(scratch, f"{case}.sql")
    with open(query_path, "w") as f:
        f.write(floor_query(db) + "\n")
    messages, chats, person, attachments = CASES[case]
    print(f"{case}: sms.db of {messages:,} messages in {chats:,} chats "
          f"({os.path.getsize(db) / 2**20:.0f} MB), the person {person:,} with "
          f"{attachments:,} attachments")
    # Warm the page cache for both, then take turns.
    run_floor(db, query_path)
    (_, reply) = run_engine(args.engine, backup, scratch)
    if not reply.get("ok"):
        print(f"  engine failed: {reply.get('error')}")
        return False
    ours, floor, copies, stages = [], [], [], {}
    kept = {}
    for i in range(args.runs):
        figures, reply = run_engine(args.engine, backup, scratch, kept if i == 0 else None)
        ours.append(figures)
        floor.append(run_floor(db, query_path))
        copies.append(run_snapshot(args.snapshot, backup))
        for event in reply["result"].get("consumer_diagnostics", {}).get("history", []):
            stages.setdefault(event["stage"], []).append(event["elapsed_ms"])
    count = reply["result"]["message_count"]
    o = [median(x) for x in list(zip(*ours))[:3]]
    f = [median(x) for x in list(zip(*floor))[:3]]
    print(f"  {'':24}{'wall s':>9}{'cpu s':>9}{'peak MB':>9}   (medians of {args.runs})")
    print(f"  {'ours: extract-consumer':24}{o[0]:9.2f}{o[1]:9.2f}{o[2]:9.0f}   "
          f"{count:,} messages")
    c = [median(x) for x in zip(*copies)]
    print(f"  {'  of which private copy':24}{c[0]:9.2f}{c[1]:9.2f}{c[2]:9.0f}   "
          "Manifest.db, sms.db and the address book copied, opened, checked, removed")
    print(f"  {'floor: sqlite3 query':24}{f[0]:9.2f}{f[1]:9.2f}{f[2]:9.0f}")
    wall_ratio = o[0] / max(f[0], 0.01)
    cpu_ratio = o[1] / max(f[1], 0.01)
    verdict = "within" if wall_ratio <= 2.0 else "MISSES"
    print(f"  ratio ours/floor: wall {wall_ratio:.2f}x, cpu {cpu_ratio:.2f}x "
          f"({verdict} the 2x goal); peak {o[2]:.0f} MB; without the private copy "
          f"wall {(o[0] - c[0]) / max(f[0], 0.01):.2f}x")
    # Where our time went, from the engine's own trace (the sms.db snapshot is
    # part of channel_sms_ios).
    spent = [(name, median(ms)) for name, ms in stages.items() if median(ms) >= 5]
    print("  ours by stage, ms: " + ", ".join(f"{name} {ms:.0f}" for name, ms in spent))
    if args.same_as:
        theirs = {}
        (_, other_reply) = run_engine(args.same_as, backup, scratch, theirs)
        if not other_reply.get("ok"):
            print(f"    {args.same_as} failed: {other_reply.get('error')}")
            return False
        return compare(kept, theirs, args.same_as)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--engine", help="the engine to measure (default: the build's)")
    parser.add_argument("--case", action="append", choices=sorted(CASES))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--data", help="keep generated backups here and reuse them "
                        "(default: a temporary folder, removed)")
    parser.add_argument("--same-as", help="another engine whose extract.json must match ours")
    args = parser.parse_args()
    args.engine = os.path.abspath(args.engine or os.path.join(args.build, ENGINE_IN_BUILD))
    args.fixture = os.path.join(args.build, "bin", "pv-ios-fixture")
    args.snapshot = os.path.join(args.build, "bin", "pv-ios-snapshot")
    for tool in (args.engine, args.fixture, args.snapshot, args.same_as):
        if tool and not os.access(tool, os.X_OK):
            sys.exit(f"not found: {tool} (build it first)")
    if not shutil.which("sqlite3"):
        sys.exit("the sqlite3 command-line tool is needed for the floor")
    if args.same_as:
        args.same_as = os.path.abspath(args.same_as)
    cases = args.case or ["person200k", "person20k"]
    with tempfile.TemporaryDirectory(prefix="pv-ios-bench-") as scratch:
        data = os.path.abspath(args.data) if args.data else os.path.join(scratch, "data")
        os.makedirs(data, exist_ok=True)
        ok = all([run_case(args, case, data, scratch) for case in cases])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
