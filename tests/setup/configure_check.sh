#!/usr/bin/env bash
# Configuring a fresh clone stops with one line that says what to run when the front end cannot be built
# (its packages not installed from the current lock file, or a Node.js too old), instead of the build
# failing later in the front end's step; with the front end switched off neither matters.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The tree as a fresh clone of the working tree has it: tracked and new files, no packages, no builds.
mkdir "$work/src"
git -C "$root" ls-files -z --cached --others --exclude-standard |
  tar -C "$root" --null -T - --ignore-failed-read -cf - | tar -C "$work/src" -xf -
ui=$work/src/ui
lock=$ui/package-lock.json
mkdir "$work/bin"
printf '#!/bin/sh\nexit 127\n' >"$work/bin/none"

# The packages: absent, installed from an older lock file, or installed from this one.
packages() {
  rm -rf "$ui/node_modules"
  [ "$1" = absent ] && return
  mkdir "$ui/node_modules"
  touch -d '2000-01-01' "$lock"
  touch -d '2001-01-01' "$ui/node_modules/.package-lock.json"
  if [ "$1" = stale ]; then touch -d '2002-01-01' "$lock"; fi
}

# A `node` that reports the given version.
node_path() {
  [ "$1" = none ] && { echo "$work/bin/none"; return; }
  printf '#!/bin/sh\necho %s\n' "$1" >"$work/bin/node-$1"
  chmod +x "$work/bin/node-$1"
  echo "$work/bin/node-$1"
}

packages_line="the front end's packages (ui/node_modules) are missing or older than ui/package-lock.json; run scripts/setup, or npm ci in ui/"
node_line() {
  echo "the front end needs Node.js 20.19 or newer, found $1; install a newer Node.js and run scripts/setup again"
}

# One build folder, configured again for each case as a user would after fixing what the line names
# (and quick, with the compiler's checks done once).
while read -r label version state ui_on wanted; do
  packages "$state"
  if out=$(cmake -S "$work/src" -B "$work/build" -DQUORVEL_UI="$ui_on" -DQUORVEL_FUZZ=OFF \
    -DNODE_EXECUTABLE="$(node_path "$version")" 2>&1); then got=configured; else got=stopped; fi
  case "$wanted" in
    configured) line="" ;;
    packages) line=$packages_line ;;
    node) line=$(node_line "$version") ;;
  esac
  want_status=stopped
  [ -z "$line" ] && want_status=configured
  if [ "$got" != "$want_status" ]; then
    echo "FAIL $label: wanted the configuration $want_status, it $got:"
    echo "$out" | tail -20
    failed=1
  elif [ -n "$line" ] && ! sed 's/^ *//' <<<"$out" | grep -qxF "$line"; then
    echo "FAIL $label: no line [$line] in:"
    echo "$out" | tail -20
    failed=1
  fi
done <<'TABLE'
no_packages              v22.12.0 absent  ON  packages
packages_older_than_lock v22.12.0 stale   ON  packages
node_too_old             v18.19.0 current ON  node
node_too_old_no_packages v18.19.0 absent  ON  node
no_node                  none     current ON  node
all_there                v22.12.0 current ON  configured
front_end_off            v18.19.0 absent  OFF configured
TABLE

exit $failed
