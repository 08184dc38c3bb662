#!/usr/bin/env bash
# Android source benchmarks for the extraction engine (not run by ctest),
# each figure printed beside its floor or peer measured in the same run:
#   1. a 2 GB SMS Backup & Restore file with 386,000 of the person's
#      messages, against `xmllint --stream` on the same file;
#   2. a 2 GB SMS Backup & Restore file of long texts, many MMS and emoji
#      written as surrogate-pair references, against `xmllint --stream` on
#      its twin with one reference for each pair (xmllint refuses the pairs);
#   3. a 200,000-line WhatsApp export, against the npm whatsapp-chat-parser
#      (pinned below) run by node on the same file, with both message counts;
#   4. a 200,000-line WhatsApp group export of long messages in many scripts
#      and many of WhatsApp's notices, against the same peer.
# Then the 2 GB backup with a malformed record after nine tenths: the record
# is skipped and counted, the rest read. Last, 400,000 SMS whose other
# people are long or oddly written addresses, beside the same records with
# ordinary numbers (sms_addresses_benchmark.py).
# android_benchmark.py says how each figure is taken.
#
# Usage: benchmarks/android/run_android_benchmarks.sh [build-dir] [scale]
#   scale (default 1.0) shrinks or grows the generated data, e.g. 0.05 for a
#   quick look. Environment: PV_BENCH_RUNS (default 3), PV_ENGINE (another
#   engine executable), PV_ANDROID_BENCH_DATA (keep the generated inputs in
#   this folder and reuse them), PV_ANDROID_BENCH_EXTRACTS (copy each
#   extract.json there), PV_ANDROID_BENCH_ONLY (sms, whatsapp or addresses),
#   PV_ANDROID_BENCH_NO_BROKEN=1 (skip the broken backup),
#   PV_ANDROID_BENCH_SAME_AS (another engine: compare what it writes for each
#   SMS backup with ours, byte for byte).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
scale=${2:-1.0}
engine=${PV_ENGINE:-$build_dir/bundle/resources/palvatrenook-extract-engine/palvatrenook-extract-engine}
[[ -x $engine ]] || { echo "no engine at $engine (build it first)" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "xmllint is missing (scripts/setup installs libxml2-utils)" >&2; exit 1; }
command -v node >/dev/null && command -v npm >/dev/null ||
  { echo "node and npm are missing (scripts/setup installs nodejs)" >&2; exit 1; }

# The peer lives in a folder of its own, never among the interface's packages.
peer_version=4.0.2
peer=benchmarks/android/.peer/whatsapp-chat-parser-$peer_version
if [[ ! -f $peer/node_modules/whatsapp-chat-parser/package.json ]]; then
  echo "installing whatsapp-chat-parser@$peer_version into $peer"
  mkdir -p "$peer"
  npm install --prefix "$peer" --no-audit --no-fund --loglevel=error \
    "whatsapp-chat-parser@$peer_version" >/dev/null
fi

args=(--engine "$engine" --peer "$peer" --scale "$scale" --runs "${PV_BENCH_RUNS:-3}")
[[ -n ${PV_ANDROID_BENCH_DATA:-} ]] && args+=(--data "$PV_ANDROID_BENCH_DATA")
[[ -n ${PV_ANDROID_BENCH_EXTRACTS:-} ]] && args+=(--keep-extracts "$PV_ANDROID_BENCH_EXTRACTS")
only=${PV_ANDROID_BENCH_ONLY:-}
[[ -n $only && $only != addresses ]] && args+=(--only "$only")
[[ -n ${PV_ANDROID_BENCH_NO_BROKEN:-} ]] && args+=(--no-broken)
[[ -n ${PV_ANDROID_BENCH_SAME_AS:-} ]] && args+=(--same-as "$PV_ANDROID_BENCH_SAME_AS")
status=0
if [[ $only != addresses ]]; then
  python3 benchmarks/android/android_benchmark.py "${args[@]}" || status=$?
fi
if [[ -z $only || $only == addresses ]]; then
  address_args=(--engine "$engine" --scale "$scale" --runs "${PV_BENCH_RUNS:-3}")
  [[ -n ${PV_ANDROID_BENCH_DATA:-} ]] && address_args+=(--data "$PV_ANDROID_BENCH_DATA")
  python3 benchmarks/android/sms_addresses_benchmark.py "${address_args[@]}" || status=$?
fi
exit $status
