#!/usr/bin/env bash
# Builds the engine's fuzz targets with clang and runs each for a while
# (default 60 s), seeded with the sample blobs and property lists and with
# the hostile shapes of make_seeds.py: lists nested past their depth bound
# and shared children that expand past the node bound. Property lists reach
# 2 MiB, room for nesting deep enough to overflow an unbounded reader's
# stack; typedstreams 256 KiB, past the 64 KiB that a two-byte length holds.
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
mkdir -p "$work/typedstream" "$work/plist"
cp "$samples"/imessage-exporter/streamtyped/* "$work/typedstream/"
cp "$samples"/imessage-exporter/edited_message/* "$work/plist/"
cp "$samples"/mvt_ios_backup/Info.plist "$work/plist/"
python3 make_seeds.py "$work"
for target in typedstream plist; do
  exe=$build/fuzz_typedstream
  max_len=262144
  if [[ $target == plist ]]; then
    exe=$build/fuzz_property_list
    max_len=2097152
  fi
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
