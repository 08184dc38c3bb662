#!/usr/bin/env python3
"""Reads the third-party regression set under SAMPLES/realdata with the real
engine and compares every case with its independent reading.

Each case is one extract-consumer run into a fresh private stage folder; the
staged extract.json is compared with the case's expected messages:
  WhatsApp exports  count; per message the local time in the case's zone,
                    sender, kind (message or system notice), text and whether
                    it carries an attachment (and, with the media in the ZIP,
                    whether the file is there); direction when the case names
                    the user.
  SMS backups       count; per message the UTC instant, direction, text and
                    the number of attachments when the case gives it.
  iPhone backups    count; per message the UTC instant, direction, text and
                    number of attachments.

What is taken as the same reading:
  - line endings (CRLF/CR read as LF) in every text;
  - messages are compared in time order, equal times kept in file order: the
    engine lists a conversation chronologically, the export in written order;
  - an attachment line of an export ("<Media omitted>", "IMG.jpg (file
    attached)", "<attached: x>", "image omitted", ...) is the attachment
    itself: the engine may drop that line from the text (keeping any caption
    lines) or keep it, and a named file must be the attachment's name;
  - a system notice is a message with a system_event and no sender;
  - a deleted message ("This message was deleted" in the export's language)
    is one the engine keeps as unsent with no text;
  - direction marks, embeddings and byte-order marks (U+200E, U+200F,
    U+202A-U+202E, U+2066-U+2069, U+FEFF) and no-break spaces read as a
    space are invisible: texts and names differing only there are taken as
    right, and the cases where that happened are listed.

Prints one line per case read wrong and "N of M cases read right".
Exit 0 when all are right, 1 otherwise, 77 when the samples are absent.

Usage: run_realdata_cases.py ENGINE [SAMPLES_DIR] [--only SUBSTRING] [--verbose]
"""
import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zoneinfo

SKIPPED = 77
WHATSAPP_CONTACT = "+15550000001"


def default_samples():
    return os.environ.get("PV_SAMPLES_DIR") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "samples")


def run_engine(engine, request):
    """One extract-consumer run: (reply, extract or None)."""
    work = os.path.realpath(tempfile.mkdtemp(prefix="pv-realdata-"))
    try:
        stage = os.path.join(work, "palvatrenook-consumer-" + os.urandom(16).hex())
        os.mkdir(stage, 0o700)
        body = dict(request, workspace_dir=stage)
        proc = subprocess.run([engine, "extract-consumer"], input=json.dumps(body).encode(),
                              capture_output=True, env=dict(os.environ, TMPDIR=work))
        try:
            reply = json.loads(proc.stdout)
        except ValueError:
            reply = {"ok": False, "error": {"code": f"exit {proc.returncode}",
                                            "message": proc.stderr.decode(errors="replace")[-300:]}}
        extract = None
        path = os.path.join(stage, "extract.json")
        if reply.get("ok") and os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                extract = json.load(f)
        return reply, extract
    finally:
        shutil.rmtree(work, ignore_errors=True)


def our_messages(extract):
    messages = []
    for channel in extract.get("channels", []):
        for conversation in channel.get("conversations", []):
            messages.extend(conversation.get("messages", []))
    messages.sort(key=lambda m: m["time_utc_ms"])
    return messages


def lines_of(text):
    return (text or "").replace("\r\n", "\n").replace("\r", "\n")


# Marks an export writes around names and text that change nothing visible:
# the direction marks and embeddings, the byte-order mark, and the no-break
# spaces set where a space is.
INVISIBLE = dict.fromkeys(map(ord, "\u200e\u200f\u202a\u202b\u202c\u202d\u202e"
                                   "\u2066\u2067\u2068\u2069\ufeff"))
INVISIBLE.update(dict.fromkeys(map(ord, "\u00a0\u202f\u2007"), " "))


def visible(text):
    return text.translate(INVISIBLE)


