#!/usr/bin/env python3
"""Times the SMS backup reader on addresses that are hard to read as numbers.

Two SMS Backup & Restore files of the same records (400,000 by default, one
in ten with the chosen person, the same bodies and dates), taken in turns:

  ordinary  the other people are 300 numbers written as phones write them;
  long      every other record has an address of its own: 250 characters
            of digits, spaced groups after a "+", punctuation, vanity
            letters, extension markers, and shorter ones (up to 64
            characters) in the same shapes.

Other people's addresses are turned away without libphonenumber unless they
hold her number's last digits. The person's records are the same in both, so
both give the same extract:
the long file, larger by its addresses, should read as many MB a second as
the ordinary one. Prints the medians of wall time, MB/s and peak memory of
each, their ratio, and where the engine's time went.

Usage: sms_addresses_benchmark.py --engine ENGINE [--scale S] [--runs N]
       [--data DIR]
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from android_benchmark import Engine, stage_times  # noqa: E402

CONTACT = "+14155550100"
THEIRS = [CONTACT, "(415) 555-0100", "4155550100"]


def long_address(i, rng):
    digits = "".join(rng.choice("0123456789") for _ in range(300))
    shape = i % 8
    if shape == 0:
        return digits[:250]
    if shape == 1:
        return ("+" + " ".join(digits[k:k + 3] for k in range(0, 300, 3)))[:250]
    if shape == 2:
        return ("(" + ")-(".join(digits[k:k + 4] for k in range(0, 300, 4)) + ")")[:250]
    if shape == 3:
        return ("1-800-" + "-".join(digits[k:k + 2] + "FLOWERS" for k in range(0, 80, 2)))[:250]
    if shape == 4:
        return ("+1 " + " ext ".join(digits[k:k + 5] for k in range(0, 300, 5)) + " x9")[:250]
    if shape == 5:
        return "+" + " ".join(digits[k:k + 2] for k in range(0, 63, 3))[:63]
    if shape == 6:
        return ("+1 " + digits[:10] + " " + "x" * 40 + digits[10:20])[:64]
    return ("1-800-" + digits[:4] + " ext. " + digits[4:24] + " #")[:64]


def generate(path, records, long_addresses):
    rng = random.Random(7)
    with open(path, "w", encoding="utf-8", buffering=1 << 22) as out:
        out.write("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n")
        out.write(f'<smses count="{records}" backup_set="bench" backup_date="1700000000000" '
                  'type="full">\n')
        t = 1_600_000_000_000
        for i in range(records):
            t += 1000
            if i % 10 == 0:
                address = THEIRS[i // 10 % len(THEIRS)]
            elif long_addresses:
                address = long_address(i, rng)
            else:
                address = f"+1415600{1000 + i % 300:04d}"
            out.write(f'  <sms protocol="0" address="{address}" date="{t}" type="{1 + i % 2}" '
                      f'subject="null" body="Message number {i} with some ordinary words" '
                      f'toa="null" sc_toa="null" service_center="null" read="1" status="-1" '
                      f'locked="0" date_sent="{t}" readable_date="Sep 13, 2020 12:26:40" '
                      f'contact_name="null" />\n')
        out.write("</smses>\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--data")
    args = parser.parse_args()
    records = int(400_000 * args.scale)
    work = os.path.realpath(tempfile.mkdtemp(prefix="pv-sms-addresses-bench-"))
    data = os.path.realpath(args.data) if args.data else work
    try:
        os.makedirs(data, exist_ok=True)
        paths = {}
        for name, long_addresses in (("ordinary", False), ("long", True)):
            paths[name] = os.path.join(data, f"sms-addresses-{name}-{records}.xml")
            if not os.path.exists(paths[name]):
                print(f"generating {paths[name]}", flush=True)
                generate(paths[name] + ".partial", records, long_addresses)
                os.rename(paths[name] + ".partial", paths[name])
        engine = Engine(os.path.realpath(args.engine), work)
        seconds = {name: [] for name in paths}
        peaks = {name: [] for name in paths}
        results = {name: [] for name in paths}
        for _ in range(args.runs):
            for name, path in paths.items():
                request = {"backup_path": path, "channels": ["sms_android"], "contact": CONTACT,
                           "include_direct_chats": True, "include_group_chats": True,
                           "whatsapp_android_exports": []}
                s, peak, result = engine.extract(request)
                seconds[name].append(s)
                peaks[name].append(peak)
                results[name].append(result)
        print(f"SMS backup of {records:,} records, one in ten the person's "
              f"(medians of {args.runs}):", flush=True)
        for name, path in paths.items():
            megabytes = os.path.getsize(path) / 1e6
            print(f"  {name:9} addresses: {statistics.median(seconds[name]):6.2f} s, "
                  f"{megabytes / statistics.median(seconds[name]):.0f} MB/s, "
                  f"peak {max(peaks[name]):.0f} MB, {megabytes:.0f} MB file, "
                  f"{results[name][-1]['message_count']:,} messages; engine stages: "
                  f"{stage_times(results[name])}", flush=True)
        ratio = statistics.median(seconds["long"]) / statistics.median(seconds["ordinary"])
        print(f"  long/ordinary: {ratio:.2f}x (goal: about 1x, the same reading)", flush=True)
        counts = {results[name][-1]["message_count"] for name in paths}
        if len(counts) != 1:
            print("  THE MESSAGE COUNTS DIFFER", flush=True)
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
