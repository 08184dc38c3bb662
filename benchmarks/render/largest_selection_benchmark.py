#!/usr/bin/env python3
"""Renders the largest selections the extraction's limits allow, on two cores.

An extraction refuses a selection of more messages or more text than
engine/src/model/extract_limits.h allows; whatever it takes, the renderer
must then turn into a PDF within the render's time limit of 300 s, also on
a machine of two cores. The limits are read from that header, so the cases
follow them:
  messages  the most messages allowed, each a few bytes of text;
  text      the most text allowed, in eight messages;
  both      the most messages allowed, the most text spread over them.
Each is written as a private stage in the temporary directory and rendered
by "render-consumer-pdf" pinned to two of the processors this script may
use (taskset), once. The figure printed is the wall time beside the limit,
with the processor time (user + system), the peak memory and the load of the
machine when the run ended, since the machine is shared:
  largest selection, <case>: <s> s, limit 300 s, ratio <r> (goal <= 0.5), ...

Usage: benchmarks/render/largest_selection_benchmark.py [ENGINE]
       [--case messages|text|both ...] [--cores N]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from render_benchmark import DEFAULT_ENGINE, TEXTS, write_stage  # noqa: E402

LIMITS = os.path.join(ROOT, "engine", "src", "model", "extract_limits.h")
RENDER_LIMIT_S = 300.0
GOAL_RATIO = 0.5


def extract_limits():
    """(messages, text bytes) as the header states them."""
    text = open(LIMITS).read()
    messages = re.search(r"kMaxExtractMessages\s*=\s*([\d']+)\s*;", text).group(1)
    size = re.search(r"kMaxExtractTextBytes\s*=\s*([^;]+);", text).group(1)
    size = re.sub(r"(\d)ull", r"\1", size)
    if not re.fullmatch(r"[\d\s<>()*+]+", size):
        raise SystemExit("cannot read the text limit: " + size)
    return int(messages.replace("'", "")), int(eval(size))


def texts_of(case, messages, text_bytes):
    # A little below each limit: names, titles and the counted cost of the
    # participants take the rest.
    margin = 4096
    if case == "messages":
        return ["%d ok" % i for i in range(messages)]
    if case == "text":
        count = 8
        unit = TEXTS[7] + " "
        per = (text_bytes - margin) // count
        return [(unit * (per // len(unit) + 1))[:per] for _ in range(count)]
    per = (text_bytes - margin) // messages
    out = []
    for i in range(messages):
        head = "%d " % i
        body = TEXTS[i % len(TEXTS)]
        while len((head + body).encode()) < per:
            body += " " + TEXTS[(i + len(body)) % len(TEXTS)]
        out.append((head + body).encode()[:per].decode(errors="ignore"))
    return out


def pinned_cpus(count):
    cpus = sorted(os.sched_getaffinity(0))
    return cpus[:count]


def render(engine, stage, cpus):
    request = json.dumps({"bundle_dir": stage, "order_mode": "by_date"}).encode()
    started = time.time()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "taskset", "-c",
                           ",".join(map(str, cpus)), engine, "render-consumer-pdf"],
                          input=request, capture_output=True)
    elapsed = time.time() - started
    peak_kb, user, system = proc.stderr.decode().strip().splitlines()[-1].split()
    reply = json.loads(proc.stdout or b"{}")
    return elapsed, float(user) + float(system), int(peak_kb) / 1024, reply


def run_case(engine, case, limits, cpus):
    messages, text_bytes = limits
    texts = texts_of(case, messages, text_bytes)
    count = len(texts)
    size = sum(len(t.encode()) for t in texts)
    temp = os.path.realpath(os.environ.get("TMPDIR") or "/tmp")
    stage = os.path.join(temp, "palvatrenook-consumer-" + os.urandom(16).hex())
    os.mkdir(stage, 0o700)
    try:
        write_stage(stage, count, [], texts)
        del texts
        elapsed, cpu, peak_mb, reply = render(engine, stage, cpus)
        load = os.getloadavg()[0]
        if not reply.get("ok"):
            print("largest selection, %s: render failed: %s" % (case, reply.get("error")))
            return False
        pdf = reply["result"]["pdf_path"]
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        pages = int(re.search(r"Pages:\s+(\d+)", info).group(1))
        os.unlink(pdf)
        ratio = elapsed / RENDER_LIMIT_S
        print("largest selection, %s (%d messages, %.1f MB of text): %.1f s, limit %.0f s, "
              "ratio %.2f (goal <= %.1f); processor %.1f s on %d cores, peak %.0f MB, "
              "%d pages, load %.1f"
              % (case, count, size / 1e6, elapsed, RENDER_LIMIT_S, ratio, GOAL_RATIO, cpu,
                 len(cpus), peak_mb, pages, load))
        return elapsed < RENDER_LIMIT_S
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine", nargs="?", default=DEFAULT_ENGINE)
    parser.add_argument("--case", action="append", choices=["messages", "text", "both"])
    parser.add_argument("--cores", type=int, default=2)
    args = parser.parse_args()
    limits = extract_limits()
    cpus = pinned_cpus(args.cores)
    print("limits: %d messages, %d bytes of text; pinned to processors %s"
          % (limits[0], limits[1], ",".join(map(str, cpus))))
    ok = [run_case(args.engine, case, limits, cpus)
          for case in args.case or ["messages", "text", "both"]]
    return 0 if all(ok) else 1


if __name__ == "__main__":
    sys.exit(main())