class Texts:
    """Text comparison for one case: the same characters, or (remembered for
    the report) the same once invisible marks and no-break spaces are set
    aside."""

    def __init__(self):
        self.marks_only = 0

    def same(self, got, wanted):
        if got == wanted:
            return True
        if visible(got) == visible(wanted):
            self.marks_only += 1
            return True
        return False


def short(value, limit=90):
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= limit else text[:limit - 3] + "..."


# ---- WhatsApp exports -------------------------------------------------------

def local_time(ms, zone):
    moment = datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).astimezone(zone)
    return moment.strftime("%Y-%m-%dT%H:%M:%S")


def attachment_text_matches(expected_text, ours, texts):
    """An attachment line read as an attachment: our text is the expected text
    itself, or it with the one line naming the attachment taken out."""
    text = lines_of(ours.get("text"))
    if texts.same(text, expected_text):
        return True
    lines = expected_text.split("\n")
    names = [a.get("original_name") for a in ours.get("attachments", []) if a.get("original_name")]
    for i, line in enumerate(lines):
        if not texts.same(text, "\n".join(lines[:i] + lines[i + 1:])):
            continue
        if names and not any(name in line for name in names) and any(
                "." in word for word in line.split()):
            continue  # a named file, but not the one we attached
        return True
    return False


def compare_whatsapp_message(exp, ours, zone, with_direction, texts):
    problems = []
    got_local = local_time(ours["time_utc_ms"], zone)
    if got_local != exp["local"]:
        problems.append(("mis-dated", f"time {exp['local']} read as {got_local}"))
    is_system = ours.get("system_event") is not None
    if (exp["kind"] == "system") != is_system:
        problems.append(("misread", f"kind {exp['kind']} read as "
                                    f"{'system' if is_system else 'message'}"))
    got_sender = "" if is_system else (ours.get("sender_name") or "")
    if exp["kind"] != "system" and not texts.same(got_sender, exp["sender"]):
        problems.append(("mis-attributed", f"sender {short(exp['sender'])} read as "
                                           f"{short(got_sender)}"))
    if with_direction and "direction" in exp and ours.get("direction") != exp["direction"]:
        problems.append(("mis-attributed", f"direction {exp['direction']} read as "
                                           f"{ours.get('direction')}"))
    expected_text = lines_of(exp["text"])
    attachments = ours.get("attachments", [])
    if exp["attachment"]:
        if not attachments:
            problems.append(("misread", f"attachment line {short(expected_text)} read as text "
                                        f"{short(lines_of(ours.get('text')))} without attachment"))
        elif not attachment_text_matches(expected_text, ours, texts):
            problems.append(("misread", f"text {short(expected_text)} read as "
                                        f"{short(lines_of(ours.get('text')))} + attachment "
                                        f"{short(attachments[0].get('original_name'))}"))
        elif exp.get("medium") == "present" and any(a.get("missing") for a in attachments):
            problems.append(("misread", f"medium of {short(expected_text)} is in the ZIP "
                                        "but read as missing"))
    else:
        if attachments:
            problems.append(("misread", f"text {short(expected_text)} read with attachment "
                                        f"{short(attachments[0].get('original_name'))}"))
        deleted = ours.get("unsent") and not ours.get("text") and "\n" not in expected_text
        if not deleted and not texts.same(lines_of(ours.get("text")), expected_text):
            problems.append(("misread", f"text {short(expected_text)} read as "
                                        f"{short(lines_of(ours.get('text')))}"))
    return problems


