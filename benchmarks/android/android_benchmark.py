#!/usr/bin/env python3
"""Times the engine's Android readers beside their floor and their peer.

Three inputs are generated (run_android_benchmarks.sh passes the tools):

  1. an SMS Backup & Restore file of about 2 GB: 1,200,000 SMS and 20,000
     MMS with a 60 KB image each, 386,000 of the records with the chosen
     person (384,000 SMS, 2,000 MMS). Its floor is `xmllint --stream` reading
     the same file: libxml2's own streaming parse, nothing kept.
  2. an SMS Backup & Restore file of about 2 GB of long texts: 560,000 SMS
     of 100 to 1,900 characters and 80,000 MMS with a long text and one or
     two pictures, groups among them, and emoji written as SMS Backup &
     Restore writes them, one reference to each UTF-16 surrogate
     ("&#55357;&#56832;"); 36,000 of the records with the person. XML
     forbids those references and xmllint stops at the first: its floor is
     `xmllint --stream` reading a twin of the file, the same bytes but each
     pair written as one reference of the same length ("&#00000128512;").
  3. a WhatsApp export of 200,000 lines (messages, continuation lines,
     omitted media, a notice). Its peer is the npm package
     whatsapp-chat-parser run by node on the same file; both must find the
     same number of messages.
  3. a WhatsApp group export of 200,000 lines with long messages in many
     scripts, names with quotes, dots and marks, and many of WhatsApp's own
     notices in a dozen languages: the notice tables are asked about every
     line. The same peer, the same count.

Every figure is whole-process wall time, the median of --runs runs taken in
turn with its floor or peer (ours, theirs, ours, ...), so that a machine
busy with other work slows both alike. Peak memory is the largest resident
set of those runs. One line per figure:

  <figure>: ours <x> s, <floor/peer> <y> s, ratio <r> (goal ...), peak <m> MB (goal < ...)

followed by where the engine's own time went (its diagnostics trace).

Usage: android_benchmark.py --engine ENGINE --peer PEER_DIR [--scale S]
       [--runs N] [--data DIR] [--keep-extracts DIR] [--same-as ENGINE]
  --data        generate into DIR, or reuse what is there (else a temporary
                folder, removed at the end)
  --keep-extracts  copy each run's extract.json there (to compare builds)
  --same-as     run that other engine once on each SMS backup and compare its
                extract.json, consumer_stage.json and staged attachments
                with ours, byte for byte (generated_utc_ms and the extract's
                hash masked)
  --only sms|whatsapp, --no-broken (skip the backup broken after 9/10)
"""
import argparse
import base64
import datetime
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONTACT = "+15550000001"
SMS_GOAL_RATIO = 2.0
SMS_GOAL_PEAK_MB = 150
WHATSAPP_GOAL_RATIO = 1 / 3
WHATSAPP_GOAL_PEAK_MB = 64


