#!/usr/bin/env bash
# Builds the engine's fuzz targets with clang and runs each for a while
# (default 60 s), seeded with the sample blobs and property lists, and with
# our own WhatsApp chat texts in seeds/whatsapp (plus the sample exports).
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-60}
root=$(cd ../.. && pwd)
build=${PV_FUZZ_BUILD_DIR:-$root/build-fuzz}
samples=$root/../shared/samples/ios
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/typedstream" "$work/plist" "$work/whatsapp"
cp "$samples"/imessage-exporter/streamtyped/* "$work/typedstream/"
cp "$samples"/imessage-exporter/edited_message/* "$work/plist/"
cp "$samples"/mvt_ios_backup/Info.plist "$work/plist/"
cp seeds/whatsapp/* "$work/whatsapp/"
cp "$samples"/../whatsapp/*/*.txt "$work/whatsapp/" 2>/dev/null || true
for target in typedstream plist whatsapp; do
  exe=$build/fuzz_typedstream
  max_len=65536
  [[ $target == plist ]] && exe=$build/fuzz_property_list
  # A few lines reach every header form; longer inputs only slow it down.
  [[ $target == whatsapp ]] && exe=$build/fuzz_whatsapp_chat_text && max_len=8192
  echo "== $(basename "$exe"): ${seconds}s"
  status=0
  "$exe" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$build/" "$work/$target" >"$work/log" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|Done|ERROR|SUMMARY' "$work/log" || true
  if ((status != 0)); then
    echo "$(basename "$exe") found a failure (input saved in $build/)"
    exit 1
  fi
done
