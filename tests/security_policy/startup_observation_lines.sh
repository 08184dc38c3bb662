#!/bin/sh
# The start-up step's policy observation lines, through the command driver
# (the application's real start-up step without a window), each run with an
# empty HOME. Run under with_secret_service.sh: a reachable, empty keyring.
#   startup_observation_lines.sh <pv-command-driver>
set -u
driver=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/engine"
printf '#!/bin/sh\nexit 0\n' > "$work/engine/palvatrenook-extract-engine"
chmod +x "$work/engine/palvatrenook-extract-engine"
failures=0

missing='Palvatrenook update-policy observation unavailable: packaged trust key missing (not enforced)'
none_found='Palvatrenook update-policy observation (not enforced): state=NoVerifiedPolicy, decision=Some(OfflineAllowed)'

# expect <name> <expected policy lines ("" for none)> <driver options...>
expect() {
  name=$1 expected=$2
  shift 2
  home="$work/home-$name"
  mkdir -p "$home"
  HOME="$home" XDG_DATA_HOME= "$driver" --runtime-dir "$work/engine" "$@" \
    < /dev/null > "$work/out" 2> "$work/err"
  got=$(grep 'update-policy' "$work/err")
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: expected [$expected], got [$got]"
    cat "$work/err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect production-empty-home "$none_found" --environment production
expect blank-pubkey "$missing" --environment production --updater-settings '{"pubkey":"  \t "}'
expect numeric-pubkey "$missing" --environment production --updater-settings '{"pubkey":152}'
expect no-updater-settings "$missing" --environment production --updater-settings absent
expect staging "" --environment staging
expect staging-experimental "" --environment staging-experimental
[ "$failures" -eq 0 ]