def diagnose_count(expected, ours, matches, text_of_expected, text_of_ours):
    """Names the lost, merged, split and extra messages when the counts
    differ: the longest run of pairs read right is set aside, and what is
    left over on either side is described."""
    n, m = len(expected), len(ours)
    best = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n - 1, -1, -1):
        for j in range(m - 1, -1, -1):
            best[i][j] = (best[i + 1][j + 1] + 1 if matches(expected[i], ours[j])
                          else max(best[i + 1][j], best[i][j + 1]))
    left_expected, left_ours = [], []
    i = j = 0
    while i < n and j < m:
        if matches(expected[i], ours[j]) and best[i][j] == best[i + 1][j + 1] + 1:
            i, j = i + 1, j + 1
        elif best[i + 1][j] >= best[i][j + 1]:
            left_expected.append(expected[i])
            i += 1
        else:
            left_ours.append(ours[j])
            j += 1
    left_expected += expected[i:]
    left_ours += ours[j:]
    got = [visible(text_of_ours(o)) for o in left_ours]
    notes = []
    wanted = [visible(text_of_expected(e)) for e in left_expected]
    for e in left_expected:
        text = visible(text_of_expected(e))
        if text and text in got:
            got.remove(text)
            wanted.remove(text)
            notes.append(("misread", f"{short(text, 80)} read with another time, sender or kind"))
            continue
        into = next((g for g in got if text and text in g and g != text), None)
        if into is not None:
            notes.append(("merged", f"{short(text, 60)} merged into {short(into, 70)}"))
        elif sum(1 for g in got if g and g in text and g != text) >= 2:
            notes.append(("split", f"{short(text, 80)} split"))
        else:
            notes.append(("lost", f"{short(text, 80)} lost"))
    for text in got:
        if not any(text and (text in w or w in text) for w in wanted if w):
            notes.append(("extra", f"{short(text, 80)} not in the source"))
    return notes


def run_whatsapp_case(engine, root, case, texts):
    zone_name = case.get("tz") or "UTC"
    request = {"channels": ["whatsapp_android"], "contact": WHATSAPP_CONTACT,
               "include_direct_chats": True, "include_group_chats": True,
               "whatsapp_android_exports": [os.path.join(root, case["path"])],
               "whatsapp_android_export_tz": zone_name}
    if case.get("self_name"):
        request["whatsapp_android_self_names"] = [case["self_name"]]
    with open(os.path.join(root, case["expected"]), encoding="utf-8") as f:
        expected = json.load(f)["entries"]
    reply, extract = run_engine(engine, request)
    if extract is None:
        error = reply.get("error") or {}
        return [("refused", f"{error.get('code')}: {short(error.get('message'), 120)}")]
    ours = our_messages(extract)
    expected = sorted(expected, key=lambda e: e["local"])  # stable: file order kept on ties
    zone = zoneinfo.ZoneInfo(zone_name)
    if len(ours) != len(expected):
        with_direction = bool(case.get("self_name"))
        notes = diagnose_count(
            expected, ours,
            lambda e, o: not compare_whatsapp_message(e, o, zone, with_direction, Texts()),
            lambda e: lines_of(e["text"]), lambda o: lines_of(o.get("text")))
        return [("count", f"{len(expected)} messages read as {len(ours)}")] + notes
    problems = []
    for number, (exp, got) in enumerate(zip(expected, ours), 1):
        for kind, detail in compare_whatsapp_message(exp, got, zone, bool(case.get("self_name")),
                                                     texts):
            problems.append((kind, f"line {exp.get('line', number)}: {detail}"))
    return problems


# ---- SMS and iPhone backups -------------------------------------------------

def compare_backup_message(exp, got, time_key, texts):
    problems = []
    if got["time_utc_ms"] != exp[time_key]:
        problems.append(("mis-dated", f"time read as {got['time_utc_ms']}"))
    if got.get("direction") != exp["direction"]:
        problems.append(("mis-attributed", f"direction {exp['direction']} read as "
                                           f"{got.get('direction')}"))
    text, wanted = lines_of(got.get("text")), lines_of(exp["text"])
    if not (visible(wanted) in visible(text) if exp.get("text_contains")
            else texts.same(text, wanted)):
        problems.append(("misread", f"text {short(wanted)} read as {short(text)}"))
    count = len(got.get("attachments", []))
    if "attachments" in exp and count != exp["attachments"]:
        problems.append(("misread", f"{exp['attachments']} attachments read as {count}"))
    return problems


