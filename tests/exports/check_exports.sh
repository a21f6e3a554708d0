#!/usr/bin/env bash
# Checks that a built library exports exactly the expected names, undecorated:
#   check_exports.sh LIBRARY EXPECTED_NAMES_FILE linux|win32 [EXTRA_NAME...]
set -euo pipefail
library=$1 expected_file=$2 platform=$3
shift 3
expected=$( (grep -v '^#' "$expected_file"; if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi) |
           sed '/^$/d' | sort)
case $platform in
    linux) actual=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBR]$/ {print $3}' | sort) ;;
    win32) actual=$(i686-w64-mingw32-objdump -p "$library" |
                    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
                    sed -n 's/^\s*\[ *[0-9]*\] //p' | sort) ;;
    *) echo "unknown platform $platform" >&2; exit 2 ;;
esac
if [ "$actual" != "$expected" ]; then
    echo "exports of $library differ from the expected list:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "$library exports exactly the $(echo "$expected" | wc -l) expected names"
