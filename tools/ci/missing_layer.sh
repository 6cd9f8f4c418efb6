#!/bin/sh
# Stands in for a test layer that this machine cannot run: says what is missing, and fails under CI
# (CI=true), where every layer must run; elsewhere it counts as skipped.
echo "$1"
case "${CI:-}" in
  true | TRUE | True | 1) exit 1 ;;
esac
exit 77
