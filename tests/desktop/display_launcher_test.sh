#!/usr/bin/env bash
# Many tests that need a display starting at the same moment: each must reach
# an X server of its own.
#   display_launcher_test.sh <pv-x11-probe> <launcher command...>
set -u
probe=$1
shift
count=16
work=$(mktemp -d /tmp/pv-display-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
pids=()
for ((i = 0; i < count; i++)); do
  "$@" "$probe" display >"$work/$i.out" 2>"$work/$i.err" &
  pids+=($!)
done
failed=0
for ((i = 0; i < count; i++)); do
  if ! wait "${pids[$i]}"; then
    echo "FAIL: launch $i reached no display: $(head -c 300 "$work/$i.err")" >&2
    failed=1
  fi
done
shared=$(cat "$work"/*.out | sort | uniq -d)
[[ -z $shared ]] || { echo "FAIL: launches shared the displays $shared" >&2; failed=1; }
((failed == 0)) && echo "ok: $count displays at once"
exit "$failed"
