#!/usr/bin/env bash
# Runs every benchmark program of the build dir given as $1 (bench-* files),
# and every bench/*/run.sh, which drive benchmarks that need servers or files.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
status=0
for script in "$here"/*/run.sh; do
    [ -x "$script" ] || continue
    echo "== $(basename "$(dirname "$script")")"
    "$script" "$build" || status=1
done
for program in "$build"/bench-*; do
    [ -x "$program" ] || continue
    [ -e "$here/$(basename "$program" | sed 's/^bench-//')/run.sh" ] && continue
    echo "== $(basename "$program")"
    "$program" || status=1
done
exit $status
