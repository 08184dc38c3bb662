#!/usr/bin/env python3
"""Delivers a large export with the real engine and prints the figures.

A private stage of 5,000 messages with 500 distinct photos (the render
benchmark's generator), rendered once, then "deliver-consumer-export" with the
share ZIP into a fresh folder, each run from a fresh copy of the stage (a
delivery compacts its stage). Beside the engine's time it prints its peer,
measured in the same run on the same files: copying the PDF and the photos
with cp and packing the folder with zip (stored, as the engine stores
pictures and PDFs). The engine does more than the peer (every file flushed,
read back and hashed, the ZIP read back), so the figure to watch is the
ratio from one version to the next, not the ratio to the peer.

The second case delivers many small attachments (100,000 of 2 KB by
default, one per message, beside a stand-in PDF), without and with the ZIP,
where the cost is per file rather than per byte. Its floor is cp -r of the
same attachments and one sync -f of the file system they land on (goal: the
delivery without the ZIP within 2x of it). Every engine figure comes with its
peak resident memory.

--same-as ENGINE delivers each case's stage once more with ours and with that
engine, with the ZIP, and compares the two destinations: every entry's kind,
mode, size, link count and bytes, the ZIPs byte for byte with their times
masked (same_delivery.py).

Usage: benchmarks/delivery/delivery_benchmark.py [path/to/palvatrenook-extract-engine]
       [--messages N] [--photos N] [--runs N] [--many N] [--many-runs N] [--same-as ENGINE]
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "render"))
import render_benchmark  # noqa: E402  (the stage generator, timed runs)
import same_delivery  # noqa: E402

NAME = "Palvatrenook_Jane_Doe_0123_0000002a"


def deliver(engine, master, temp, out, pdf, make_zip):
    """One delivery from a fresh copy of the stage into the new folder out:
    (seconds, peak MB), or None when it failed."""
    stage = os.path.join(temp, "palvatrenook-consumer-" + os.urandom(16).hex())
    shutil.copytree(master, stage)
    os.mkdir(out)
    request = {"bundle_dir": stage, "temp_pdf_path": pdf, "output_parent": out,
               "pdf_filename": NAME + ".pdf", "make_zip": make_zip}
    try:
        seconds, peak_mb, proc = render_benchmark.timed([engine, "deliver-consumer-export"],
                                                        json.dumps(request).encode())
    finally:
        shutil.rmtree(stage)
    reply = json.loads(proc.stdout)
    if not reply.get("ok"):
        print("delivery failed:", reply.get("error"))
        return None
    return seconds, peak_mb


def same_as(engine, other, master, temp, scratch, pdf):
    """Delivers the stage with both engines and says whether they wrote the same."""
    ours, theirs = os.path.join(scratch, "same-ours"), os.path.join(scratch, "same-theirs")
    try:
        if not deliver(engine, master, temp, ours, pdf, True) or \
                not deliver(other, master, temp, theirs, pdf, True):
            return False
        lines = same_delivery.differences(ours, theirs)
        print("same as %s: %s" % (other, "the folder and the ZIP, byte for byte (times masked)"
                                  if not lines else "NO"))
        for line in lines:
            print("  " + line)
        return not lines
    finally:
        shutil.rmtree(ours, ignore_errors=True)
        shutil.rmtree(theirs, ignore_errors=True)


# The smallest file the engine takes for a rendered PDF; the many-attachments
# case measures the attachments, not the PDF.
STAND_IN_PDF = b"%PDF-1.4\n%" + b"x" * 64 + b"\n%%EOF\n"


def many_attachments(engine, count, runs, temp, scratch, other):
    master = os.path.join(scratch, "many-stage")
    os.mkdir(master, 0o700)
    started = time.time()
    render_benchmark.write_stage(master, count, [os.urandom(2048) for _ in range(count)])
    print("export: %d messages, %d attachments of 2 KB (made in %.0f s)" %
          (count, count, time.time() - started))
    pdf = os.path.join(temp, "palvatrenook-consumer-pdf-bench-" + os.urandom(16).hex() + ".pdf")
    with open(pdf, "wb") as f:
        f.write(STAND_IN_PDF)
    try:
        figures = {}
        for make_zip in (False, True):
            times, peaks = [], []
            for run in range(runs):
                out = os.path.join(scratch, "many-out%d" % run)
                done = deliver(engine, master, temp, out, pdf, make_zip)
                shutil.rmtree(out)
                if not done:
                    return 1
                times.append(done[0])
                peaks.append(done[1])
            figures[make_zip] = (statistics.median(times), max(peaks))
        floor = []
        for run in range(runs):
            peer = os.path.join(scratch, "many-peer%d" % run)
            os.mkdir(peer)
            started = time.time()
            subprocess.run(["cp", "-r", os.path.join(master, "attachments"), peer], check=True)
            subprocess.run(["sync", "-f", peer], check=True)
            floor.append(time.time() - started)
            shutil.rmtree(peer)
        floor = statistics.median(floor)
        for make_zip in (False, True):
            seconds, peak = figures[make_zip]
            print("deliver %d attachments%s: %.2f s (median of %d), peak %.0f MB; "
                  "engine/floor %.2f%s" %
                  (count, " with ZIP" if make_zip else "", seconds, runs, peak, seconds / floor,
                   "" if make_zip else " (goal <= 2.0)"))
        print("floor cp -r + sync -f: %.2f s (median of %d)" % (floor, runs))
        if other and not same_as(engine, other, master, temp, scratch, pdf):
            return 1
        return 0
    finally:
        os.unlink(pdf)
        shutil.rmtree(master, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine", nargs="?", default=render_benchmark.DEFAULT_ENGINE)
    parser.add_argument("--messages", type=int, default=5_000)
    parser.add_argument("--photos", type=int, default=500)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--many", type=int, default=100_000)
    parser.add_argument("--many-runs", type=int, default=1)
    parser.add_argument("--same-as", metavar="ENGINE")
    args = parser.parse_args()

    temp = os.path.realpath(os.environ.get("TMPDIR") or "/tmp")
    scratch = tempfile.mkdtemp()
    master = os.path.join(scratch, "stage")
    os.mkdir(master, 0o700)
    pdf = None
    try:
        render_benchmark.write_stage(master, args.messages,
                                     render_benchmark.make_photos(scratch, args.photos, "screen"))
        stage = os.path.join(temp, "palvatrenook-consumer-" + os.urandom(16).hex())
        shutil.copytree(master, stage)
        _, _, proc = render_benchmark.timed(
            [args.engine, "render-consumer-pdf"],
            json.dumps({"bundle_dir": stage, "order_mode": "by_date"}).encode())
        shutil.rmtree(stage)
        reply = json.loads(proc.stdout)
        if not reply.get("ok"):
            print("render failed:", reply.get("error"))
            return 1
        pdf = reply["result"]["pdf_path"]
        size = (os.path.getsize(pdf) + sum(
            os.path.getsize(os.path.join(master, "attachments", n))
            for n in os.listdir(os.path.join(master, "attachments")))) / 1e6
        print("export: %d messages, %d photos, %.0f MB with the PDF" %
              (args.messages, args.photos, size))

        engine_times, peer_times, peaks = [], [], []
        for run in range(args.runs):
            out = os.path.join(scratch, "out%d" % run)
            done = deliver(args.engine, master, temp, out, pdf, True)
            shutil.rmtree(out)
            if not done:
                return 1
            engine_times.append(done[0])
            peaks.append(done[1])

            peer = os.path.join(scratch, "peer%d" % run)
            folder = os.path.join(peer, NAME)
            os.makedirs(folder)
            started = time.time()
            subprocess.run(["cp", pdf, os.path.join(folder, NAME + ".pdf")], check=True)
            subprocess.run(["cp", "-r", os.path.join(master, "attachments"), folder], check=True)
            subprocess.run(["zip", "-q", "-0", "-r", NAME + ".zip", NAME], cwd=peer, check=True)
            subprocess.run(["sync", "-f", peer], check=True)
            peer_times.append(time.time() - started)
            shutil.rmtree(peer)
        engine = statistics.median(engine_times)
        peer = statistics.median(peer_times)
        print("deliver with ZIP: %.2f s (median of %d), %.0f MB/s, peak %.0f MB" %
              (engine, args.runs, size / engine, max(peaks)))
        print("peer cp + zip -0 + sync: %.2f s, %.0f MB/s; engine/peer %.2f" %
              (peer, size / peer, engine / peer))
        if args.same_as and not same_as(args.engine, args.same_as, master, temp, scratch, pdf):
            return 1
        if args.many > 0:
            return many_attachments(args.engine, args.many, args.many_runs, temp, scratch,
                                    args.same_as)
        return 0
    finally:
        if pdf and os.path.exists(pdf):
            os.unlink(pdf)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
