#!/usr/bin/env bash
# check_exports.sh LIBRARY ALLOW_REGEX SYMBOL...
# Fails unless LIBRARY exports exactly SYMBOL...
# - ELF: its defined dynamic symbols, apart from those that match ALLOW_REGEX
#   (empty: none allowed).
# - PE (a Windows DLL): its export table, every name undecorated (no @N of
#   stdcall, no C++ name); it imports system DLLs only; and, given the
#   library's object files in OBJECTS, each function is defined there with
#   the C calling convention's name (_Name on i686, Name on x86_64).
set -euo pipefail
lib=$1; allow=$2; shift 2
objdump=${OBJDUMP:-objdump}; nm=${NM:-nm}
expected=$(printf '%s\n' "$@" | sort -u)
fail() { echo "$lib: $*"; exit 1; }

if "$objdump" -f "$lib" 2>/dev/null | grep -q 'file format pei-'; then
  headers=$("$objdump" -p "$lib")
  # Names of the export table: the rows after "[Ordinal/Name Pointer] Table".
  actual=$(printf '%s\n' "$headers" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                                          on && /^\t\[/ { print $NF; next }
                                          on { on = 0 }' | sort -u)
  imports=$(printf '%s\n' "$headers" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
  foreign=$(printf '%s\n' "$imports" | grep -Ev '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|wininet|ws2_32|bcrypt|crypt32|secur32|shlwapi|iphlpapi|ntdll)\.dll$' || true)
  [ -z "$foreign" ] || fail "imports DLLs that are not the system's: $(echo $foreign)"
  if [ -n "${OBJECTS:-}" ]; then
    machine=$("$objdump" -f "$lib" | awk '/file format/ { print $NF }')
    prefix=""; [ "$machine" = pei-i386 ] && prefix="_"
    defined=$("$nm" --defined-only $OBJECTS | awk '$2 == "T" { print $3 }')
    for name in "$@"; do
      # A here-string: grep -q may stop reading early, which would fail a pipe.
      grep -qx -- "$prefix$name" <<<"$defined" ||
        fail "$name is not defined as the C function $prefix$name (calling convention?)"
    done
  fi
  summary="exports exactly: $(echo $expected); imports: $(echo $imports)"
else
  # The loader's _init/_fini and what a sanitizer build adds are not ours.
  actual=$("$nm" -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' \
    | grep -Ev '^(_init|_fini|_+(asan|odr_asan|sancov|ubsan|lsan|tsan)[A-Za-z0-9_.]*)$' | sort -u)
  if [ -n "$allow" ]; then
    actual=$(printf '%s\n' "$actual" | grep -Ev -- "$allow" || true)
  fi
  summary="exports exactly: $(echo $expected)"
fi
if [ "$actual" != "$expected" ]; then
  echo "exports of $lib differ from the expected set:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$lib $summary"
