#!/usr/bin/env bash
# The real window under Xvfb (ctest runs each case on a display of its own,
# tests/support/with_display.sh):
#   window_test.sh <case> <program> <staging-program> <staging-experimental-program> <x11-probe>
# Each case runs the program in a private runtime, data and home folder.
set -uo pipefail
case_name=$1 program=$2 staging=$3 experimental=$4 probe=$5
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
unset DBUS_SESSION_BUS_ADDRESS
work=$(mktemp -d /tmp/pv-window-test-XXXXXX)
mkdir -m 700 "$work/runtime"
mkdir -p "$work/data" "$work/home" "$work/tmp"
export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data HOME=$work/home TMPDIR=$work/tmp
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; [[ -f $work/stderr ]] && sed 's/^/  app: /' "$work/stderr" >&2; exit 1; }

# Starts a program in the background; its stderr goes to $work/stderr.
start() {
  "$@" 2>"$work/stderr" &
  app_pid=$!
  pids+=("$app_pid")
}

# Waits up to $2 seconds for process $1 to end; its status is in $status.
wait_end() {
  local pid=$1 limit=$(( $2 * 10 ))
  for ((i = 0; i < limit; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; status=$?; return 0; fi
    sleep 0.1
  done
  return 1
}

window_id() { "$probe" find Palvatrenook 90; }

case $case_name in
geometry)
  start "$program"
  id=$(window_id) || fail "no window titled Palvatrenook appeared"
  read -r width height min_width min_height title < <("$probe" info "$id")
  [[ $width == 1280 && $height == 900 ]] || fail "window is ${width}x${height}, not 1280x900"
  [[ $min_width == 1100 && $min_height == 760 ]] || fail "minimum is ${min_width}x${min_height}"
  [[ $title == Palvatrenook ]] || fail "title is '$title'"
  icon=$("$probe" icon "$id")
  [[ $icon == 32x32 ]] || fail "window icon sizes are '$icon', not the 32x32 default icon"
  kill -TERM "$app_pid"
  wait_end "$app_pid" 30 || fail "SIGTERM did not end the program"
  [[ $status == 0 ]] || fail "SIGTERM ended the program with status $status"
  ;;
second-launch)
  start "$program"
  id=$(window_id) || fail "no window titled Palvatrenook appeared"
  "$probe" unmap "$id"
  for ((i = 0; i < 300; i++)); do [[ $("$probe" state "$id") == unmapped ]] && break; sleep 0.1; done
  [[ $("$probe" state "$id") == unmapped ]] || fail "the window could not be taken off the screen"
  timeout 60 "$program" /some/file.xml 2>"$work/second-stderr"
  second_status=$?
  [[ $second_status == 0 ]] || fail "the second launch ended with status $second_status"
  for ((i = 0; i < 300; i++)); do [[ $("$probe" state "$id") == mapped ]] && break; sleep 0.1; done
  [[ $("$probe" state "$id") == mapped ]] || fail "the second launch did not bring the window back"
  kill -0 "$app_pid" 2>/dev/null || fail "the first instance ended"
  [[ $("$probe" find Palvatrenook 1) == "$id" ]] || fail "the second launch opened a window of its own"
  kill -TERM "$app_pid"
  wait_end "$app_pid" 30 || fail "SIGTERM did not end the program"
  ;;
close)
  start "$program"
  id=$(window_id) || fail "no window titled Palvatrenook appeared"
  sleep 1
  "$probe" close "$id"
  wait_end "$app_pid" 60 || fail "closing the window did not end the program"
  [[ $status == 0 ]] || fail "closing the window ended the program with status $status"
  ;;
first-line)
  # Before anything else, even without a display to open.
  for pair in "$program:production" "$staging:staging" "$experimental:staging-experimental"; do
    exe=${pair%%:*} name=${pair#*:}
    line=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$exe" 2>&1 >/dev/null | head -n 1)
    [[ $line == "Palvatrenook service environment: $name" ]] ||
      fail "$exe: first line is '$line'"
  done
  ;;
fatal-stops)
  engine_dir=$(dirname "$program")/resources/palvatrenook-extract-engine
  [[ -x $engine_dir/palvatrenook-extract-engine ]] || fail "no engine at $engine_dir"
  # The resource folder is found beside the real executable, so each case
  # gets a copy of the program in a bundle of its own.
  check_stop() {
    local bundle=$1 message=$2
    timeout 90 "$bundle/palvatrenook" 2>"$work/stderr"
    local code=$?
    [[ $code != 0 && $code != 124 ]] || fail "$bundle: status $code, expected a failure status"
    grep -qxF "$message" "$work/stderr" || fail "$bundle: no line '$message'"
  }
  mkdir -p "$work/no-engine"
  cp "$program" "$work/no-engine/"
  check_stop "$work/no-engine" "packaged Vandrel runtime directory is unavailable"

  mkdir -p "$work/engine-is-dir/resources/palvatrenook-extract-engine/palvatrenook-extract-engine"
  cp "$program" "$work/engine-is-dir/"
  check_stop "$work/engine-is-dir" "packaged Vandrel runtime executable is unavailable"

  mkdir -p "$work/linked/resources"
  cp "$program" "$work/linked/"
  ln -s "$(realpath "$engine_dir")" "$work/linked/resources/palvatrenook-extract-engine"

  # Neither XDG_DATA_HOME nor HOME: no app-data directory.
  (unset HOME XDG_DATA_HOME; check_stop "$work/linked" "the application data directory is unavailable")
  [[ $? == 0 ]] || exit 1

  start "$work/linked/palvatrenook"
  window_id >/dev/null || fail "no window titled Palvatrenook appeared"
  sleep 1
  kill -0 "$app_pid" 2>/dev/null || fail "a linked engine folder stopped the program"
  grep -q "Vandrel" "$work/stderr" && fail "a linked engine folder was refused"
  kill -TERM "$app_pid"
  wait_end "$app_pid" 30 || fail "SIGTERM did not end the program"
  [[ $status == 0 ]] || fail "SIGTERM ended the program with status $status"
  ;;
painting)
  # The web process inherits how it paints: on the CPU by default where the
  # machine has no GPU render node, and always as the user chose.
  web_process_value() {
    local web=""
    for ((i = 0; i < 600; i++)); do
      web=$(pgrep -P "$app_pid" -x WebKitWebProces | head -n 1)
      [[ -n $web ]] && break
      sleep 0.1
    done
    [[ -n $web ]] || fail "no web process started"
    local line
    line=$(tr '\0' '\n' <"/proc/$web/environ" | grep '^WEBKIT_SKIA_ENABLE_CPU_RENDERING=')
    echo "${line:-unset}"
  }
  stop() {
    kill -TERM "$app_pid"
    wait_end "$app_pid" 30 || fail "SIGTERM did not end the program"
    [[ $status == 0 ]] || fail "SIGTERM ended the program with status $status"
  }
  expected=WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
  compgen -G '/dev/dri/renderD*' >/dev/null && expected=unset
  for chosen in "" 0 1; do
    if [[ -z $chosen ]]; then
      start env -u WEBKIT_SKIA_ENABLE_CPU_RENDERING "$program"
      want=$expected
    else
      start env WEBKIT_SKIA_ENABLE_CPU_RENDERING="$chosen" "$program"
      want=WEBKIT_SKIA_ENABLE_CPU_RENDERING=$chosen
    fi
    window_id >/dev/null || fail "no window titled Palvatrenook appeared"
    got=$(web_process_value)
    [[ $got == "$want" ]] || fail "chosen '${chosen:-nothing}': the web process has $got, not $want"
    stop
  done
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok: $case_name"
