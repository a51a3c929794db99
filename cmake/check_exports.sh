#!/usr/bin/env bash
# check_exports.sh LIBRARY ALLOW_REGEX SYMBOL...
# Fails unless LIBRARY defines exactly SYMBOL... among its dynamic symbols,
# apart from symbols that match ALLOW_REGEX (empty: none allowed).
set -euo pipefail
lib=$1; allow=$2; shift 2
expected=$(printf '%s\n' "$@" | sort -u)
# The loader's _init/_fini and what a sanitizer build adds are not ours.
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' \
  | grep -Ev '^(_init|_fini|_+(asan|odr_asan|sancov|ubsan|lsan)[A-Za-z0-9_.]*)$' | sort -u)
if [ -n "$allow" ]; then
  actual=$(printf '%s\n' "$actual" | grep -Ev -- "$allow" || true)
fi
if [ "$actual" != "$expected" ]; then
  echo "exports of $lib differ from the expected set:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$lib exports exactly: $(echo $expected)"
