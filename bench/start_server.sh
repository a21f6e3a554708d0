# Sourced by the benchmark scripts that need a server: serves a generated
# bench_rows table on loopback under a fresh password, and on exit stops the
# server and removes the work folder.
# After start_bench_server BUILD_DIR ROWS: $work (a new folder), $port,
# $server_pid and VODRIX_BENCH_PASSWORD (exported) are set.

stop_bench_server() {
    local status=$?
    if [ -n "${server_pid:-}" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    [ -n "${work:-}" ] && rm -rf "$work"
    exit $status
}

start_bench_server() {
    local build=$1 rows=$2
    work=$(mktemp -d)
    server_pid=
    trap stop_bench_server EXIT
    "$build/vodrix-tdsserver" --generate-bench "$work/bench.sqlite" "$rows" >/dev/null
    VODRIX_BENCH_PASSWORD=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    export VODRIX_BENCH_PASSWORD
    "$build/vodrix-tdsserver" --db "$work/bench.sqlite" --port 0 --user bench \
        --password-env VODRIX_BENCH_PASSWORD > "$work/server.port" 2> "$work/server.log" &
    server_pid=$!
    port=
    for _ in $(seq 100); do
        port=$(head -n1 "$work/server.port" 2>/dev/null || true)
        [ -n "$port" ] && break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        echo "the test server did not start" >&2
        cat "$work/server.log" >&2
        exit 1
    fi
}
