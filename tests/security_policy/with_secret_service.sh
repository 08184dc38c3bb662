#!/bin/sh
# Runs a program on a private session bus with a fresh, unlocked
# gnome-keyring of its own, so that tests reach a real Secret Service without
# touching anyone's keyring. The bus and the daemon end with the program.
exec dbus-run-session -- sh -c '
  HOME="$(mktemp -d)"
  export HOME
  unset XDG_DATA_HOME XDG_RUNTIME_DIR
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$@"
  status=$?
  rm -rf "$HOME"
  exit $status' sh "$@"
