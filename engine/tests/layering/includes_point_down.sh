#!/usr/bin/env bash
# Every include between engine modules points down the pipeline:
#   app -> readers (android, ios) -> pipeline -> render, delivery
#       -> stage -> model, selection -> core -> common (the host's Result)
# A module may include its own folder and anything below it, never beside or
# above it, so each layer builds and tests without the ones above.
set -euo pipefail
src=${1:?usage: includes_point_down.sh <engine/src>}

declare -A rank=(
  [common]=0 [core]=1 [model]=2 [selection]=2 [stage]=3
  [render]=4 [delivery]=4 [pipeline]=5 [android]=6 [ios]=6 [app]=7
)

bad=0
while IFS= read -r file; do
  module=${file#"$src"/}
  module=${module%%/*}
  [[ -n ${rank[$module]:-} ]] || { echo "unknown engine module: $module ($file)"; bad=1; continue; }
  while IFS= read -r target; do
    [[ $target == "$module" ]] && continue
    if [[ -z ${rank[$target]:-} ]]; then
      echo "$file includes unknown module $target"; bad=1
    elif (( rank[$target] >= rank[$module] )); then
      echo "$file ($module) includes $target, which is not below it"; bad=1
    fi
  done < <(sed -nE 's/^#include "([a-z_]+)\/[^"]*".*/\1/p' "$file")
done < <(find "$src" -name '*.cpp' -o -name '*.h' | sort)
exit $bad
