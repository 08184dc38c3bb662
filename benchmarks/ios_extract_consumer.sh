#!/usr/bin/env bash
# extract-consumer on generated iPhone backups (1,000,000 messages; the person
# with 200,000 or 20,000) beside the sqlite3 floor: see
# benchmarks/ios/ios_extract_benchmark.py for the cases and options. Then an
# sms.db with 50,000 long or oddly written handles beside the same with
# ordinary ones (benchmarks/ios/sms_handles_benchmark.py).
#
#   benchmarks/ios_extract_consumer.sh [--build DIR] [--case person200k|person20k]
#       [--runs N] [--data DIR] [--same-as ENGINE]
here=$(dirname "$0")
status=0
python3 "$here/ios/ios_extract_benchmark.py" "$@" || status=$?
python3 "$here/ios/sms_handles_benchmark.py" "$@" || status=$?
exit $status
