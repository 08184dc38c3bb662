#!/usr/bin/env bash
# Restart after the exit handlers: run under a display as
#   restart_test.sh <pv-restart-probe>
set -u
dir=$(mktemp -d /tmp/pv-restart-test-XXXXXX)
mkdir -m 700 "$dir/rt"
out=$(XDG_RUNTIME_DIR=$dir/rt NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory timeout 90 "$1")
status=$?
rm -rf "$dir"
printf '%s\n' "$out"
expected=$'start 0 primary\nexiting\nstart 1 primary'
if [[ $status != 0 || $out != "$expected" ]]; then
  echo "FAIL: status $status, expected the exit handler before the restart" >&2
  exit 1
fi
echo "ok: restart"
