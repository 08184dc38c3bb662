#!/usr/bin/env bash
# Android source benchmarks for the extraction engine (not run by ctest):
#   1. an SMS Backup & Restore file of about 2 GB (1,000,000 SMS and 20,000
#      MMS with a 60 KB image each; a tenth of both with the chosen person),
#      targets: under 60 s and under 300 MB peak memory;
#   2. a WhatsApp export of 200,000 lines, target: under 5 s.
# Prints MB/s, messages/s and peak RSS for each. Generated data lives in a
# temporary folder that is removed at the end.
#
# Usage: benchmarks/android/run_android_benchmarks.sh [build-dir] [scale]
#   scale (default 1.0) shrinks or grows the generated data, e.g. 0.05 for a
#   quick look.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
scale=${2:-1.0}
engine="$build_dir/bundle/resources/palvatrenook-extract-engine/palvatrenook-extract-engine"
[[ -x $engine ]] || { echo "no engine at $engine (build it first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pv-android-bench-XXXXXX")
work=$(realpath "$work")
trap 'rm -rf "$work"' EXIT

echo "generating data in $work (scale $scale)"
python3 - "$work" "$scale" <<'PY'
import base64, os, random, sys
work, scale = sys.argv[1], float(sys.argv[2])
sms_count = int(1_000_000 * scale)
mms_count = int(20_000 * scale)
lines = int(200_000 * scale)
random.seed(1)
image = base64.b64encode(os.urandom(60 * 1024)).decode()
contact = "+15550000001"
with open(os.path.join(work, "sms.xml"), "w", encoding="utf-8", buffering=1 << 22) as out:
    out.write("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n")
    out.write(f'<smses count="{sms_count + mms_count}" backup_set="bench" backup_date="1700000000000" type="full">\n')
    mms_every = max(1, sms_count // max(1, mms_count))
    t = 1_600_000_000_000
    for i in range(sms_count):
        t += 1000
        address = contact if i % 10 == 0 else f"+1555{1000000 + i % 5000:07d}"
        out.write(f'  <sms protocol="0" address="{address}" date="{t}" type="{1 + i % 2}" subject="null" '
                  f'body="Message number {i} with an emoji &#55357;&#56832; and some text to read" toa="null" '
                  f'sc_toa="null" service_center="null" read="1" status="-1" locked="0" date_sent="{t}" '
                  f'sub_id="-1" readable_date="x" contact_name="Person {i % 5000}" />\n')
        if i % mms_every == 0 and (i // mms_every) < mms_count:
            n = i // mms_every
            address = contact if n % 10 == 0 else f"+1555{2000000 + n % 5000:07d}"
            out.write(f'  <mms date="{t + 500}" msg_box="1" address="{address}" sub="null" m_type="132" text_only="0">\n'
                      f'    <parts>\n'
                      f'      <part seq="-1" ct="application/smil" name="null" text="&lt;smil/&gt;" />\n'
                      f'      <part seq="0" ct="text/plain" name="null" text="Photo {n}" />\n'
                      f'      <part seq="0" ct="image/jpeg" name="IMG_{n}.jpg" text="null" data="{image}" />\n'
                      f'    </parts>\n'
                      f'    <addrs><addr address="{address}" type="137" charset="106" /></addrs>\n'
                      f'  </mms>\n')
    out.write("</smses>\n")
with open(os.path.join(work, "chat.txt"), "w", encoding="utf-8", buffering=1 << 22) as out:
    for i in range(lines):
        day, minute = 1 + (i // 1440) % 28, i % 1440
        month = 1 + (i // (1440 * 28)) % 12
        sender = "Me" if i % 3 == 0 else "Anna"
        if i % 7 == 6:
            out.write("a continuation line of the message above\n")
        else:
            out.write(f"{day:02d}/{month:02d}/21, {minute // 60:02d}:{minute % 60:02d} - {sender}: line {i} of the chat\n")
PY

stage_name() { printf 'palvatrenook-consumer-%s' "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"; }

run() {  # label, request file, input size in bytes, records in the input
    local label=$1 request=$2 bytes=$3 records=$4
    local stage="$work/$(stage_name)"
    mkdir -m 700 "$stage"
    sed -i "s#@STAGE@#$stage#" "$request"
    local start end
    start=$(date +%s.%N)
    TMPDIR="$work" /usr/bin/time -f "%M" -o "$work/rss" "$engine" extract-consumer <"$request" >"$work/reply" 2>/dev/null || true
    end=$(date +%s.%N)
    python3 - "$label" "$work/reply" "$work/rss" "$start" "$end" "$bytes" "$records" <<'PY'
import json, sys
label, reply, rss, start, end, size, records = sys.argv[1:]
seconds = float(end) - float(start)
line = open(reply).read()
try:
    result = json.loads(line)
except ValueError:
    print(f"{label}: no reply"); sys.exit(0)
if not result.get("ok"):
    print(f"{label}: failed: {result.get('error')}"); sys.exit(0)
messages = result["result"]["message_count"]
peak_mb = int(open(rss).read().split()[-1]) / 1024
print(f"{label}: {seconds:.2f} s, {int(size) / 1e6 / seconds:.1f} MB/s, "
      f"{int(records) / seconds:.0f} messages/s read, {messages} selected, "
      f"peak RSS {peak_mb:.0f} MB")
PY
    rm -rf "$stage"
}

sms_bytes=$(stat -c %s "$work/sms.xml")
records=$(grep -c -E '<(sms|mms) ' "$work/sms.xml")
echo "SMS backup: $((sms_bytes / 1000000)) MB, $records records"
printf '{"backup_path":"%s","channels":["sms_android"],"contact":"+15550000001","include_direct_chats":true,"include_group_chats":true,"whatsapp_android_exports":[],"workspace_dir":"@STAGE@"}' "$work/sms.xml" >"$work/sms_request.json"
run "sms_android" "$work/sms_request.json" "$sms_bytes" "$records"

# The same backup broken after nine tenths of its lines: the run must end
# with consumer_source_missing and leave the stage empty.
lines=$(wc -l <"$work/sms.xml")
{ head -n $((lines * 9 / 10)) "$work/sms.xml"; echo '  <sms address="+15550000001" <broken/>'; echo '</smses>'; } >"$work/bad.xml"
rm -f "$work/sms.xml"
stage="$work/$(stage_name)"
mkdir -m 700 "$stage"
printf '{"backup_path":"%s","channels":["sms_android"],"contact":"+15550000001","include_direct_chats":true,"include_group_chats":true,"whatsapp_android_exports":[],"workspace_dir":"%s"}' "$work/bad.xml" "$stage" >"$work/bad_request.json"
start=$(date +%s.%N)
TMPDIR="$work" /usr/bin/time -f "%M" -o "$work/rss" "$engine" extract-consumer <"$work/bad_request.json" >"$work/reply" 2>"$work/stderr" || true
end=$(date +%s.%N)
python3 - "$work/reply" "$work/rss" "$start" "$end" "$(ls -A "$stage" | wc -l)" "$(stat -c %s "$work/stderr")" <<'PY'
import json, sys
reply, rss, start, end, left, stderr = sys.argv[1:]
error = json.loads(open(reply).read()).get("error", {})
print(f"sms_android, malformed after 90%: {error.get('code')} after {float(end) - float(start):.2f} s, "
      f"peak RSS {int(open(rss).read().split()[-1]) / 1024:.0f} MB, {left} entries left in the stage, "
      f"{stderr} bytes on stderr")
PY
rm -rf "$stage" "$work/bad.xml"

chat_bytes=$(stat -c %s "$work/chat.txt")
echo "WhatsApp export: $(wc -l <"$work/chat.txt") lines, $((chat_bytes / 1000000)) MB"
printf '{"channels":["whatsapp_android"],"contact":"+15550000001","include_direct_chats":true,"include_group_chats":true,"whatsapp_android_exports":["%s"],"whatsapp_android_export_tz":"Europe/Berlin","whatsapp_android_self_names":["Me"],"workspace_dir":"@STAGE@"}' "$work/chat.txt" >"$work/wa_request.json"
run "whatsapp_android" "$work/wa_request.json" "$chat_bytes" "$(grep -c ' - ' "$work/chat.txt")"
