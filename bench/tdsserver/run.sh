#!/usr/bin/env bash
# Serves the generated 1,000,000-row table and copies it out with freebcp.
# Reports the client's wall time and the server's CPU time for the copy (from
# /proc/PID/stat before and after): the server must not be the bottleneck.
# Usage: bench/tdsserver/run.sh BUILD_DIR [ROWS]
set -euo pipefail
build=$1
rows=${2:-1000000}
. "$(dirname "$0")/../start_server.sh"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start_bench_server "$build" "$rows"
printf '[global]\n\ttds version = 7.1\n\tclient charset = CP1252\n[bench]\n\thost = 127.0.0.1\n\tport = %s\n' \
    "$port" > "$work/freetds.conf"
export FREETDSCONF=$work/freetds.conf

before=$(cpu_ticks "$server_pid")
start=$(date +%s.%N)
# The password goes in on standard input, not on the command line.
printf '%s\n' "$VODRIX_BENCH_PASSWORD" |
    freebcp "select * from bench_rows" queryout "$work/rows.txt" -c -S bench -U bench \
        -P - -D bench > "$work/freebcp.log"
end=$(date +%s.%N)
after=$(cpu_ticks "$server_pid")
hz=$(getconf CLK_TCK)
copied=$(wc -l < "$work/rows.txt")
awk -v rows="$copied" -v expected="$rows" -v start="$start" -v end="$end" \
    -v cpu="$(( after - before ))" -v hz="$hz" 'BEGIN {
    wall = end - start
    printf "freebcp queryout: %d of %d rows in %.2f s wall (client)\n", rows, expected, wall
    printf "server CPU time for serving them: %.2f s (%.0f%% of the client wall time)\n", cpu / hz, 100 * cpu / hz / wall
    exit rows == expected ? 0 : 1 }'
