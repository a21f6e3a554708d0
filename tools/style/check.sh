#!/usr/bin/env bash
# The style check: every C and C++ file of the repository formatted as
# .clang-format says, and its names as .clang-tidy says, the latter over the
# compile database of a build (BUILD_DIR/compile_commands.json).
# Usage: tools/style/check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${STYLE_JOBS:-6}

# SKIPPED UNTIL MERGED: files that other work in progress is rewriting, left
# out of both checks until it lands; then their names are mended and this
# list is emptied. The two fixtures are here because the files above (and
# others being rewritten) call their methods.
SKIPPED=()

skip_pattern() {
    local pattern='^$' path
    for path in "${SKIPPED[@]}"; do pattern+="|^${path//./\\.}(:|\$)"; done
    echo "$pattern"
}

# The sources and headers git knows of (tracked, or new and not ignored).
owned_files() {
    git ls-files --cached --others --exclude-standard -- \
        '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | grep -Ev "$(skip_pattern)" | sort -u
}

status=0

echo "style: clang-format"
if ! owned_files | xargs -P "$jobs" -n 20 clang-format --dry-run -Werror; then
    echo "style: files above differ from .clang-format (clang-format -i FILE mends them)" >&2
    status=1
fi

echo "style: clang-tidy naming"
[ -f "$build/compile_commands.json" ] || { echo "style: no $build/compile_commands.json" >&2; exit 2; }
# The translation units of the build that are ours; headers are checked
# through them.
units=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
        sed "s|^$root/||" | sort -u | comm -12 - <(owned_files))
report=$(mktemp)
trap 'rm -f "$report"' EXIT
echo "$units" | xargs -P "$jobs" -n 2 clang-tidy -p "$build" --quiet \
    --header-filter="^$root/" 2>/dev/null >"$report" || true
# A file clang-tidy could not compile is a finding too, not a silent pass.
findings=$(grep -E '^/.*: (warning: .*\[readability-identifier-naming\]|error: .*\[clang-diagnostic-error\])$' "$report" |
           sed "s|^$root/||" | grep -Ev "$(skip_pattern)" | grep -Ev '^/' | sort -u || true)
if [ -n "$findings" ]; then
    echo "$findings" >&2
    echo "style: names above break .clang-tidy's naming rules (or did not compile)" >&2
    status=1
fi

[ $status -eq 0 ] && echo "style: clean"
exit $status
