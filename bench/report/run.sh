#!/usr/bin/env bash
# vodrix-report show beside Debian's C dumpers on the same saved table: the
# generated bench_rows table is saved by a run, then printed as CSV by show,
# by dbview -b and by pgdbf, alternating, RUNS times each (5 unless given),
# to /dev/null.
# Prints each one's median, its ratio to show's, and show's peak memory.
# Usage: bench/report/run.sh BUILD_DIR [ROWS [RUNS]]
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${2:-1000000}
runs=${3:-5}
for tool in dbview pgdbf; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (./run setup)" >&2; exit 1; }
done
. "$(dirname "$0")/../start_server.sh"
start_bench_server "$build" "$rows"
printf '[global]\n\ttds version = 7.1\n\tclient charset = CP1252\n' > "$work/freetds.conf"
export FREETDSCONF="$work/freetds.conf"

columns=
for name in id qty flag grade price rate amount created code name note score; do
    columns+="${columns:+, }{\"table\": \"b\", \"name\": \"$name\"}"
done
printf '{"title": "Bench rows", "tables": [{"name": "bench_rows", "alias": "b"}], "columns": [%s]}\n' \
    "$columns" > "$work/bench.json"
table="$work/saved/bench.dbf"
mkdir -p "$work/saved"
VODRIX_PASSWORD=$VODRIX_BENCH_PASSWORD "$build/vodrix-report" run "$work/bench.json" \
    --save "$table" --server "127.0.0.1:$port" --user bench --quiet

# Seconds a command takes, its output thrown away.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

shows=() dbviews=() pgdbfs=()
for _ in $(seq "$runs"); do
    shows+=("$(seconds "$build/vodrix-report" show "$table" --format csv)")
    dbviews+=("$(seconds dbview -b "$table")")
    pgdbfs+=("$(seconds pgdbf "$table")")
done
peak=$(/usr/bin/time -f %M "$build/vodrix-report" show "$table" --format csv 2>&1 >/dev/null | tail -1)
show=$(median "${shows[@]}") dbview=$(median "${dbviews[@]}") pgdbf=$(median "${pgdbfs[@]}")
printf '%9s rows | show csv %.2fs | dbview -b %.2fs (show / dbview %.2fx) | pgdbf %.2fs (show / pgdbf %.2fx) | show peak %s KiB\n' \
    "$rows" "$show" "$dbview" "$(ratio "$show" "$dbview")" "$pgdbf" "$(ratio "$show" "$pgdbf")" \
    "$peak"
echo "times: medians of $runs alternating runs, each printing every record to /dev/null"
