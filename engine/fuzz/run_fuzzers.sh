#!/usr/bin/env bash
# Builds the engine's fuzz targets with clang and runs each for a while
# (default 60 s). Every target is seeded with small inputs of our own (the
# SMS and WhatsApp readers from seeds/); when the third-party samples are
# there ($PV_SAMPLES_DIR, else ../shared/samples beside the checkout) their
# real blobs, property lists, SMS backups and chat exports join.
# make_seeds.py adds the hostile shapes: property lists nested past their
# depth bound and shared children that expand past the node bound.
# Input lengths per target: property lists reach 2 MiB, room for nesting deep
# enough to overflow an unbounded reader's stack; typedstreams 256 KiB, past
# the 64 KiB that a two-byte length holds; chat texts 8 KiB: a few lines reach
# every header form, and longer inputs only slow the search down.
# PV_FUZZ_TARGETS (names, space-separated) runs only those, so that several
# runs of this script can share the machine.
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-60}
root=$(cd ../.. && pwd)
build=${PV_FUZZ_BUILD_DIR:-$root/build-fuzz}
samples=${PV_SAMPLES_DIR:-$root/../shared/samples}
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null
work=$(mktemp -d)
# The SMS reader reads a file per input: on tmpfs where there is one.
files=$(mktemp -d /dev/shm/pv-fuzz-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work" "$files"' EXIT
mkdir -p "$work/typedstream" "$work/plist" "$work/sms" "$work/whatsapp"
# An attributedBody holding "hi", and a property list of each form.
printf '\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x12NSAttributedString\x00'\
'\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01\x2b\x02hi\x86' \
  >"$work/typedstream/seed"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>ec</key><dict>'\
'<key>0</key><array><dict><key>d</key><real>7.0e8</real><key>t</key><data>AA==</data></dict>'\
'</array></dict><key>rp</key><array><integer>0</integer></array></dict></plist>\n' \
  >"$work/plist/seed.xml"
if command -v plistutil >/dev/null; then
  plistutil -i "$work/plist/seed.xml" -o "$work/plist/seed.bplist" -f bin
fi
python3 make_seeds.py "$work"
cp seeds/sms_backup/* "$work/sms/"
cp seeds/whatsapp/* "$work/whatsapp/"
if [[ -d $samples ]]; then
  cp "$samples"/ios/imessage-exporter/streamtyped/* "$work/typedstream/"
  cp "$samples"/ios/imessage-exporter/edited_message/* "$work/plist/"
  cp "$samples"/ios/mvt_ios_backup/Info.plist "$work/plist/"
  cp "$samples"/sms_backup_restore/*/*.xml "$work/sms/" 2>/dev/null || true
  cp "$samples"/whatsapp/*/*.txt "$work/whatsapp/" 2>/dev/null || true
else
  echo "third-party samples not found at $samples: seeding with our own inputs only"
fi

# target corpus max_len extra libFuzzer flags
targets=(
  "fuzz_typedstream typedstream 262144"
  "fuzz_property_list plist 2097152"
  "fuzz_sms_backup sms 65536 -dict=sms_backup.dict"
  "fuzz_whatsapp_chat_text whatsapp 8192"
)
for row in "${targets[@]}"; do
  read -r exe corpus max_len extra <<<"$row"
  if [[ -n ${PV_FUZZ_TARGETS:-} && " $PV_FUZZ_TARGETS " != *" $exe "* ]]; then continue; fi
  echo "== $exe: ${seconds}s"
  status=0
  TMPDIR="$files" "$build/$exe" -max_total_time="$seconds" -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$build/" ${extra:+"$extra"} "$work/$corpus" \
    >"$work/log" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|Done|ERROR|SUMMARY' "$work/log" || true
  if ((status != 0)); then
    echo "$exe found a failure (input saved in $build/)"
    exit 1
  fi
done
