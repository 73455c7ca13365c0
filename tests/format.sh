#!/usr/bin/env bash
# Keeps the tree in one format: every C++ file as the pinned clang-format writes it. Another
# clang-format version formats a few constructs differently, so the check runs only with the one
# the set-up script installs.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
pinned=14
if ! command -v clang-format >/dev/null; then
    echo "clang-format is not installed (scripts/install-deps.sh installs it)"
    exit 1
fi
version=$(clang-format --version | sed -nE 's/.*version ([0-9]+)\..*/\1/p')
if [[ $version != "$pinned" ]]; then
    echo "clang-format $version is not the pinned $pinned: the check would judge another format"
    exit 1
fi
cd "$top" || exit 1
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find src drivers tests benchmarks -name '*.cpp' -o -name '*.h')
# shellcheck disable=SC2086
out=$(clang-format --dry-run --Werror $files 2>&1)
if [[ -n $out ]]; then
    echo "$out" | grep -E '^[^ ].*(warning|error):' | sed -E 's/:[0-9]+:[0-9]+: .*//' | sort -u |
        sed 's/^/not formatted: /'
    echo "run: git ls-files '*.cpp' '*.h' | xargs clang-format -i"
    exit 1
fi
