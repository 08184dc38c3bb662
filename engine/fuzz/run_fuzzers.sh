#!/usr/bin/env bash
# Builds the engine's fuzz targets with clang and runs each for a while
# (default 60 s), seeded with the sample blobs and property lists, and with
# our own SMS Backup & Restore files in seeds/ beside the samples.
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-60}
root=$(cd ../.. && pwd)
build=${PV_FUZZ_BUILD_DIR:-$root/build-fuzz}
samples=$root/../shared/samples/ios
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null
work=$(mktemp -d)
# The SMS reader reads a file per input: on tmpfs where there is one.
files=$(mktemp -d /dev/shm/pv-fuzz-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work" "$files"' EXIT
mkdir -p "$work/typedstream" "$work/plist"
cp "$samples"/imessage-exporter/streamtyped/* "$work/typedstream/"
cp "$samples"/imessage-exporter/edited_message/* "$work/plist/"
cp "$samples"/mvt_ios_backup/Info.plist "$work/plist/"
mkdir -p "$work/sms"
cp seeds/sms_backup/* "$work/sms/"
cp "$samples"/../sms_backup_restore/*/*.xml "$work/sms/" 2>/dev/null || true
for target in typedstream plist sms; do
  exe=$build/fuzz_typedstream
  [[ $target == plist ]] && exe=$build/fuzz_property_list
  extra=()
  [[ $target == sms ]] && exe=$build/fuzz_sms_backup && extra=(-dict=sms_backup.dict)
  echo "== $(basename "$exe"): ${seconds}s"
  status=0
  TMPDIR="$files" "$exe" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/" "${extra[@]}" "$work/$target" >"$work/log" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|Done|ERROR|SUMMARY' "$work/log" || true
  if ((status != 0)); then
    echo "$(basename "$exe") found a failure (input saved in $build/)"
    exit 1
  fi
done
