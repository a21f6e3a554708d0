#!/usr/bin/env bash
# Runs bench-transfer at full size: the 100,000-row and the 1,000,000-row
# bench_rows table, in three alternating pairs transferred by the driver and
# by freebcp, fetched by a bare dbnextrow loop, read back, read back again
# without decoding a field and read by cat (dumprecs reads the last table),
# with medians and the peak memory of each size.
# Usage: bench/transfer/run.sh BUILD_DIR [ROWS...]
set -euo pipefail
build=$1
shift
for tool in freebcp dumprecs; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (./run setup)" >&2; exit 1; }
done
if [ $# -eq 0 ]; then set -- 100000 1000000; fi
exec "$build/bench-transfer" "$@"
