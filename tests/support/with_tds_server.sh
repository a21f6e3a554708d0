#!/usr/bin/env bash
# Runs a Win32 test program under Wine against vodrix-tdsserver of the Linux
# build: starts the server on a free loopback port with a copy of the sample
# database, writes freetds.conf, runs the command, stops the server by its pid.
#   with_tds_server.sh LINUX_BUILD_DIR COMMAND...
set -euo pipefail
linux_build=$1
shift
server=$linux_build/vodrix-tdsserver
sample=$linux_build/sample.sqlite
if [ ! -x "$server" ] || [ ! -f "$sample" ]; then
    echo "with_tds_server: the Linux server build is missing ($server, $sample):" \
         "build the linux preset first (./run test does)" >&2
    exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/vodrix-wine-tds-XXXXXX")
server_pid=
stop() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap stop EXIT

cp "$sample" "$dir/sample.sqlite"
VODRIX_TEST_PASSWORD=pw-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
export VODRIX_TEST_PASSWORD
"$server" --db "$dir/sample.sqlite" --port 0 --user vodrix \
    --password-env VODRIX_TEST_PASSWORD >"$dir/port" &
server_pid=$!
# The server prints its port on one line once it listens.
for _ in $(seq 150); do
    grep -q . "$dir/port" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
port=$(head -n 1 "$dir/port" 2>/dev/null || true)
if ! [[ "$port" =~ ^[0-9]+$ ]]; then
    echo "with_tds_server: $server did not report a port" >&2
    exit 1
fi

cat >"$dir/freetds.conf" <<CONF
[global]
	tds version = 7.1
	client charset = CP1252
[vodrix]
	host = 127.0.0.1
	port = $port
	tds version = 7.1
CONF
export FREETDSCONF=$dir/freetds.conf VODRIX_TEST_PORT=$port VODRIX_TEST_DATABASE=sample
status=0
"$@" || status=$?
exit $status
