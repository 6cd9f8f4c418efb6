#!/usr/bin/env bash
# Set-up accepts Node.js 20.19 and newer and otherwise stops with one line that says what is needed,
# before the front end's packages are installed with a node that cannot build them.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
failed=0

# A `node` that reports the given version (nothing at all for "none").
fake_node() {
  if [ "$1" = none ]; then printf '#!/bin/sh\nexit 127\n' >"$fake/node"; else printf '#!/bin/sh\necho %s\n' "$1" >"$fake/node"; fi
  chmod +x "$fake/node"
}

expect() { # label, wanted, got
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: wanted [$2], got [$3]"
    failed=1
  fi
}

message() {
  echo "the front end needs Node.js 20.19 or newer, found $1; install a newer Node.js and run scripts/setup again"
}

while read -r version verdict; do
  fake_node "$version"
  if out=$(PATH="$fake:$PATH" "$root/scripts/check-node" 2>&1); then got=accepted; else got=refused; fi
  expect "node $version" "$verdict" "$got"
  if [ "$verdict" = refused ]; then expect "node $version message" "$(message "$version")" "$out"; fi
  if [ "$verdict" = accepted ]; then expect "node $version output" "" "$out"; fi
done <<'TABLE'
v18.19.0 refused
v20.18.3 refused
v20.19.0 accepted
v20.20.2 accepted
v22.12.0 accepted
v100.0.0 accepted
v3.99.0 refused
none refused
TABLE

# A node given by its path is the one checked, not the one on the PATH.
fake_node v18.19.0
if out=$("$root/scripts/check-node" "$fake/node" 2>&1); then got=accepted; else got=refused; fi
expect "given node v18.19.0" refused "$got"
expect "given node v18.19.0 message" "$(message v18.19.0)" "$out"
mkdir "$fake/new"
printf '#!/bin/sh\necho v22.12.0\n' >"$fake/new/node"
chmod +x "$fake/new/node"
if out=$(PATH="$fake:$PATH" "$root/scripts/check-node" "$fake/new/node" 2>&1); then got=accepted; else got=refused; fi
expect "given node v22.12.0 over an old one on the PATH" accepted "$got"

# Set-up itself stops there with that one line.
if out=$(PATH="$fake:$PATH" "$root/scripts/setup" 2>&1); then status=0; else status=$?; fi
expect "setup's exit status" 1 "$status"
expect "setup's output" "setup: $(message v18.19.0)" "$out"

exit $failed
