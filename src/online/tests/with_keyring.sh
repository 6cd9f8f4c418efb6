#!/bin/sh
# Runs a command in a D-Bus session of its own, where gnome-keyring serves the Secret Service with a
# fresh login keyring unlocked by a test password, under a temporary HOME. Tests only.
set -eu
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-keyring-XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" QUORVEL_TEST_KEYRING=1
unset DISPLAY WAYLAND_DISPLAY
status=0
dbus-run-session -- sh -c '
  printf "%s" "quorvel-test-password" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  "$@"' keyring "$@" || status=$?
exit "$status"
