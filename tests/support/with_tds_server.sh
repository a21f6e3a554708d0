#!/usr/bin/env bash
# Runs a Win32 test program under Wine against vodrix-tdsserver of the Linux
# build. A Win32 process cannot start the Linux server and read its port, so
# this script does it for the program: it serves requests that the program's
# TdsServerFixture writes into a folder (one file per server), starts each
# server on a free loopback port, adds a section for it to the freetds.conf it
# points FreeTDS at, and stops it by its pid when asked or when the program ends.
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
prefix=${WINEPREFIX:-$HOME/.wine}

dir=$(mktemp -d "${TMPDIR:-/tmp}/vodrix-wine-tds-XXXXXX")
mkdir "$dir/requests"
broker_pid=
stop() {
    if [ -n "$broker_pid" ]; then
        kill "$broker_pid" 2>/dev/null || true
        wait "$broker_pid" 2>/dev/null || true
    fi
    local pid_file
    for pid_file in "$dir"/servers/*/pid; do
        [ -f "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null || true
    done
    rm -rf "$dir"
}
trap stop EXIT

# A Windows path of the prefix (C:\..., Z:\...) as a Unix path.
unix_path() {
    [ -n "$1" ] || return 0
    local drive=${1:0:1} rest=${1:2}
    printf '%s%s' "$(readlink -f "$prefix/dosdevices/${drive,,}:")" "${rest//\\//}"
}

# Starts the server a request file asks for: lines "database PATH",
# "script PATH", "user NAME", "verbose 1", "compatibility LEVEL"; the reply holds "port", "server",
# "database" and "password" lines, or one "error" line.
start_server() {
    local request=$1 id work database= script= user=vodrix verbose= compatibility= key value
    id=$(basename "$request" .request)
    work=$dir/servers/$id
    mkdir -p "$work"
    while read -r key value; do
        value=${value%$'\r'}
        case "$key" in
            database) database=$(unix_path "$value") ;;
            script) script=$(unix_path "$value") ;;
            user) user=$value ;;
            verbose) verbose=--verbose ;;
            compatibility) compatibility=$value ;;
        esac
    done <"$request"
    rm -f "$request"
    [ -z "$database" ] && [ -z "$script" ] && database=$sample
    local args=(--port 0 --user "$user" --password-env VODRIX_TEST_PASSWORD) name=script
    if [ -n "$database" ]; then
        name=$(basename "$database" .sqlite)
        cp "$database" "$work/$(basename "$database")" || { reply "$id" "error cannot copy $database"; return; }
        args+=(--db "$work/$(basename "$database")")
    fi
    [ -n "$script" ] && args+=(--script "$script")
    [ -n "$verbose" ] && args+=("$verbose")
    [ -n "$compatibility" ] && args+=(--compatibility "$compatibility")
    local password
    password=pw-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
    VODRIX_TEST_PASSWORD=$password "$server" "${args[@]}" >"$work/port" &
    echo $! >"$work/pid"
    local _
    for _ in $(seq 300); do
        grep -q . "$work/port" 2>/dev/null && break
        kill -0 "$(cat "$work/pid")" 2>/dev/null || break
        sleep 0.05
    done
    local port
    port=$(head -n 1 "$work/port" 2>/dev/null || true)
    if ! [[ "$port" =~ ^[0-9]+$ ]]; then
        reply "$id" "error $server did not report a port"
        return
    fi
    printf '[vodrix-%s]\n\thost = 127.0.0.1\n\tport = %s\n\ttds version = 7.1\n' \
        "$id" "$port" >>"$dir/freetds.conf"
    reply "$id" "port $port" "server vodrix-$id" "database $name" "password $password"
}

reply() {
    local id=$1
    shift
    printf '%s\n' "$@" >"$dir/requests/$id.reply.tmp"
    mv "$dir/requests/$id.reply.tmp" "$dir/requests/$id.reply"
}

stop_server() {
    local id
    id=$(basename "$1" .stop)
    rm -f "$1" "$dir/requests/$id.reply"
    if [ -f "$dir/servers/$id/pid" ]; then
        kill "$(cat "$dir/servers/$id/pid")" 2>/dev/null || true
        rm -rf "$dir/servers/$id"
    fi
}

# Reads a table with perl's XBase: "fields PATH" or "count PATH".
read_xbase() {
    local id what table
    id=$(basename "$1" .xbase)
    read -r what table <"$1" || true
    rm -f "$1"
    table=$(unix_path "${table%$'\r'}")
    local options=()
    [ "$what" = count ] && options=(--count)
    perl "$(dirname "$0")/xbase_fields.pl" "${options[@]}" "$table" \
        >"$dir/requests/$id.answer" 2>/dev/null || true
    mv "$dir/requests/$id.answer" "$dir/requests/$id.reply"
}

# Builds a database with the sqlite3 program: lines "database PATH", "script PATH".
build_database() {
    local id key value database= script=
    id=$(basename "$1" .sqlite)
    while read -r key value; do
        value=${value%$'\r'}
        case "$key" in
            database) database=$(unix_path "$value") ;;
            script) script=$(unix_path "$value") ;;
        esac
    done <"$1"
    rm -f "$1"
    rm -f "$database"
    if sqlite3 "$database" <"$script" 2>"$dir/requests/$id.log"; then
        reply "$id" ok
    else
        reply "$id" "error $(tr '\n' ' ' <"$dir/requests/$id.log")"
    fi
    rm -f "$dir/requests/$id.log"
}

# Each request kind (the file's extension) and what serves it.
serve_requests() {
    local entry file
    while :; do
        for entry in request:start_server xbase:read_xbase sqlite:build_database stop:stop_server; do
            for file in "$dir"/requests/*."${entry%%:*}"; do
                [ -e "$file" ] && "${entry#*:}" "$file"
            done
        done
        sleep 0.02
    done
}

printf '[global]\n\ttds version = 7.1\n\tclient charset = CP1252\n' >"$dir/freetds.conf"
export FREETDSCONF=$dir/freetds.conf VODRIX_TEST_SERVERS=$dir/requests
serve_requests &
broker_pid=$!
status=0
"$@" || status=$?
exit $status
