#!/usr/bin/env bash
# Many tests that need a display starting at the same moment: each must reach
# an X server of its own. Every launch keeps its server until all have
# reported, so a number seen twice is two launches on one server, not one
# server ending before the next began.
#   display_launcher_test.sh <pv-x11-probe> <launcher command...>
set -u
probe=$1
shift
count=16
work=$(mktemp -d /tmp/pv-display-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
pids=()
for ((i = 0; i < count; i++)); do
  "$@" bash -c '"$1" display >"$2" && until [[ -e $3 ]]; do sleep 0.05; done' \
    _ "$probe" "$work/$i.out" "$work/go" 2>"$work/$i.err" &
  pids+=($!)
done
for ((t = 0; t < 1200; t++)); do
  reported=0
  for ((i = 0; i < count; i++)); do
    if [[ -s $work/$i.out ]] || ! kill -0 "${pids[$i]}" 2>/dev/null; then ((reported++)); fi
  done
  ((reported == count)) && break
  sleep 0.05
done
touch "$work/go"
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
