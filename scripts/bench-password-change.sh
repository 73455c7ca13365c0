#!/usr/bin/env bash
# A password change on a small and on a large box (as root, not run by ctest): both created and
# quick-formatted on the driver daemon in a prefix of its own, then the change timed with
# farm-bench, the large box against the small one. The change rewraps the volume key and never
# touches the data, so the ratio should stay near 1 whatever the sizes.
# Usage: scripts/bench-password-change.sh [build-folder] [parent of the work folder, on the host disk]
# SMALL_MB (default 64), LARGE_MB (default 9216) and RUNS (default 7) change the run.
set -euo pipefail

build=$(realpath "${1:-build}")
parent=${2:-/var/tmp}
small_mb=${SMALL_MB:-64}
large_mb=${LARGE_MB:-9216}
runs=${RUNS:-7}
daemon_program=$build/drivers/tessdrv/tessdrv
bench=$build/benchmarks/kestrova-volume-bench
[[ $(id -u) -eq 0 ]] || { echo "run as root" >&2; exit 1; }
[[ -x $daemon_program && -x $bench ]] || { echo "build first: $daemon_program, $bench" >&2; exit 1; }
command -v farm-bench >/dev/null || { echo "farm-bench is missing" >&2; exit 1; }

source "$(dirname "$0")/bench-daemon-machine.sh"
start_bench_machine "$daemon_program" "$parent" kestrova-password-bench

"$bench" create small "$small_mb" pw quick
"$bench" create large "$large_mb" pw quick
ls -ls "$work/c/bench"/*.kva

# The same password again: the whole change (two key derivations, both copies written), and a
# box that the next run can change once more.
echo "== password change: $large_mb MB box (A) vs $small_mb MB box (B)"
farm-bench -n "$runs" --timeout 600 --vs "$bench password small pw pw" -- "$bench" password large pw pw
echo "== the change's own time, as the engine sees it (3 runs each)"
for box in small large; do
    for _ in 1 2 3; do "$bench" password "$box" pw pw; done | sed "s/^/$box: /"
done
