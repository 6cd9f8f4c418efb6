#!/usr/bin/env bash
# Configuring a fresh clone stops with one line that says what to run when the front end cannot be built
# (its packages not installed from the current lock file, or a Node.js too old), instead of the build
# failing later in the front end's step; with the front end switched off neither matters.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The tree's own files, without installed packages or builds: in a git work tree the tracked and new ones
# (what git ignores left out), in a tree without git (a release tarball) every file outside a build
# folder (one holding a CMakeCache.txt) and node_modules.
source_files() {
  if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    git -C "$root" ls-files -z --cached --others --exclude-standard
  else
    (cd "$root" && find . -type d \( -name .git -o -name node_modules -o -exec test -e {}/CMakeCache.txt \; \) -prune \
      -o \( -type f -o -type l \) -printf '%P\0')
  fi
}
mkdir "$work/src"
source_files | tar -C "$root" --null -T - --ignore-failed-read -cf - | tar -C "$work/src" -xf -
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

# Configures the copy in the given build folder with the given arguments and checks the outcome: the
# configuration stops with the line <wanted> names ("packages", or "node" with the version found), or it
# goes through ("configured") and registers the front end's tests exactly when the front end is built.
expect_configure() { # label, found node version, wanted, build folder, QUORVEL_UI, more cmake arguments…
  local label=$1 version=$2 wanted=$3 build=$4 ui_on=$5 out got line want_status ui_tests want_ui_tests
  shift 5
  if out=$(cmake -S "$work/src" -B "$build" -DQUORVEL_UI="$ui_on" -DQUORVEL_FUZZ=OFF "$@" 2>&1); then
    got=configured
  else
    got=stopped
  fi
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
  elif [ "$got" = configured ]; then
    ui_tests=$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: \(ui_[^ ]*\).*/\1/p' | sort | tr '\n' ' ')
    want_ui_tests=""
    [ "$ui_on" = ON ] && want_ui_tests="ui_dist_page ui_eslint ui_vitest "
    if [ "$ui_tests" != "$want_ui_tests" ]; then
      echo "FAIL $label: wanted the front end's tests [$want_ui_tests], registered [$ui_tests]"
      failed=1
    fi
  fi
}

# One build folder, configured again for each case as a user would after fixing what the line names
# (and quick, with the compiler's checks done once).
while read -r label version state ui_on wanted; do
  packages "$state"
  expect_configure "$label" "$version" "$wanted" "$work/build" "$ui_on" -DNODE_EXECUTABLE="$(node_path "$version")"
done <<'TABLE'
no_packages              v22.12.0 absent  ON  packages
packages_older_than_lock v22.12.0 stale   ON  packages
node_too_old             v18.19.0 current ON  node
node_too_old_no_packages v18.19.0 absent  ON  node
no_node                  none     current ON  node
all_there                v22.12.0 current ON  configured
front_end_off            v18.19.0 absent  OFF configured
TABLE

# The node first on the PATH, looked for again at each configure: after an old one stopped the
# configuration, a newer one put first on the PATH is the one checked, in the same build folder.
packages current
for version in v18.19.0 v22.12.0; do
  mkdir "$work/path-$version"
  cp "$(node_path "$version")" "$work/path-$version/node"
done
PATH="$work/path-v18.19.0:$PATH" expect_configure old_node_on_path v18.19.0 node "$work/build-path" ON
PATH="$work/path-v22.12.0:$PATH" expect_configure newer_node_on_path v22.12.0 configured "$work/build-path" ON

exit $failed
