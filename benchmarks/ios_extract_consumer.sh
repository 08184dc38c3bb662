#!/usr/bin/env bash
# extract-consumer on generated iPhone backups (1,000,000 messages; the person
# with 200,000 or 20,000) beside the sqlite3 floor: see
# benchmarks/ios/ios_extract_benchmark.py for the cases and options.
#
#   benchmarks/ios_extract_consumer.sh [--build DIR] [--case person200k|person20k]
#       [--runs N] [--data DIR] [--same-as ENGINE]
exec python3 "$(dirname "$0")/ios/ios_extract_benchmark.py" "$@"
