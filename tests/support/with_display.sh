#!/usr/bin/env bash
# Runs one command on an X server of its own, for every test that needs a
# display:
#   with_display.sh [--screen WxHxD] <command> [args...]
# Xvfb picks a free display number itself and reports it once it accepts
# clients (-displayfd), so any number of tests can start at the same moment;
# a random cookie keeps other programs off the server. The server ends with
# the command, whose status is the launcher's.
set -uo pipefail
screen=1600x1200x24
if [[ ${1:-} == --screen ]]; then
  screen=$2
  shift 2
fi
if (($# == 0)); then
  echo "usage: with_display.sh [--screen WxHxD] <command> [args...]" >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/pv-display-XXXXXX") || exit 1
server="" command_pid=""
finish() {
  [[ -n $command_pid ]] && kill -TERM "$command_pid" 2>/dev/null
  if [[ -n $server ]]; then
    kill -TERM "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

export XAUTHORITY=$dir/Xauthority
: >"$XAUTHORITY"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie of the file, whatever display it is filed
# under; clients look theirs up under the number the server chose, added below.
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || exit 1
# The server also ends when the launcher is killed outright (a test's time
# limit), so no X server outlives its test.
setpriv --pdeathsig TERM -- Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
  -auth "$XAUTHORITY" 3>"$dir/display" 2>"$dir/server.log" &
server=$!
# Xvfb writes the number and its newline in one go.
for ((i = 0; i < 600; i++)); do
  [[ -s $dir/display ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
number=$(<"$dir/display")
if [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "with_display.sh: Xvfb did not start:" >&2
  sed 's/^/  /' "$dir/server.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie" || exit 1
export DISPLAY=:$number
unset WAYLAND_DISPLAY

"$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
