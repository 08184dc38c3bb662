#!/usr/bin/env bash
# Benchmark of extract-consumer on a generated iPhone backup: an sms.db of
# 1,000,000 messages in 2,000 chats, the chosen person with 200,000 messages
# and 5,000 attachments. Prints wall time, messages per second and peak RSS
# (targets on the reference machine: under 10 s and under 500 MB).
#
#   benchmarks/ios_extract_consumer.sh [build-dir] [messages chats person attachments]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
messages=${2:-1000000}
chats=${3:-2000}
person=${4:-200000}
attachments=${5:-5000}
engine=$build/bundle/resources/palvatrenook-extract-engine/palvatrenook-extract-engine
fixture=$build/bin/pv-ios-fixture
[[ -x $engine && -x $fixture ]] || { echo "build $engine and $fixture first" >&2; exit 1; }

work=$(mktemp -d)
stage=""
trap 'rm -rf "$work" ${stage:+"$stage"}' EXIT
echo "generating: $messages messages, $chats chats, person $person, $attachments attachments"
start=$(date +%s.%N)
"$fixture" "$work/backup" --benchmark "$messages" "$chats" "$person" "$attachments"
echo "generated in $(echo "$(date +%s.%N) - $start" | bc) s ($(du -sh "$work/backup" | cut -f1))"

tmp=$(realpath "${TMPDIR:-/tmp}")
stage=$tmp/palvatrenook-consumer-$(openssl rand -hex 16)
mkdir -m 700 "$stage"
printf '{"backup_path":"%s","channels":["sms_ios"],"contact":"+14155550100","include_direct_chats":true,"include_group_chats":true,"whatsapp_android_exports":[],"workspace_dir":"%s"}' \
  "$work/backup" "$stage" >"$work/request.json"
/usr/bin/time -f '%e %M' -o "$work/time" "$engine" extract-consumer <"$work/request.json" >"$work/reply" || true
read -r seconds peak_kb <"$work/time"
count=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(r["result"]["message_count"] if r["ok"] else "failed: " + r["error"]["code"])' "$work/reply")
echo "extract-consumer: ${seconds} s, messages ${count}, attachments $(ls "$stage/attachments" 2>/dev/null | wc -l) files"
if [[ $count =~ ^[0-9]+$ ]]; then
  echo "messages per second: $(echo "$count / $seconds" | bc)"
fi
echo "peak RSS: $((peak_kb / 1024)) MB"
