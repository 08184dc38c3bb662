#!/usr/bin/env python3
"""What reading a hostile JSON text costs the engine and the host.

The engine is given 16 MiB requests (its largest): a text of "[" that never
closes, one nested just past what it reads, and a flat one of eight million
numbers, each beside the same engine answering a minimal request (its start
and exit, the floor). When a second engine is named with --peer (an older
build), it runs the same requests. The host's command driver is given
run_extraction requests of 25,000 to 200,000 keys it does not define, beside
one of no extra keys; the figure to watch is how the time grows with the
count (linear: twice the keys, about twice the time).

Usage: benchmarks/bridge/json_bounds_benchmark.py --build DIR [--peer ENGINE] [--runs N]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB16 = 16 << 20


def timed(args, stdin, env=None):
    """Wall time, peak resident memory (KB) and standard output of one run.

    The peak is /usr/bin/time's: a child forked by this script would carry
    the script's own peak across its exec.
    """
    with tempfile.TemporaryFile() as given, tempfile.TemporaryFile() as out, \
            tempfile.NamedTemporaryFile(mode="r") as rss:
        given.write(stdin)
        given.seek(0)
        started = time.time()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name] + args,
                              stdin=given, stdout=out, stderr=subprocess.DEVNULL, env=env)
        seconds = time.time() - started
        out.seek(0)
        lines = rss.read().split()
        peak = int(lines[-1]) if lines and lines[-1].isdigit() else 0
        return seconds, peak, proc.returncode, out.read()


def median_run(args, stdin, runs, env=None):
    times, peaks, last = [], [], None
    for _ in range(runs):
        seconds, peak, code, out = timed(args, stdin, env)
        times.append(seconds)
        peaks.append(peak)
        last = (code, out)
    return statistics.median(times), max(peaks), last[0], last[1]


def engine_requests():
    paths = b'"backup_paths":["/nonexistent"]'
    minimal = b"{" + paths + b"}"
    flat = b"{" + paths + b',"pad":[' + b"0," * ((MIB16 - 64) // 2) + b"0]}"
    just_too_deep = b"{" + paths + b',"pad":' + b"[" * 128 + b"]" * 128 + b"}"
    return [("minimal request (floor)", minimal),
            ("16 MiB of [", b"[" * MIB16),
            ("129 levels deep", just_too_deep),
            ("16 MiB flat, 8M numbers", flat)]


def driver_line(keys):
    channels = {k: False for k in ("sms_ios", "sms_android", "whatsapp_ios_direct",
                                   "whatsapp_ios_group", "whatsapp_android_export")}
    request = {"channels": channels}
    for i in range(keys):
        request["unknown_%d" % i] = i
    return ("run_extraction " + json.dumps({"request": request}) + "\n").encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--peer", help="another engine to run the same requests")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    engine = os.path.join(args.build, "bundle/resources/palvatrenook-extract-engine/"
                          "palvatrenook-extract-engine")
    driver = os.path.join(args.build, "bin/pv-command-driver")
    engines = [("engine", engine)] + ([("peer", args.peer)] if args.peer else [])

    print("engine requests (median of %d runs, peak resident memory)" % args.runs)
    for label, stdin in engine_requests():
        for who, path in engines:
            seconds, peak, _, out = median_run([path, "inspect-ios-backups"], stdin, args.runs)
            reply = json.loads(out or b"null") or {}
            answer = "ok" if reply.get("ok") else (reply.get("error") or {}).get("code")
            print("  %-26s %-6s %7.2f s  %8d KB  %s" % (label, who, seconds, peak, answer))

    if not os.access(driver, os.X_OK):
        print("no command driver at %s: the host part is skipped" % driver)
        return 0
    print("host argument reading: run_extraction through pv-command-driver")
    # The driver keeps its records and app data in a folder of its own.
    scratch = tempfile.mkdtemp(prefix="pv-bridge-bench-")
    env = dict(os.environ, TMPDIR=scratch, XDG_DATA_HOME=os.path.join(scratch, "data"))
    floor = None
    for keys in (0, 25000, 50000, 100000, 200000):
        seconds, peak, code, out = median_run([driver, "--engine", "/bin/true"],
                                              driver_line(keys), args.runs, env)
        if code != 0 or b'"reply"' not in out:
            print("  driver failed (exit %d): %s" % (code, out[:200]))
            return 1
        floor = seconds if floor is None else floor
        print("  %7d unknown keys %7.2f s  %8d KB  (%.2f s over no keys)" %
              (keys, seconds, peak, seconds - floor))
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
