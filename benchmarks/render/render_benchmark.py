#!/usr/bin/env python3
"""Renders a large conversation with the real engine and prints the figures.

100,000 messages (one-to-one SMS/iMessage and WhatsApp, a group chat, mixed
scripts and emoji) with 1,000 distinct photos, written as a private stage in
the temporary directory, then "render-consumer-pdf" once. Prints the wall
time, pages, pages per second and the engine's peak resident memory. The
targets: under 60 s and under 600 MB (the hard limit is the 300 s time limit
of the render).

Usage: benchmarks/render/render_benchmark.py [path/to/palvatrenook-extract-engine]
       [--messages N] [--photos N] [--keep]
"""
import argparse
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_ENGINE = os.path.join(ROOT, "build", "bundle", "resources",
                              "palvatrenook-extract-engine", "palvatrenook-extract-engine")

TEXTS = [
    "See you at 7 tonight?",
    "Running ten minutes late, sorry! \U0001F605",
    "مرحبا، هل وصلت إلى البيت بخير؟",
    "שלום, מה שלומך היום?",
    "明天下午三点在咖啡馆见面吧。",
    "Can you pick up milk and bread on the way home? \U0001F35E\U0001F95B",
    "Happy birthday!!! \U0001F382\U0001F389 Hope you have a wonderful day with the family.",
    "I've attached the document you asked for. Let me know if anything is missing or "
    "if you need me to sign another copy before Friday.",
    "ok",
    "Привет! Как дела?",
]


