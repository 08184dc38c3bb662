#!/usr/bin/env python3
"""Times the sms.db reader on handles that are hard to read as numbers.

Two iPhone backups, pv-ios-fixture's standard one (the person's chats) with
50,000 more handles in sms.db, taken in turns:

  ordinary  the handles are numbers as the phone writes them ("+1415…");
  long      each is 250 characters of digits, spaced groups after a "+",
            punctuation, vanity letters or extension markers, or a shorter
            one (up to 64 characters) in those shapes.

Both give the same extract. Every ordinary handle is read by libphonenumber
once; of the long ones only the short punctuated ones are (one in eight,
several ordinary readings each: libphonenumber reads them whole), so the long
backup should take about as long. Prints the medians of wall time and peak
memory of each and their ratio.

Usage: sms_handles_benchmark.py [--build DIR] [--engine PATH] [--handles N]
       [--runs N] [--data DIR]
"""
import argparse
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "android"))
from ios_extract_benchmark import ENGINE_IN_BUILD, ROOT, median, run_engine, sms_db_path  # noqa: E402
from sms_addresses_benchmark import long_address  # noqa: E402


def generate(fixture, backup, handles, long_handles):
    if os.path.exists(backup + ".done"):
        return
    shutil.rmtree(backup, ignore_errors=True)
    print(f"generating {backup}", flush=True)
    subprocess.run([fixture, backup, "ios16", "--no-whatsapp"], check=True,
                   stdout=subprocess.DEVNULL)
    rng = random.Random(11)
    db = sqlite3.connect(sms_db_path(backup))
    # The handles go straight into the backup's sms.db: the file keeps its
    # fileID in Manifest.db, only its content grows.
    db.executemany("INSERT INTO handle (id, service) VALUES (?, 'SMS')",
                   ((long_address(i, rng) if long_handles else f"+1415{6000000 + i:07d}",)
                    for i in range(1, handles + 1)))
    db.commit()
    db.close()
    open(backup + ".done", "w").close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--engine", help="the engine to measure (default: the build's)")
    parser.add_argument("--handles", type=int, default=50_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--data", help="keep generated backups here and reuse them")
    args, _ = parser.parse_known_args()
    engine = os.path.abspath(args.engine or os.path.join(args.build, ENGINE_IN_BUILD))
    fixture = os.path.join(args.build, "bin", "pv-ios-fixture")
    for tool in (engine, fixture):
        if not os.access(tool, os.X_OK):
            sys.exit(f"not found: {tool} (build it first)")
    with tempfile.TemporaryDirectory(prefix="pv-ios-handles-bench-") as scratch:
        data = os.path.abspath(args.data) if args.data else os.path.join(scratch, "data")
        os.makedirs(data, exist_ok=True)
        backups = {}
        for name, long_handles in (("ordinary", False), ("long", True)):
            backups[name] = os.path.join(data, f"handles-{name}-{args.handles}")
            generate(fixture, backups[name], args.handles, long_handles)
        figures = {name: [] for name in backups}
        counts = {}
        for _ in range(args.runs):
            for name, backup in backups.items():
                result, reply = run_engine(engine, backup, scratch)
                if not reply.get("ok"):
                    sys.exit(f"the engine failed on {name}: {reply.get('error')}")
                figures[name].append(result)
                counts[name] = reply["result"]["message_count"]
        print(f"sms.db with {args.handles:,} more handles (medians of {args.runs}):")
        for name in backups:
            wall, cpu, peak = (median(x) for x in list(zip(*figures[name]))[:3])
            print(f"  {name:9} handles: {wall:6.2f} s wall, {cpu:6.2f} s cpu, peak {peak:.0f} MB, "
                  f"{counts[name]} messages", flush=True)
        ratio = median([f[0] for f in figures["long"]]) / median([f[0] for f in figures["ordinary"]])
        print(f"  long/ordinary: {ratio:.2f}x (goal: about 1x, the same reading)")
        return 0 if len(set(counts.values())) == 1 else 1


if __name__ == "__main__":
    sys.exit(main())
