#!/usr/bin/env bash
# Start-up benchmark of the manager from the build tree (as root, not run by ctest): the time
# from starting `kestrova` to its main window being shown on a virtual display, and its resident
# memory once it has idled for a while. Each round runs on a fresh temporary machine (prefix,
# home, program folder) with the update service pointed at a closed local port.
# Usage: scripts/bench-startup.sh [build-folder]   (ROUNDS=5 by default; IDLE_SECONDS=3)
# KESTROVA_SCREENSHOT=file.png also saves the main window of the last round as the display shows
# it.
set -euo pipefail

mode=all
if [[ ${1:-} == --round ]]; then
    mode=round
    shift
fi
build=$(realpath "${1:-build}")
rounds=${ROUNDS:-5}
idle=${IDLE_SECONDS:-3}
here=$(dirname "$(realpath "$0")")
manager=$build/src/app/kestrova
prepare=$build/benchmarks/kestrova-startup-prepare
[[ $(id -u) -eq 0 ]] || { echo "run as root" >&2; exit 1; }
[[ -x $manager && -x $prepare ]] || { echo "build first: $manager, $prepare" >&2; exit 1; }

if [[ -z ${KESTROVA_BENCH_ON_DISPLAY:-} ]]; then
    export KESTROVA_BENCH_ON_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

# One round on the machine isolate.sh made: prints "<ms to window> <resident KiB>".
if [[ $mode == round ]]; then
    "$prepare"
    export KESTROVA_UPDATE_URL=http://127.0.0.1:1
    unset QT_QPA_PLATFORM
    start=$(date +%s%N)
    "$manager" 2>/dev/null &
    pid=$!
    shown=
    for _ in $(seq 1 2000); do
        if xwininfo -root -tree 2>/dev/null | grep -q '"Morvane保险箱 V1.2": .* 680x488'; then
            shown=$(date +%s%N)
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.005
    done
    sleep "$idle"
    if [[ -n ${KESTROVA_SCREENSHOT:-} && -n $shown ]]; then
        window=$(xwininfo -root -tree | awk '/"Morvane保险箱 V1.2": .* 680x488/ { print $1; exit }')
        import -window "$window" "$KESTROVA_SCREENSHOT"
    fi
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [[ -n $shown ]] || { echo "no main window" >&2; exit 1; }
    echo "$(((shown - start) / 1000000)) $rss"
    exit 0
fi

results=()
for round in $(seq 1 "$rounds"); do
    line=$("$here/../tests/isolate.sh" "$0" --round "$build")
    results+=("$line")
    echo "round $round: window shown after ${line% *} ms, ${line#* } KiB resident after ${idle} s idle"
done
printf '%s\n' "${results[@]}" | sort -n | awk -v n="$rounds" '
    { ms[NR] = $1; kb[NR] = $2 }
    END {
        median = int((n + 1) / 2)
        max_kb = 0; for (i = 1; i <= n; i++) if (kb[i] > max_kb) max_kb = kb[i]
        printf "median: window shown after %d ms; resident memory at most %.1f MB\n", ms[median], max_kb / 1024
    }'
