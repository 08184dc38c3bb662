#!/usr/bin/env python3
"""Renders large conversations with the real engine beside their floor.

Each case is written as a private stage in the temporary directory, then
"render-consumer-pdf" runs on it:
  screen  100,000 messages (one-to-one SMS/iMessage and WhatsApp, a group chat,
          mixed scripts and emoji) with 1,000 distinct 1024x768 pictures;
  camera  the same messages with 1,000 distinct 4000x3000 photos of about
          2.3 MB, what a phone camera takes;
  word    one WhatsApp message of 2 MiB with no break opportunity in it.

The floor is bare_layout.c beside this script, built here with pkg-config
pangocairo: the same texts (meta lines, bodies, captions, day headings,
section titles, page headers and footers) laid out once each by pango with
the same fonts, widths and wrapping, the bubbles and the same pictures
painted with cairo into a PDF, page after page. Its pictures are thumbnails
made ahead by ImageMagick at the size the PDF draws them (500x375 pixels, a
distinct file each), so the floor embeds them as they are: decoding the
originals is work only the renderer has to do, and what it costs shows in the
ratio. Runs alternate, ours then the floor's, three of each; each figure is
the median, the ratio the median of the three pairs' ratios, and peak is the
process's peak resident memory:
  <case>: ours <x> s, bare cairo+pango <y> s, ratio <r> (goal <= 2.0), peak <m> MB
Then pages, PDF size and peak memory beside their targets: under 60 s (the
hard limit is the 300 s time limit of the render), under 600 MB, and a PDF
under 30 MB plus 100 KB per picture.

With --same-as OTHER_ENGINE each case is rendered once more by that engine
and the two PDFs compared: page count, pdftotext of every page (document id
and creation time masked, they differ per run), and pdftoppm images of a few
pages below their header and above their footer, pixel for pixel.

Usage: benchmarks/render/render_benchmark.py [path/to/palvatrenook-extract-engine]
       [--case screen|camera|word ...] [--messages N] [--photos N]
       [--word-bytes N] [--runs N] [--same-as ENGINE] [--keep]
"""
import argparse
import hashlib
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_ENGINE = os.path.join(ROOT, "build", "bundle", "resources",
                              "palvatrenook-extract-engine", "palvatrenook-extract-engine")
HERE = os.path.dirname(os.path.abspath(__file__))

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


# Pixel size and JPEG quality of each case's pictures: a screen-size picture,
# and a 12-megapixel camera photo of about 2.3 MB (4:2:0, as phones write).
PHOTO_FORMS = {"screen": ("1024x768", "85"), "camera": ("4000x3000", "91")}


def make_photos(folder, count, form="screen"):
    if count == 0:
        return []
    size, quality = PHOTO_FORMS[form]
    base = os.path.join(folder, "base-%s.jpg" % form)
    if not os.path.exists(base):
        subprocess.run(["convert", "-seed", "7", "-size", size, "plasma:fractal",
                        "-sampling-factor", "2x2", "-quality", quality, base], check=True)
    data = open(base, "rb").read()
    photos = []
    for i in range(count):
        # A comment segment right after the start marker: a distinct, valid JPEG.
        comment = ("photo %d" % i).encode()
        segment = b"\xff\xfe" + (len(comment) + 2).to_bytes(2, "big") + comment
        photos.append(data[:2] + segment + data[2:])
    return photos


