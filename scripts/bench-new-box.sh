#!/usr/bin/env bash
# Creating a box through the new-box dialog (typed into the real widgets, offscreen) and its
# worker: container, open, full format, close, on the driver daemon in a prefix of its own;
# against dd writing as many bytes to the same disk and ending with fsync, as the box's close
# ends with everything in the container. As root, not run by ctest.
# Usage: scripts/bench-new-box.sh [build-folder] [parent of the work folder, on the host disk]
# SIZE_MB (default 1024) and ROUNDS (default 3) change the run.
set -euo pipefail

build=$(realpath "${1:-build}")
parent=${2:-/var/tmp}
rounds=${ROUNDS:-3}
size_mb=${SIZE_MB:-1024}
daemon_program=$build/drivers/tessdrv/tessdrv
bench=$build/benchmarks/kestrova-new-box-bench
[[ $(id -u) -eq 0 ]] || { echo "run as root" >&2; exit 1; }
[[ -x $daemon_program && -x $bench ]] || { echo "build first: $daemon_program, $bench" >&2; exit 1; }

source "$(dirname "$0")/bench-daemon-machine.sh"
start_bench_machine "$daemon_program" "$parent" kestrova-new-box-bench
export QT_QPA_PLATFORM=offscreen

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "== create and fully format a $size_mb MB box through the dialog vs dd (seconds; rounds in turns)"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
boxes=() dds=() directs=() ratios=() direct_ratios=()
for round in $(seq "$rounds"); do
    line=$("$bench" "bench$round" "$size_mb" 'C:\bench' 2>>"$work/bench.log")
    box=$(awk '{ print $2 }' <<<"$line")
    rm -f "$work/c/bench/bench$round.kva"
    t0=$(now)
    dd if=/dev/zero of="$work/c/bench/dd.img" bs=1M count="$size_mb" conv=fsync status=none
    t1=$(now)
    dd_s=$(seconds "$t0" "$t1")
    rm -f "$work/c/bench/dd.img"
    # The format's sector pass bypasses the page cache; dd doing the same is the second baseline.
    t0=$(now)
    dd if=/dev/zero of="$work/c/bench/dd.img" bs=1M count="$size_mb" oflag=direct conv=fsync status=none
    t1=$(now)
    direct_s=$(seconds "$t0" "$t1")
    rm -f "$work/c/bench/dd.img"
    boxes+=("$box") dds+=("$dd_s") directs+=("$direct_s") ratios+=("$(ratio "$box" "$dd_s")")
    direct_ratios+=("$(ratio "$box" "$direct_s")")
    echo "   round $round: box $box s  dd $dd_s s (ratio ${ratios[-1]})  dd direct $direct_s s (ratio ${direct_ratios[-1]})   [$line]"
done
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median: box $(median "${boxes[@]}") s  dd $(median "${dds[@]}") s  dd direct $(median "${directs[@]}") s"
echo "ratio box/dd (median of rounds) $(median "${ratios[@]}"), box/dd direct $(median "${direct_ratios[@]}")"