def iso(ms):
    t = time.gmtime(ms // 1000)
    return time.strftime("%Y-%m-%dT%H:%M:%S", t) + ".%03dZ" % (ms % 1000)


def make_photos(folder, count):
    base = os.path.join(folder, "base.jpg")
    subprocess.run(["convert", "-size", "1024x768", "plasma:fractal", "-quality", "85", base],
                   check=True)
    data = open(base, "rb").read()
    photos = []
    for i in range(count):
        # A comment segment right after the start marker: a distinct, valid JPEG.
        comment = ("photo %d" % i).encode()
        segment = b"\xff\xfe" + (len(comment) + 2).to_bytes(2, "big") + comment
        photos.append(data[:2] + segment + data[2:])
    return photos


def write_stage(stage, messages, photo_bytes):
    os.mkdir(os.path.join(stage, "attachments"), 0o700)
    rng = random.Random(7)
    start = 1_600_000_000_000
    photo_every = max(1, messages // max(1, len(photo_bytes)))
    conversations = {"sms_ios": [], "whatsapp_android": [], "group": []}
    stage_attachments = []
    photo_index = 0
    for i in range(messages):
        t = start + i * 45_000
        key = ("group" if i % 20 == 0 else "whatsapp_android" if i % 3 == 0 else "sms_ios")
        sent = rng.random() < 0.5
        service = "WhatsApp" if key != "sms_ios" else ("iMessage" if i % 2 else "SMS")
        attachments = []
        if photo_index < len(photo_bytes) and i % photo_every == 0:
            data = photo_bytes[photo_index]
            sha = hashlib.sha256(data).hexdigest()
            name = sha + ".jpg"
            with open(os.path.join(stage, "attachments", name), "wb") as f:
                f.write(data)
            attachments.append({"stage_name": name, "original_name": "IMG_%04d.JPG" % photo_index,
                                "mime_type": "image/jpeg", "size_bytes": len(data),
                                "sha256": sha, "missing": False})
            photo_index += 1
        sender = "self" if sent else ("p2" if key == "group" and i % 2 else "p1")
        conversations[key].append({
            "id": "%s:%d" % (key, i), "service": service, "time_utc_ms": t, "time_utc": iso(t),
            "direction": "sent" if sent else "received", "sender": sender, "sender_name": None,
            "text": "%d. %s" % (i, TEXTS[i % len(TEXTS)]), "attachments": attachments,
            "reactions": [], "edited": False, "edited_utc_ms": None, "edit_history": [],
            "unsent": False, "unsent_utc_ms": None, "system_event": None})
    people = [{"id": "p1", "handle": "+15550100123", "display_name": "Jane Doe", "is_contact": True},
              {"id": "p2", "handle": "+15550100999", "display_name": "Uncle Bob", "is_contact": False}]

    def conversation(cid, channel, kind, msgs, title=None):
        head = {"id": cid, "channel": channel, "kind": kind, "title": title,
                "participants": people if kind == "group" else people[:1],
                "message_count": len(msgs),
                "first_message": {"utc_ms": msgs[0]["time_utc_ms"], "utc": msgs[0]["time_utc"]},
                "last_message": {"utc_ms": msgs[-1]["time_utc_ms"], "utc": msgs[-1]["time_utc"]},
                "messages": msgs}
        return head

    channels = [
        {"channel": "sms_ios", "conversation_count": 1,
         "message_count": len(conversations["sms_ios"]),
         "conversations": [conversation("sms_ios:chat:1", "sms_ios", "one_to_one",
                                        conversations["sms_ios"])]},
        {"channel": "whatsapp_android", "conversation_count": 2,
         "message_count": len(conversations["whatsapp_android"]) + len(conversations["group"]),
         "conversations": [
             conversation("wa:chat:1", "whatsapp_android", "one_to_one",
                          conversations["whatsapp_android"]),
             conversation("wa:chat:2", "whatsapp_android", "group", conversations["group"],
                          "Family")]},
    ]
    extract = {
        "schema": "palvatrenook_extract_v1", "generated_utc_ms": int(time.time() * 1000),
        "selection": {"contact": {"input": "+15550100123", "e164": "+15550100123",
                                  "region": "US"},
                      "message_types": [{"channel": "sms_ios", "label": "SMS/iMessage"},
                                        {"channel": "whatsapp_android", "label": "WhatsApp"}]},
        "counts": {"channel_count": 2, "conversation_count": 3, "message_count": messages,
                   "attachment_count": photo_index, "missing_attachment_count": 0},
        "contact_name": "Jane Doe", "first_message": None, "last_message": None,
        "sources": [{"channel": "sms_ios", "kind": "iphone_backup",
                     "description": "Generated benchmark backup", "path": None,
                     "device_name": None, "product_version": None, "backup_time_utc_ms": None,
                     "self_name": None, "self_name_unconfirmed": False, "time_zone": None}],
        "channels": channels,
    }
    text = json.dumps(extract, ensure_ascii=False, separators=(",", ":")).encode() + b"\n"
    with open(os.path.join(stage, "extract.json"), "wb") as f:
        f.write(text)
    record = {"schema": "palvatrenook_consumer_stage_v1", "status": "complete",
              "channel_count": 2, "conversation_count": 3, "message_count": messages,
              "attachment_count": photo_index, "missing_attachment_count": 0,
              "extract_json_sha256": hashlib.sha256(text).hexdigest(),
              "attachments": stage_attachments}
    with open(os.path.join(stage, "consumer_stage.json"), "w") as f:
        json.dump(record, f)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine", nargs="?", default=DEFAULT_ENGINE)
    parser.add_argument("--messages", type=int, default=100_000)
    parser.add_argument("--photos", type=int, default=1_000)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    temp = os.path.realpath(os.environ.get("TMPDIR") or "/tmp")
    stage = os.path.join(temp, "palvatrenook-consumer-" + os.urandom(16).hex())
    os.mkdir(stage, 0o700)
    scratch = tempfile.mkdtemp()
    pdf = None
    try:
        started = time.time()
        write_stage(stage, args.messages, make_photos(scratch, args.photos))
        print("stage: %d messages, %d photos, written in %.1f s"
              % (args.messages, args.photos, time.time() - started))
        request = json.dumps({"bundle_dir": stage, "order_mode": "by_date"})
        started = time.time()
        # GNU time reports the engine's own peak resident set (KB) on stderr;
        # the engine itself writes nothing there.
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", args.engine, "render-consumer-pdf"],
                              input=request.encode(), capture_output=True)
        elapsed = time.time() - started
        peak_kb = int(proc.stderr.decode().strip().splitlines()[-1])
        reply = json.loads(proc.stdout)
        if not reply.get("ok"):
            print("render failed:", reply.get("error"))
            return 1
        pdf = reply["result"]["pdf_path"]
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        pages = int(re.search(r"Pages:\s+(\d+)", info).group(1))
        print("render: %.1f s, %d pages, %.0f pages/s, PDF %.1f MB, peak RSS %.0f MB"
              % (elapsed, pages, pages / elapsed, os.path.getsize(pdf) / 1e6,
                 peak_kb / 1024))
        return 0
    finally:
        if not args.keep:
            shutil.rmtree(stage, ignore_errors=True)
            if pdf:
                os.unlink(pdf)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