def compare_backup_messages(expected, ours, time_key, texts):
    expected = sorted(expected, key=lambda e: e[time_key])
    if len(ours) != len(expected):
        notes = diagnose_count(
            expected, ours, lambda e, o: not compare_backup_message(e, o, time_key, Texts()),
            lambda e: lines_of(e["text"]), lambda o: lines_of(o.get("text")))
        return [("count", f"{len(expected)} messages read as {len(ours)}")] + notes
    problems = []
    for number, (exp, got) in enumerate(zip(expected, ours), 1):
        for kind, detail in compare_backup_message(exp, got, time_key, texts):
            problems.append((kind, f"message {number} ({exp[time_key]}): {detail}"))
    return problems


def run_sms_case(engine, root, case, texts):
    request = {"backup_path": os.path.join(root, case["path"]), "channels": ["sms_android"],
               "contact": case["contact"], "include_direct_chats": True,
               "include_group_chats": True, "whatsapp_android_exports": []}
    reply, extract = run_engine(engine, request)
    expected = case["expect"]["messages"]
    if extract is None:
        if case.get("refusal_ok") and not expected:
            return []
        error = reply.get("error") or {}
        return [("refused", f"{error.get('code')}: {short(error.get('message'), 120)}")]
    return compare_backup_messages(expected, our_messages(extract), "date_ms", texts)


def run_ios_case(engine, root, case, texts):
    request = {"backup_path": os.path.join(root, case["path"]), "channels": case["channels"],
               "contact": case["contact"], "include_direct_chats": True,
               "include_group_chats": True, "whatsapp_android_exports": []}
    for key in ("start", "end"):
        if case.get(key):
            request[key] = case[key]
    with open(os.path.join(root, case["expected"]), encoding="utf-8") as f:
        expected = json.load(f)["messages"]
    reply, extract = run_engine(engine, request)
    if extract is None:
        error = reply.get("error") or {}
        return [("refused", f"{error.get('code')}: {short(error.get('message'), 120)}")]
    return compare_backup_messages(expected, our_messages(extract), "time_utc_ms", texts)


RUNNERS = {"whatsapp": run_whatsapp_case, "sms_xml": run_sms_case, "ios_backup": run_ios_case}
CASE_FILES = ("cases_whatsapp.json", "cases_sms.json", "cases_ios.json")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("engine")
    parser.add_argument("samples", nargs="?", default=default_samples())
    parser.add_argument("--only", help="run the cases whose id contains this")
    parser.add_argument("--verbose", action="store_true", help="every difference of a case")
    args = parser.parse_args()
    root = os.path.join(args.samples, "realdata")
    if not all(os.path.isfile(os.path.join(root, name)) for name in CASE_FILES):
        print(f"skipped: no regression set under {root}")
        return SKIPPED
    cases = []
    for name in CASE_FILES:
        with open(os.path.join(root, name), encoding="utf-8") as f:
            cases.extend(json.load(f))
    if args.only:
        cases = [c for c in cases if args.only in c["id"]]
    right = 0
    marks_only = []
    for case in cases:
        texts = Texts()
        problems = RUNNERS[case["kind"]](args.engine, root, case, texts)
        if texts.marks_only:
            marks_only.append(f"{case['id']} ({texts.marks_only})")
        if not problems:
            right += 1
            continue
        kinds = sorted({kind for kind, _ in problems})
        shown = problems if args.verbose else problems[:3]
        more = "" if len(shown) == len(problems) else f"; ... {len(problems) - len(shown)} more"
        print(f"FAIL {case['id']} [{','.join(kinds)}]: " +
              "; ".join(detail for _, detail in shown) + more, flush=True)
    if marks_only:
        print("texts that differ only in invisible marks or no-break spaces (taken as right): " +
              ", ".join(marks_only))
    print(f"{right} of {len(cases)} cases read right")
    return 0 if right == len(cases) else 1


if __name__ == "__main__":
    sys.exit(main())