def write_stage(stage, messages, photo_bytes, texts=None):
    os.mkdir(os.path.join(stage, "attachments"), 0o700)
    rng = random.Random(7)
    start = 1_600_000_000_000
    photo_every = max(1, messages // max(1, len(photo_bytes)))
    conversations = {"sms_ios": [], "whatsapp_android": [], "group": []}
    single = messages == 1
    stage_attachments = []
    photo_index = 0
    for i in range(messages):
        t = start + i * 45_000
        key = ("whatsapp_android" if single else
               "group" if i % 20 == 0 else "whatsapp_android" if i % 3 == 0 else "sms_ios")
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
            "text": texts[i] if texts else "%d. %s" % (i, TEXTS[i % len(TEXTS)]),
            "attachments": attachments,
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

    channels = []
    for channel, chats in (("sms_ios", [("sms_ios:chat:1", "one_to_one", "sms_ios", None)]),
                           ("whatsapp_android",
                            [("wa:chat:1", "one_to_one", "whatsapp_android", None),
                             ("wa:chat:2", "group", "group", "Family")])):
        made = [conversation(cid, channel, kind, conversations[key], title)
                for cid, kind, key, title in chats if conversations[key]]
        if made:
            channels.append({"channel": channel, "conversation_count": len(made),
                             "message_count": sum(c["message_count"] for c in made),
                             "conversations": made})
    conversation_count = sum(c["conversation_count"] for c in channels)
    extract = {
        "schema": "palvatrenook_extract_v1", "generated_utc_ms": int(time.time() * 1000),
        "selection": {"contact": {"input": "+15550100123", "e164": "+15550100123",
                                  "region": "US"},
                      "message_types": [{"channel": "sms_ios", "label": "SMS/iMessage"},
                                        {"channel": "whatsapp_android", "label": "WhatsApp"}]},
        "counts": {"channel_count": 2, "conversation_count": conversation_count,
                   "message_count": messages,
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
              "channel_count": 2, "conversation_count": conversation_count,
              "message_count": messages,
              "attachment_count": photo_index, "missing_attachment_count": 0,
              "extract_json_sha256": hashlib.sha256(text).hexdigest(),
              "attachments": stage_attachments}
    with open(os.path.join(stage, "consumer_stage.json"), "w") as f:
        json.dump(record, f)
    return extract


def unbroken_word(size):
    """A run of letters, digits and accented letters with no break opportunity."""
    unit = "abcdefghijklmnopqrstuvwxyz\u00e9\u00e8\u00e0\u00fc0123456789"
    word = unit * (size // len(unit.encode()) + 1)
    data = word.encode()[:size]
    return data.decode(errors="ignore")


# ---- the floor's records: what the PDF draws, in the order it draws it ----

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]
WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
DOT = "  \u00b7  "
# The drawn size of every picture of the cases (200 x 150 points) and its
# pixels at 2.5 a point.
THUMB_PT = (200.0, 150.0)
THUMB_PX = (500, 375)


def utc_date_time(ms):
    t = time.gmtime(ms // 1000)
    return "%d %s %d, %02d:%02d:%02d UTC" % (t.tm_mday, MONTHS[t.tm_mon - 1], t.tm_year,
                                             t.tm_hour, t.tm_min, t.tm_sec)


def day_heading(ms):
    t = time.gmtime(ms // 1000)
    return "%s, %d %s %d (UTC)" % (WEEKDAYS[t.tm_wday], t.tm_mday, MONTHS[t.tm_mon - 1],
                                   t.tm_year)


def file_size_text(n):
    if n < 1024:
        return "%d bytes" % n
    kb = n / 1024
    if kb < 1024:
        return ("%.1f KB" if kb < 10 else "%.0f KB") % kb
    mb = kb / 1024
    return ("%.1f MB" if mb < 10 else "%.0f MB") % mb


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def make_thumbnails(folder, count):
    """The pictures as the floor paints them: one thumbnail at the drawn size,
    made distinct per picture as the photos are."""
    base = os.path.join(folder, "thumbnail.jpg")
    if not os.path.exists(base):
        subprocess.run(["convert", "-seed", "7", "-size", "1024x768", "plasma:fractal",
                        "-resize", "%dx%d!" % THUMB_PX, "-sampling-factor", "2x2",
                        "-quality", "88", base], check=True)
    data = open(base, "rb").read()
    paths = []
    for i in range(count):
        path = os.path.join(folder, "thumbnail-%d.jpg" % i)
        comment = ("thumbnail %d" % i).encode()
        with open(path, "wb") as f:
            f.write(data[:2] + b"\xff\xfe" + (len(comment) + 2).to_bytes(2, "big") + comment +
                    data[2:])
        paths.append(path)
    return paths


def write_floor_records(path, extract, thumbnails):
    """The records bare_layout.c draws for the stage, arranged by date as the
    renderer arranges it: one-to-one messages together, then the group."""
    names = {}
    direct, groups = [], []
    number = 0
    export_names = {}
    for channel in extract["channels"]:
        for c in channel["conversations"]:
            for p in c["participants"]:
                names[p["id"]] = p["display_name"] or p["handle"]
            for m in c["messages"]:
                for a in m["attachments"]:
                    number += 1
                    stem, ext = os.path.splitext(a["original_name"])
                    export_names[a["stage_name"]] = "%04d_%s%s" % (number, stem, ext.lower())
            (groups.append((c["title"], c["messages"])) if c["kind"] == "group"
             else direct.extend(c["messages"]))
    direct.sort(key=lambda m: m["time_utc_ms"])
    sections = []
    if direct:
        sections.append(("Conversation with Jane Doe", direct))
    sections += [("Group chat: " + title, msgs) for title, msgs in groups]
    picture = 0
    with open(path, "w", encoding="utf-8") as out:
        def record(*fields):
            out.write("\t".join(escape(str(f)) for f in fields) + "\n")

        record("H", "Conversation with Jane Doe (+15550100123)", "0000002a")
        for title, msgs in sections:
            services = []
            for m in msgs:
                if m["service"] not in services:
                    services.append(m["service"])
            listed = (", ".join(services[:-1]) + " and " + services[-1] if len(services) > 1
                      else services[0])
            record("S", title, listed + DOT + "%d messages" % len(msgs))
            day = None
            for m in msgs:
                if m["time_utc_ms"] // 86_400_000 != day:
                    day = m["time_utc_ms"] // 86_400_000
                    record("D", day_heading(m["time_utc_ms"]))
                sent = m["direction"] == "sent"
                record("B", 1 if sent else 0)
                who = "You" if sent else names.get(m["sender"], "Unknown sender")
                record("T", "meta", who + DOT + utc_date_time(m["time_utc_ms"]) + DOT +
                       m["service"])
                if m["text"]:
                    record("T", "body", m["text"])
                for a in m["attachments"]:
                    record("P", thumbnails[picture % len(thumbnails)], THUMB_PT[0], THUMB_PT[1],
                           THUMB_PX[0], THUMB_PX[1])
                    picture += 1
                    record("T", "meta", a["original_name"] + DOT + file_size_text(a["size_bytes"]) +
                           DOT + "attachments/" + export_names[a["stage_name"]])
                record("E")


def build_floor(scratch):
    binary = os.path.join(scratch, "bare_layout")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "pangocairo"],
                           capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", binary, os.path.join(HERE, "bare_layout.c")] + flags +
                   ["-lm"], check=True)
    return binary


def timed(command, stdin=None):
    """Wall seconds, peak resident MB and the finished process of one run.
    GNU time reports the peak on stderr; neither program writes there."""
    started = time.time()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, input=stdin,
                          capture_output=True)
    elapsed = time.time() - started
    peak_mb = int(proc.stderr.decode().strip().splitlines()[-1]) / 1024
    return elapsed, peak_mb, proc


def render(engine, stage):
    """One render: (seconds, peak MB, the PDF's path), or None when it failed."""
    request = json.dumps({"bundle_dir": stage, "order_mode": "by_date"}).encode()
    elapsed, peak_mb, proc = timed([engine, "render-consumer-pdf"], request)
    reply = json.loads(proc.stdout)
    if not reply.get("ok"):
        print("render failed: %s" % reply.get("error"))
        return None
    return elapsed, peak_mb, reply["result"]["pdf_path"]


def page_count(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    return int(re.search(r"Pages:\s+(\d+)", info).group(1))


def masked_pages(pdf):
    """The text of every page, read in one pdftotext run (it ends each page
    with a form feed): one run per page reads the whole file again each
    time, hours for a PDF of thousands of pages."""
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"],
                          capture_output=True).stdout.decode()
    text = re.sub(r"Document ID\s+[0-9a-f]{8}", "Document ID", text)
    text = re.sub(r"Created\s+\d+ \w+ \d+, \d\d:\d\d:\d\d UTC", "Created", text)
    return text.split("\f")


def page_image(pdf, page, folder, name):
    """The page at 100 pixels an inch, below its header and above its footer
    (both carry the document id)."""
    prefix = os.path.join(folder, name)
    # 826 x 1169 pixels for A4; the header ends 44 points down, the footer
    # rule is 46 points from the foot.
    subprocess.run(["pdftoppm", "-r", "100", "-f", str(page), "-l", str(page), "-singlefile",
                    "-y", "63", "-H", "1040", "-W", "827", "-x", "0", pdf, prefix], check=True)
    return open(prefix + ".ppm", "rb").read()


def same_output(ours, theirs, scratch):
    """Whether two renders of one stage show the same pages (ids aside)."""
    pages = page_count(ours)
    if pages != page_count(theirs):
        print("  pages differ: %d and %d" % (pages, page_count(theirs)))
        return False
    same = True
    for page, (a, b) in enumerate(zip(masked_pages(ours), masked_pages(theirs)), 1):
        if a != b:
            print("  the text of page %d differs" % page)
            same = False
            break
    for page in sorted({2, 3, pages // 2, pages - 1, pages} & set(range(2, pages + 1))):
        if page_image(ours, page, scratch, "a") != page_image(theirs, page, scratch, "b"):
            print("  the image of page %d differs" % page)
            same = False
    return same


def run_case(engine, case, args, scratch, floor):
    temp = os.path.realpath(os.environ.get("TMPDIR") or "/tmp")
    stage = os.path.join(temp, "palvatrenook-consumer-" + os.urandom(16).hex())
    os.mkdir(stage, 0o700)
    records = os.path.join(scratch, case + ".records")
    kept = []
    try:
        started = time.time()
        if case == "word":
            word = unbroken_word(args.word_bytes)
            messages, photos = 1, 0
            extract = write_stage(stage, 1, [], [word])
        else:
            messages, photos = args.messages, args.photos
            extract = write_stage(stage, messages, make_photos(scratch, photos, case))
        write_floor_records(records, extract, make_thumbnails(scratch, photos))
        print("%s: stage of %d messages, %d pictures, written in %.1f s"
              % (case, messages, photos, time.time() - started))

        ours, bare, pages = [], [], 0
        for run in range(args.runs):
            done = render(engine, stage)
            if not done:
                return False
            ours.append(done)
            kept.append(done[2])
            pages = page_count(done[2])
            floor_pdf = os.path.join(scratch, case + ".floor.pdf")
            seconds, peak_mb, proc = timed([floor, records, floor_pdf, str(pages)])
            if proc.returncode != 0:
                print("%s: the floor failed: %s" % (case, proc.stderr.decode()))
                return False
            bare.append((seconds, peak_mb))
            if run + 1 < args.runs and not args.keep:
                os.unlink(kept.pop())
        pdf = kept[-1]
        ratio = statistics.median(o[0] / b[0] for o, b in zip(ours, bare))
        print("%s: ours %.1f s, bare cairo+pango %.1f s, ratio %.2f (goal <= 2.0), peak %.0f MB"
              % (case, statistics.median(o[0] for o in ours),
                 statistics.median(b[0] for b in bare), ratio,
                 statistics.median(o[1] for o in ours)))
        elapsed = statistics.median(o[0] for o in ours)
        peak_mb = statistics.median(o[1] for o in ours)
        pdf_mb = os.path.getsize(pdf) / 1e6
        print("%s: render %.1f s (target 60, limit 300), %d pages, %.0f pages/s; the floor's "
              "peak %.0f MB, its PDF %d pages" % (case, elapsed, pages, pages / elapsed,
                                                  statistics.median(b[1] for b in bare),
                                                  page_count(floor_pdf)))
        print("%s: PDF %.1f MB (target %.0f), peak RSS %.0f MB (target 600)"
              % (case, pdf_mb, 30 + 0.1 * photos, peak_mb))
        ok = elapsed < 300
        if case == "word":
            text = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"],
                                  capture_output=True).stdout.decode()
            # The word's own lines, joined: page headings and footers fall
            # between them.
            unit = set(word)
            joined = "".join(line for line in text.split("\n") if line and set(line) <= unit)
            intact = word in joined
            print("%s: the word comes back from the PDF whole: %s" % (case, intact))
            ok = ok and intact
        if args.same_as:
            done = render(args.same_as, stage)
            if not done:
                return False
            kept.append(done[2])
            same = same_output(pdf, done[2], scratch)
            print("%s: the same pages as %s: %s" % (case, args.same_as, same))
            ok = ok and same
        return ok
    finally:
        if not args.keep:
            shutil.rmtree(stage, ignore_errors=True)
            for path in kept:
                os.unlink(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine", nargs="?", default=DEFAULT_ENGINE)
    parser.add_argument("--case", action="append", choices=["screen", "camera", "word"])
    parser.add_argument("--messages", type=int, default=100_000)
    parser.add_argument("--photos", type=int, default=1_000)
    parser.add_argument("--word-bytes", type=int, default=2 * 1024 * 1024)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--same-as", metavar="ENGINE")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp()
    try:
        floor = build_floor(scratch)
        ok = [run_case(args.engine, case, args, scratch, floor)
              for case in args.case or ["screen", "camera", "word"]]
        return 0 if all(ok) else 1
    finally:
        if args.keep:
            print("kept: the stages, the PDFs and %s (the floor's records and PDFs)" % scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
