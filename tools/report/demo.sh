#!/usr/bin/env bash
# The whole job on the embedded sample server: start the TDS test server on
# the sample database at compatibility level 110 (as SQL Server 2012 and
# later), run the revenue report in both join forms (the old form's outer
# join is refused there, the ANSI form runs) and the catalogue (statement,
# refresh, saved rows), write the pictures out, stop the server, and read the
# saved rows back once more without any server. Usage: tools/report/demo.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)
samples=$(cd "$(dirname "$0")/samples" && pwd)
report="$build/vodrix-report"
server="$build/vodrix-tdsserver"
for needed in "$report" "$server" "$build/sample.sqlite" "$build/vodrix.so" "$build/vodstor.so"; do
    if [ ! -e "$needed" ]; then
        echo "demo: $needed is missing; build the linux preset first (./run demo does)" >&2
        exit 1
    fi
done

work="$build/demo"
rm -rf "$work"
mkdir -p "$work"
pictures="$work/pictures"

# A password made for this run only: the server checks it, the report takes
# it from the environment. It is never printed.
VODRIX_DEMO_PASSWORD=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
export VODRIX_DEMO_PASSWORD
cp "$build/sample.sqlite" "$work/sample.sqlite"

printf '[global]\n\ttds version = 7.1\n\tclient charset = CP1252\n' > "$work/freetds.conf"
export FREETDSCONF="$work/freetds.conf"

"$server" --db "$work/sample.sqlite" --port 0 --user demo --compatibility 110 \
    --password-env VODRIX_DEMO_PASSWORD > "$work/server.port" 2> "$work/server.log" &
server_pid=$!
stop_server() {
    if [ -n "${server_pid:-}" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}
trap stop_server EXIT

port=
for _ in $(seq 100); do
    port=$(head -n1 "$work/server.port" 2>/dev/null || true)
    [ -n "$port" ] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "demo: the TDS test server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
fi
echo "== TDS test server on 127.0.0.1:$port, database sample, compatibility level 110 (log: $work/server.log)"

title() { sed -n 's/^ *"title": *"\(.*\)",*$/\1/p' "$1"; }

# run_report NAME SYNTAX [RUN OPTIONS...]: the statement in that join form, then the refresh.
run_report() {
    local name=$1 syntax=$2
    shift 2
    local file="$samples/$name.json"
    echo
    echo "== $(title "$file")  ($file), join syntax $syntax"
    echo "-- statement (vodrix-report --join-syntax $syntax sql)"
    "$report" --join-syntax "$syntax" sql "$file"
    echo "-- saved rows (VODRIX_PASSWORD=... vodrix-report --join-syntax $syntax run $file" \
        "--save $work/$name.dbf --server 127.0.0.1:$port --user demo --database sample${*:+ $*})"
    VODRIX_PASSWORD=$VODRIX_DEMO_PASSWORD "$report" --join-syntax "$syntax" run "$file" \
        --save "$work/$name.dbf" --server "127.0.0.1:$port" --user demo --database sample "$@"
}

if run_report revenue old; then
    echo "demo: the old outer join should have been refused at level 110" >&2
    exit 1
fi
echo "-- refused as SQL Server 2005 and later refuse *= and =*; the same report in the ANSI form:"
run_report revenue ansi
run_report catalogue old --pictures "$pictures"

stop_server
echo
echo "== server stopped; the saved catalogue read back offline (vodrix-report show)"
"$report" show "$work/catalogue.dbf"

echo
echo "== pictures written to $pictures:"
ls "$pictures"
echo "== saved tables in $work: $(cd "$work" && ls ./*.dbf | tr '\n' ' ')"