def generate_sms(path, scale):
    sms_count = int(1_200_000 * scale)
    mms_count = int(20_000 * scale)
    # Distinct pictures, cut from one random block.
    block = os.urandom(1 << 21)
    image_size = 60_000
    mms_every = max(1, sms_count // max(1, mms_count))
    with open(path, "w", encoding="utf-8", buffering=1 << 22) as out:
        out.write("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n")
        out.write(f'<smses count="{sms_count + mms_count}" backup_set="bench" '
                  f'backup_date="1700000000000" type="full">\n')
        t = 1_600_000_000_000
        mms = 0
        for i in range(sms_count):
            t += 1000
            # A third of the SMS (384,000 of 1,200,000) are with the person,
            # below the 400,000 messages one selection may hold.
            with_person = i % 75 < 24
            address = CONTACT if with_person else f"+1555{1000000 + i % 5000:07d}"
            box = 1 + (i // 75) % 2
            if i % 9 == 0:
                body = f"Message {i}: are we still on for 7 &amp; 8? \U0001F600 &#128077;"
            elif i % 9 == 1:
                body = f"Nachricht {i} \u00fcber das Wochenende, sch\u00f6ne Gr\u00fc\u00dfe"
            else:
                body = f"Message number {i} with some ordinary words to read along"
            out.write(f'  <sms protocol="0" address="{address}" date="{t}" type="{box}" '
                      f'subject="null" body="{body}" toa="null" sc_toa="null" '
                      f'service_center="null" read="1" status="-1" locked="0" '
                      f'date_sent="{t}" sub_id="-1" readable_date="Sep 13, 2020 12:26:40" '
                      f'contact_name="{"Anna Smith" if with_person else "Person " + str(i % 5000)}" />\n')
            if i % mms_every == 0 and mms < mms_count:
                n = mms
                mms += 1
                address = CONTACT if n % 10 == 0 else f"+1555{2000000 + n % 5000:07d}"
                start = (n * 7919) % (len(block) - image_size)
                image = base64.b64encode(block[start:start + image_size]).decode()
                out.write(f'  <mms date="{t + 500}" msg_box="{1 + n % 2}" address="{address}" '
                          f'sub="null" m_type="132" text_only="0" ct_t="application/vnd.wap.multipart.related">\n'
                          f'    <parts>\n'
                          f'      <part seq="-1" ct="application/smil" name="null" chset="null" '
                          f'text="&lt;smil&gt;&lt;body&gt;&lt;par dur=&quot;5000ms&quot;&gt;&lt;/par&gt;&lt;/body&gt;&lt;/smil&gt;" />\n'
                          f'      <part seq="0" ct="text/plain" name="null" chset="106" text="Photo {n}" />\n'
                          f'      <part seq="0" ct="image/jpeg" name="IMG_{n}.jpg" chset="null" '
                          f'cl="IMG_{n}.jpg" text="null" data="{image}" />\n'
                          f'    </parts>\n'
                          f'    <addrs>\n'
                          f'      <addr address="{address}" type="137" charset="106" />\n'
                          f'      <addr address="+15559990000" type="151" charset="106" />\n'
                          f'    </addrs>\n'
                          f'  </mms>\n')
        out.write("</smses>\n")


# Emoji outside the Basic Multilingual Plane, as SMS Backup & Restore writes
# them: one reference to each UTF-16 surrogate.
LONG_EMOJI = [0x1F600, 0x1F44D, 0x1F602, 0x2764, 0x1F389, 0x1F60D, 0x1F64F, 0x1F525]
WORDS = ("the plans for saturday are still on and we can meet at the station at seven "
         "bring the tickets and something to eat because the train takes a while "
         "sch\u00f6ne Gr\u00fc\u00dfe aus M\u00fcnchen, \u00e0 bient\u00f4t, "
         "\u3053\u3093\u306b\u3061\u306f \u043f\u0440\u0438\u0432\u0435\u0442 ").split(" ")


def surrogate_pair(code):
    if code < 0x10000:
        return f"&#{code};"
    code -= 0x10000
    return f"&#{0xD800 + (code >> 10)};&#{0xDC00 + (code & 0x3FF)};"


def same_size_reference(code):
    """The reference xmllint can read, as long as the pair it stands for."""
    pair = surrogate_pair(code)
    digits = str(code)
    return "&#" + digits.rjust(len(pair) - 3, "0") + ";"


def long_text(n, length, emoji):
    """About length characters of words with an emoji every few words."""
    words = []
    size = 0
    k = n
    while size < length:
        if k % 5 == 0:
            word = emoji(LONG_EMOJI[k % len(LONG_EMOJI)])
        else:
            word = WORDS[k % len(WORDS)]
        words.append(word)
        size += len(word) + 1
        k += 7
    return " ".join(words)


def generate_sms_long(path, scale, twin):
    """A backup of long texts, many MMS and surrogate-pair references: 560,000
    SMS of 100 to 1,900 characters and 80,000 MMS with a long text part and
    one or two pictures of 3 to 10 KB, groups among them; 28,000 of the SMS
    and 8,000 of the MMS with the person. twin: the same file with each pair
    written as one reference of the same length, which xmllint can read."""
    sms_count = int(560_000 * scale)
    mms_count = int(80_000 * scale)
    block = os.urandom(1 << 21)
    mms_every = max(1, sms_count // max(1, mms_count))
    outs = [open(path, "w", encoding="utf-8", buffering=1 << 22),
            open(twin, "w", encoding="utf-8", buffering=1 << 22)]
    try:
        for out, emoji in zip(outs, (surrogate_pair, same_size_reference)):
            out.write("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n")
            out.write(f'<smses count="{sms_count + mms_count}" backup_set="bench-long" '
                      f'backup_date="1700000000000" type="full">\n')
        t = 1_600_000_000_000
        mms = 0
        for i in range(sms_count):
            t += 1000
            # The person's texts (about 47 MB) stay below the 48 MiB of text
            # the engine takes for one selection.
            with_person = i % 20 == 0
            address = CONTACT if with_person else f"+1555{1000000 + i % 5000:07d}"
            box = 1 + (i // 3) % 2
            length = 100 + (i * 389) % 1800
            name = "Anna Smith" if with_person else f"Person {i % 5000}"
            for out, emoji in zip(outs, (surrogate_pair, same_size_reference)):
                body = long_text(i, length, emoji)
                out.write(f'  <sms protocol="0" address="{address}" date="{t}" type="{box}" '
                          f'subject="null" body="{body}" toa="null" sc_toa="null" '
                          f'service_center="null" read="1" status="-1" locked="0" '
                          f'date_sent="{t}" sub_id="-1" readable_date="Sep 13, 2020 12:26:40" '
                          f'contact_name="{name}" />\n')
            if i % mms_every != 0 or mms >= mms_count:
                continue
            n = mms
            mms += 1
            if n % 10 == 0:
                # With the person, alone or in a group of three.
                members = [CONTACT] if n % 20 == 0 else [CONTACT, f"+1555{3000000 + n % 700:07d}"]
            elif n % 4 == 0:
                members = [f"+1555{2000000 + n % 5000:07d}", f"+1555{3000000 + n % 700:07d}"]
            else:
                members = [f"+1555{2000000 + n % 5000:07d}"]
            sender = members[n % len(members)] if n % 2 else "insert-address-token"
            pictures = []
            for k in range(1 + n % 2):
                size = 3000 + (n * 131 + k * 977) % 7000
                start = (n * 7919 + k * 104729) % (len(block) - size)
                pictures.append((k, base64.b64encode(block[start:start + size]).decode()))
            addrs = "".join(f'      <addr address="{m}" type="151" charset="106" />\n'
                            for m in members)
            for out, emoji in zip(outs, (surrogate_pair, same_size_reference)):
                text = long_text(n + 3, 200 + (n * 577) % 2200, emoji)
                out.write(f'  <mms date="{t + 500}" msg_box="{1 + n % 2}" address="{"~".join(members)}" '
                          f'sub="null" m_type="132" text_only="0" '
                          f'ct_t="application/vnd.wap.multipart.related" '
                          f'contact_name="null">\n'
                          f'    <parts>\n'
                          f'      <part seq="-1" ct="application/smil" name="null" chset="null" '
                          f'text="&lt;smil&gt;&lt;body&gt;&lt;par dur=&quot;5000ms&quot;&gt;'
                          f'&lt;/par&gt;&lt;/body&gt;&lt;/smil&gt;" />\n'
                          f'      <part seq="0" ct="text/plain" name="null" chset="106" '
                          f'text="{text}" />\n')
                for k, image in pictures:
                    out.write(f'      <part seq="{k + 1}" ct="image/jpeg" name="IMG_{n}_{k}.jpg" '
                              f'chset="null" cl="IMG_{n}_{k}.jpg" text="null" data="{image}" />\n')
                out.write(f'    </parts>\n'
                          f'    <addrs>\n'
                          f'      <addr address="{sender}" type="137" charset="106" />\n'
                          f'{addrs}'
                          f'    </addrs>\n'
                          f'  </mms>\n')
        for out in outs:
            out.write("</smses>\n")
    finally:
        for out in outs:
            out.close()


ENCRYPTION_NOTICE = ("Messages and calls are end-to-end encrypted. No one outside of this chat, "
                     "not even WhatsApp, can read or listen to them. Tap to learn more.")


def write_export(path, scale, moment, stamp, line_of):
    """An export of 200,000 x scale lines: the encryption notice, then
    line_of(i) for each later line, a pair (minutes after the line before,
    the words after the time), or (None, a continuation line)."""
    with open(path, "w", encoding="utf-8", buffering=1 << 22) as out:
        out.write(f"{moment:{stamp}} - {ENCRYPTION_NOTICE}\n")
        for i in range(1, int(200_000 * scale)):
            minutes, text = line_of(i)
            if minutes is None:
                out.write(text + "\n")
                continue
            moment += datetime.timedelta(minutes=minutes)
            out.write(f"{moment:{stamp}} - {text}\n")


def generate_chat(path, scale):
    def line_of(i):
        if i % 7 == 6:
            return None, "and a second line of the message above, written after a break"
        sender = "Me" if i % 3 == 0 else "Anna Smith"
        if i % 50 == 0:
            text = "<Media omitted>"
        elif i % 13 == 0:
            text = f"line {i} \U0001F602\U0001F44D sch\u00f6n, bis sp\u00e4ter"
        else:
            text = f"line {i} of the chat, about the plans for the weekend"
        return 1 + i % 11, f"{sender}: {text}"

    write_export(path, scale, datetime.datetime(2019, 3, 1, 8, 0), "%d/%m/%y, %H:%M", line_of)


# Lines of the many-language export: long texts in many scripts, and
# WhatsApp's own notices as Android exports write them (no sender).
LONG_TEXTS = [
    "Wir treffen uns morgen um acht am Bahnhof, bring bitte die Unterlagen f\u00fcr "
    "die Besprechung mit, und vergiss nicht, dass wir danach noch einkaufen m\u00fcssen",
    "Vamos nos encontrar amanh\u00e3 na esta\u00e7\u00e3o, n\u00e3o esque\u00e7a os "
    "documentos da reuni\u00e3o e depois passamos no mercado para comprar p\u00e3o",
    "\u041f\u0440\u0438\u0432\u0435\u0442, \u043a\u0430\u043a \u0434\u0435\u043b"
    "\u0430? \u0417\u0430\u0432\u0442\u0440\u0430 \u0432\u0441\u0442\u0440\u0435"
    "\u0447\u0430\u0435\u043c\u0441\u044f \u0443 \u0432\u043e\u043a\u0437\u0430"
    "\u043b\u0430 \u0432 \u0432\u043e\u0441\u0435\u043c\u044c \u0443\u0442\u0440"
    "\u0430, \u043d\u0435 \u043e\u043f\u0430\u0437\u0434\u044b\u0432\u0430\u0439",
    "\u05e2\u05e8\u05d1 \u05d8\u05d5\u05d1, \u05e0\u05d9\u05e4\u05d2\u05e9 "
    "\u05de\u05d7\u05e8 \u05d1\u05ea\u05d7\u05e0\u05d4 \u05d1\u05e9\u05de\u05d5"
    "\u05e0\u05d4, \u05ea\u05d1\u05d9\u05d0 \u05d0\u05ea \u05d4\u05de\u05e1\u05de"
    "\u05db\u05d9\u05dd \u05e9\u05dc \u05d4\u05e0\u05d3\u05dc\"\u05df",
    "\u0645\u0631\u062d\u0628\u0627\u060c \u0633\u0646\u0644\u062a\u0642\u064a "
    "\u063a\u062f\u0627 \u0641\u064a \u0627\u0644\u0645\u062d\u0637\u0629 "
    "\u0627\u0644\u0633\u0627\u0639\u0629 \u0627\u0644\u062b\u0627\u0645\u0646"
    "\u0629 \u0635\u0628\u0627\u062d\u0627",
    "\u0915\u0932 \u0938\u0941\u092c\u0939 \u0906\u0920 \u092c\u091c\u0947 "
    "\u0938\u094d\u091f\u0947\u0936\u0928 \u092a\u0930 \u092e\u093f\u0932\u0924"
    "\u0947 \u0939\u0948\u0902, \u0915\u093e\u0917\u091c\u093c \u0932\u0947\u0915"
    "\u0930 \u0906\u0928\u093e",
    "\u660e\u5929\u65e9\u4e0a\u516b\u70b9\u5728\u8f66\u7ad9\u89c1\uff0c\u522b"
    "\u5fd8\u4e86\u5e26\u4f1a\u8bae\u7684\u6587\u4ef6\uff0c\u7136\u540e\u6211"
    "\u4eec\u4e00\u8d77\u53bb\u4e70\u4e1c\u897f \U0001F600\U0001F44D",
    "Kita ketemu besok jam delapan di stasiun ya, jangan lupa bawa dokumen rapatnya, "
    "habis itu kita belanja ke pasar \U0001F60A",
    "See you tomorrow at eight at the station, don't forget the papers for the meeting "
    "and we'll go shopping afterwards, the list is in the shared note",
]
NOTICES = [
    "{a} added {b}",
    "{a} pinned a message",
    "{a} changed the settings so only admins can edit the group settings",
    "{a} changed the subject from \"Trip\" to \"Trip: May\"",
    "{a} hat die Gruppe erstellt.",
    "{a} hat eine Nachricht fixiert.",
    "{a} hat {b} und 4 weitere Personen hinzugef\u00fcgt. Tippe, um alle zu sehen.",
    "{a} adicionou {b}",
    "{a} fixou uma mensagem",
    "{a} menambahkan {b}",
    "{a} keluar",
    "{a} ha aggiunto {b}",
    "{a} a ajout\u00e9 {b}",
    "{a} a\u00f1adi\u00f3 a {b}",
    "{a} heeft {b} toegevoegd",
    "{a} turned on disappearing messages. New messages will disappear from this chat 7 "
    "days after they're sent.",
    "Your security code with {b} changed. Tap to learn more.",
    "{a} left",
]
NAMES = ["Anna Smith", "\u05d9\u05d4\u05d5\u05e0\u05ea\u05df \u05e0\u05d3\u05dc\"\u05df",
         "Dr. Ben (work)", "~\u00a0Carla", "Me", "\u202a+49 171 2345678\u202c",
         "\u0417\u043e\u044f \U0001F338"]


def generate_chat_many_languages(path, scale):
    def line_of(i):
        if i % 9 == 8:
            return None, LONG_TEXTS[i % len(LONG_TEXTS)][: 40 + i % 80]
        minutes = 1 + i % 7
        if i % 10 == 3:
            notice = NOTICES[(i // 10) % len(NOTICES)]
            return minutes, notice.format(a=NAMES[i % len(NAMES)], b=NAMES[(i + 3) % len(NAMES)])
        text = LONG_TEXTS[i % len(LONG_TEXTS)]
        # Long messages: a text once to three times over (the file's
        # texts stay well inside what one extraction may hold).
        text = " ".join([text] * (1 + i % 3))
        return minutes, f"{NAMES[i % len(NAMES)]}: {text}"

    write_export(path, scale, datetime.datetime(2021, 3, 1, 8, 0), "%d/%m/%Y, %H:%M", line_of)


def timed(args, stdin=None, env=None):
    """Wall seconds, peak resident MB and the completed process."""
    with tempfile.NamedTemporaryFile("r") as rss:
        started = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name, *args],
                              input=stdin, capture_output=True, env=env)
        seconds = time.monotonic() - started
        peak_kb = int(rss.read().split()[-1])
    return seconds, peak_kb / 1024, proc


class Engine:
    def __init__(self, path, work):
        self.path = path
        self.work = work
        self.env = dict(os.environ, TMPDIR=work)

    def extract(self, request, keep=None, written=None):
        """written: a dict that gets what the run wrote (see what_was_written)."""
        stage = os.path.join(self.work, "palvatrenook-consumer-" + os.urandom(16).hex())
        os.mkdir(stage, 0o700)
        try:
            body = dict(request, workspace_dir=stage)
            seconds, peak, proc = timed([self.path, "extract-consumer"],
                                        json.dumps(body).encode(), self.env)
            try:
                reply = json.loads(proc.stdout)
            except ValueError:
                sys.exit(f"the engine gave no reply: {proc.stdout[:200]!r}")
            if not reply.get("ok"):
                sys.exit(f"the engine failed: {reply.get('error')}")
            if keep:
                shutil.copy(os.path.join(stage, "extract.json"), keep)
            if written is not None:
                written.update(what_was_written(stage))
            return seconds, peak, reply["result"]
        finally:
            shutil.rmtree(stage, ignore_errors=True)


def what_was_written(stage):
    """extract.json and consumer_stage.json, masked, and each staged file's
    SHA-256 by its path in the stage."""
    written = {}
    for name in ("extract.json", "consumer_stage.json"):
        with open(os.path.join(stage, name), encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r'"generated_utc_ms":\s*-?\d+', '"generated_utc_ms":0', text)
        written[name] = re.sub(r'"extract_json_sha256":\s*"[0-9a-f]{64}"',
                               '"extract_json_sha256":""', text)
    for folder, _, files in os.walk(stage):
        for name in files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, stage)
            if relative in ("extract.json", "consumer_stage.json"):
                continue
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            written[relative] = digest.hexdigest()
    return written


def compare_written(ours, theirs, other):
    """One line: whether the other engine wrote the same."""
    differ = sorted(k for k in ours.keys() | theirs.keys() if ours.get(k) != theirs.get(k))
    files = len(ours) - 2
    if not differ:
        print(f"  same as {other}: extract.json, consumer_stage.json and {files} staged "
              "files byte for byte (generated_utc_ms masked)", flush=True)
        return
    print(f"  DIFFERENT from {other}: {len(differ)} of {len(ours.keys() | theirs.keys())} "
          f"files ({', '.join(differ[:5])}{' ...' if len(differ) > 5 else ''})", flush=True)
    for name in ("extract.json", "consumer_stage.json"):
        a, b = ours.get(name, ""), theirs.get(name, "")
        if a != b:
            at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            print(f"    {name} at character {at:,}: ours ...{a[max(0, at - 60):at + 60]!r} "
                  f"theirs ...{b[max(0, at - 60):at + 60]!r}", flush=True)


def stage_times(results):
    """Median milliseconds of each stage of the engine's trace."""
    by_stage = {}
    for result in results:
        for event in result["consumer_diagnostics"]["history"]:
            by_stage.setdefault(event["stage"], []).append(event["elapsed_ms"])
    return ", ".join(f"{stage} {statistics.median(ms) / 1000:.2f} s"
                     for stage, ms in by_stage.items() if statistics.median(ms) >= 5)


def figure(name, ours, theirs, their_name, goal_ratio, goal_text, peak, goal_peak):
    ratio = ours / theirs
    verdict = "met" if ratio <= goal_ratio and peak < goal_peak else "NOT met"
    print(f"{name}: ours {ours:.2f} s, {their_name} {theirs:.2f} s, ratio {ratio:.2f} "
          f"(goal {goal_text}), peak {peak:.0f} MB (goal < {goal_peak} MB) [{verdict}]",
          flush=True)


def bench_sms(engine, data, runs, keep, same_as, name="sms.xml", floor_name=None,
              title="SMS Backup & Restore XML"):
    """floor_name: the file xmllint reads instead (the same size and form)."""
    path = os.path.join(data, name)
    floor_path = os.path.join(data, floor_name or name)
    size = os.path.getsize(path)
    print(f"{title}: {size / 1e9:.2f} GB"
          f"{f', the floor reading {floor_name}' if floor_name else ''}", flush=True)
    request = {"backup_path": path, "channels": ["sms_android"], "contact": CONTACT,
               "include_direct_chats": True, "include_group_chats": True,
               "whatsapp_android_exports": []}
    stem = "sms_android" + ("" if name == "sms.xml" else "_" + name[4:-4])
    ours, theirs, peaks, results = [], [], [], []
    written = {}
    for run in range(runs):
        seconds, peak, result = engine.extract(
            request, keep and os.path.join(keep, f"{stem}.extract.json"),
            written if same_as and run == runs - 1 else None)
        ours.append(seconds)
        peaks.append(peak)
        results.append(result)
        seconds, _, proc = timed(["xmllint", "--stream", "--noout", floor_path])
        if proc.returncode != 0:
            sys.exit(f"xmllint refused the file: {proc.stderr[:300]!r}")
        theirs.append(seconds)
    figure(f"{title}, {size / 1e9:.1f} GB", statistics.median(ours), statistics.median(theirs),
           "xmllint --stream", SMS_GOAL_RATIO, f"<= {SMS_GOAL_RATIO:g}", max(peaks),
           SMS_GOAL_PEAK_MB)
    print(f"  {results[-1]['message_count']} messages selected, "
          f"{size / 1e6 / statistics.median(ours):.0f} MB/s; engine stages: "
          f"{stage_times(results)}", flush=True)
    if same_as:
        theirs_written = {}
        Engine(same_as, engine.work).extract(request, written=theirs_written)
        compare_written(written, theirs_written, same_as)


def bench_sms_broken(engine, data):
    """The backup with a malformed record after nine tenths of its lines: the
    record is skipped and counted, every other record read, nothing written
    to standard error."""
    path = os.path.join(data, "sms.xml")
    broken = os.path.join(engine.work, "broken.xml")
    with open(path, "rb") as f:
        lines = sum(1 for _ in f)
    with open(path, "rb") as source, open(broken, "wb") as out:
        for i, line in enumerate(source):
            if i >= lines * 9 // 10:
                break
            out.write(line)
        out.write(b'  <sms address="+15550000001" <broken/>\n</smses>\n')
    stage = os.path.join(engine.work, "palvatrenook-consumer-" + os.urandom(16).hex())
    os.mkdir(stage, 0o700)
    request = {"backup_path": broken, "channels": ["sms_android"], "contact": CONTACT,
               "include_direct_chats": True, "include_group_chats": True,
               "whatsapp_android_exports": [], "workspace_dir": stage}
    seconds, peak, proc = timed([engine.path, "extract-consumer"],
                                json.dumps(request).encode(), engine.env)
    reply = json.loads(proc.stdout)
    outcome = (reply.get("error") or {}).get("code")
    if reply.get("ok"):
        with open(os.path.join(stage, "extract.json"), encoding="utf-8") as f:
            extract = json.load(f)
        outcome = (f"{extract['counts']['message_count']} messages, "
                   f"\"{extract['sources'][0]['description']}\"")
    print(f"SMS backup with a malformed record after 90%: {outcome} after {seconds:.2f} s, "
          f"peak {peak:.0f} MB, {len(proc.stderr)} bytes on stderr", flush=True)
    shutil.rmtree(stage, ignore_errors=True)
    os.unlink(broken)


def bench_whatsapp(engine, data, peer, runs, keep, name="chat.txt", what="WhatsApp export"):
    path = os.path.join(data, name)
    kept = "whatsapp_android" + name[len("chat"):-len(".txt")] + ".extract.json"
    with open(path, "rb") as f:
        lines = sum(1 for _ in f)
    print(f"{what}: {lines} lines, {os.path.getsize(path) / 1e6:.1f} MB", flush=True)
    request = {"channels": ["whatsapp_android"], "contact": CONTACT,
               "include_direct_chats": True, "include_group_chats": True,
               "whatsapp_android_exports": [path],
               "whatsapp_android_export_tz": "Europe/Berlin",
               "whatsapp_android_self_names": ["Me"]}
    ours, theirs, peaks, peer_peaks, results = [], [], [], [], []
    peer_count = None
    for run in range(runs):
        seconds, peak, result = engine.extract(
            request, keep and os.path.join(keep, kept))
        ours.append(seconds)
        peaks.append(peak)
        results.append(result)
        seconds, peak, proc = timed(["node", os.path.join(HERE, "peer_whatsapp_chat_parser.mjs"),
                                     peer, path])
        if proc.returncode != 0:
            sys.exit(f"the peer parser failed: {proc.stderr[:300]!r}")
        peer_count = int(proc.stdout)
        theirs.append(seconds)
        peer_peaks.append(peak)
    figure(f"{what}, {lines:,} lines", statistics.median(ours), statistics.median(theirs),
           "whatsapp-chat-parser (node)", WHATSAPP_GOAL_RATIO, "<= 0.33, 3x faster",
           max(peaks), WHATSAPP_GOAL_PEAK_MB)
    count = results[-1]["message_count"]
    print(f"  messages: ours {count}, peer {peer_count}"
          f"{'' if count == peer_count else ' (THE COUNTS DIFFER)'}; "
          f"peer peak {max(peer_peaks):.0f} MB; engine stages: {stage_times(results)}",
          flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--data")
    parser.add_argument("--keep-extracts")
    parser.add_argument("--same-as")
    parser.add_argument("--only", choices=["sms", "whatsapp"])
    parser.add_argument("--no-broken", action="store_true")
    args = parser.parse_args()

    work = os.path.realpath(tempfile.mkdtemp(prefix="pv-android-bench-"))
    data = os.path.realpath(args.data) if args.data else work
    try:
        os.makedirs(data, exist_ok=True)
        inputs = []
        if args.only != "whatsapp":
            inputs += [(["sms.xml"], generate_sms),
                       (["sms_long.xml", "sms_long.xmllint.xml"], generate_sms_long)]
        if args.only != "sms":
            inputs += [(["chat.txt"], generate_chat),
                       (["chat_many_languages.txt"], generate_chat_many_languages)]
        for names, generate in inputs:
            paths = [os.path.join(data, name) for name in names]
            if not all(os.path.exists(path) for path in paths):
                print(f"generating {', '.join(names)} in {data} (scale {args.scale:g})",
                      flush=True)
                generate(*(path + ".partial" for path in paths[:1]), args.scale,
                         *(path + ".partial" for path in paths[1:]))
                for path in paths:
                    os.rename(path + ".partial", path)
        if args.keep_extracts:
            os.makedirs(args.keep_extracts, exist_ok=True)
        engine = Engine(os.path.realpath(args.engine), work)
        same_as = args.same_as and os.path.realpath(args.same_as)
        if args.only != "whatsapp":
            bench_sms(engine, data, args.runs, args.keep_extracts, same_as)
            bench_sms(engine, data, args.runs, args.keep_extracts, same_as, "sms_long.xml",
                      "sms_long.xmllint.xml", "SMS Backup & Restore XML, long texts and MMS")
            if not args.no_broken:
                bench_sms_broken(engine, data)
        if args.only != "sms":
            bench_whatsapp(engine, data, args.peer, args.runs, args.keep_extracts)
            bench_whatsapp(engine, data, args.peer, args.runs, args.keep_extracts,
                           "chat_many_languages.txt",
                           "WhatsApp group export, long messages in many languages and notices")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
