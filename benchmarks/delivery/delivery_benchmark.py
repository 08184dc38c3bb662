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
same attachments and one sync -f of the file system they land on.

Usage: benchmarks/delivery/delivery_benchmark.py [path/to/palvatrenook-extract-engine]
       [--messages N] [--photos N] [--runs N] [--many N] [--many-runs N]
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
import render_benchmark  # noqa: E402  (the stage generator)

NAME = "Palvatrenook_Jane_Doe_0123_0000002a"


def timed(args, stdin=None):
    started = time.time()
    proc = subprocess.run(args, input=stdin, capture_output=True)
    return time.time() - started, proc


# The smallest file the engine takes for a rendered PDF; the many-attachments
# case measures the attachments, not the PDF.
STAND_IN_PDF = b"%PDF-1.4\n%" + b"x" * 64 + b"\n%%EOF\n"


def many_attachments(engine, count, runs, temp, scratch):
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
        for make_zip in (False, True):
            times = []
            for run in range(runs):
                stage = os.path.join(temp, "palvatrenook-consumer-" + os.urandom(16).hex())
                shutil.copytree(master, stage)
                out = os.path.join(scratch, "many-out%d" % run)
                os.mkdir(out)
                request = {"bundle_dir": stage, "temp_pdf_path": pdf, "output_parent": out,
                           "pdf_filename": NAME + ".pdf", "make_zip": make_zip}
                seconds, proc = timed([engine, "deliver-consumer-export"],
                                      json.dumps(request).encode())
                shutil.rmtree(stage)
                shutil.rmtree(out)
                reply = json.loads(proc.stdout)
                if not reply.get("ok"):
                    print("delivery failed:", reply.get("error"))
                    return 1
                times.append(seconds)
            print("deliver %d attachments%s: %.2f s (median of %d)" %
                  (count, " with ZIP" if make_zip else "", statistics.median(times), runs))
        floor = []
        for run in range(runs):
            peer = os.path.join(scratch, "many-peer%d" % run)
            os.mkdir(peer)
            started = time.time()
            subprocess.run(["cp", "-r", os.path.join(master, "attachments"), peer], check=True)
            subprocess.run(["sync", "-f", peer], check=True)
            floor.append(time.time() - started)
            shutil.rmtree(peer)
        print("floor cp -r + sync -f: %.2f s (median of %d)" % (statistics.median(floor), runs))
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
        _, proc = timed([args.engine, "render-consumer-pdf"],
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

        engine_times, peer_times = [], []
        for run in range(args.runs):
            stage = os.path.join(temp, "palvatrenook-consumer-" + os.urandom(16).hex())
            shutil.copytree(master, stage)
            out = os.path.join(scratch, "out%d" % run)
            os.mkdir(out)
            request = {"bundle_dir": stage, "temp_pdf_path": pdf, "output_parent": out,
                       "pdf_filename": NAME + ".pdf", "make_zip": True}
            seconds, proc = timed([args.engine, "deliver-consumer-export"],
                                  json.dumps(request).encode())
            shutil.rmtree(stage)
            reply = json.loads(proc.stdout)
            if not reply.get("ok"):
                print("delivery failed:", reply.get("error"))
                return 1
            engine_times.append(seconds)
            shutil.rmtree(out)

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
        print("deliver with ZIP: %.2f s (median of %d), %.0f MB/s" % (engine, args.runs, size / engine))
        print("peer cp + zip -0 + sync: %.2f s, %.0f MB/s; engine/peer %.2f" %
              (peer, size / peer, engine / peer))
        if args.many > 0:
            return many_attachments(args.engine, args.many, args.many_runs, temp, scratch)
        return 0
    finally:
        if pdf and os.path.exists(pdf):
            os.unlink(pdf)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
