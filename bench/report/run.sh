#!/usr/bin/env bash
# vodrix-report show beside Debian's C dumpers on the same saved table: the
# generated bench_rows table is saved by a run, then printed as CSV by show,
# by dbview -b and by pgdbf, alternating, three times each, to /dev/null.
# Prints each one's median, its ratio to show's, and show's peak memory.
# Usage: bench/report/run.sh BUILD_DIR [ROWS]
set -euo pipefail
build=$(cd "$1" && pwd)
rows=${2:-1000000}
for tool in dbview pgdbf; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (./run setup)" >&2; exit 1; }
done
work=$(mktemp -d)
server_pid=
cleanup() {
    local status=$?
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT

"$build/vodrix-tdsserver" --generate-bench "$work/bench.sqlite" "$rows" >/dev/null
VODRIX_BENCH_PASSWORD=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
export VODRIX_BENCH_PASSWORD
printf '[global]\n\ttds version = 7.1\n\tclient charset = CP1252\n' > "$work/freetds.conf"
export FREETDSCONF="$work/freetds.conf"
"$build/vodrix-tdsserver" --db "$work/bench.sqlite" --port 0 --user bench \
    --password-env VODRIX_BENCH_PASSWORD > "$work/server.port" 2> "$work/server.log" &
server_pid=$!
port=
for _ in $(seq 100); do
    port=$(head -n1 "$work/server.port" 2>/dev/null || true)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "run.sh: the test server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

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
for _ in 1 2 3; do
    shows+=("$(seconds "$build/vodrix-report" show "$table" --format csv)")
    dbviews+=("$(seconds dbview -b "$table")")
    pgdbfs+=("$(seconds pgdbf "$table")")
done
peak=$(/usr/bin/time -f %M "$build/vodrix-report" show "$table" --format csv 2>&1 >/dev/null | tail -1)
show=$(median "${shows[@]}") dbview=$(median "${dbviews[@]}") pgdbf=$(median "${pgdbfs[@]}")
printf '%9s rows | show csv %.2fs | dbview -b %.2fs (show / dbview %.2fx) | pgdbf %.2fs (show / pgdbf %.2fx) | show peak %s KiB\n' \
    "$rows" "$show" "$dbview" "$(ratio "$show" "$dbview")" "$pgdbf" "$(ratio "$show" "$pgdbf")" \
    "$peak"
echo "times: medians of 3 alternating runs, each printing every record to /dev/null"
