#!/usr/bin/env bash
# Starts the installed manager as pkexec from the menu would: as root, with root's home (where
# the installer lays down the first catalogue) and the user's display. Without a display it runs
# on a virtual one, saves a screenshot of what it shows and ends it.
#   KESTROVA_SCREENSHOT  where the screenshot goes (default: build/manager.png)
set -euo pipefail
virtual=no
if [[ ${1:-} == --on-virtual-display ]]; then
    virtual=yes
    shift
fi
dest=${KESTROVA_INSTALL_DIR:-/opt/kestrova}
root_home=$(getent passwd root | cut -d: -f6)
manager=(env -u XDG_CONFIG_HOME HOME="${root_home:-/root}" "$dest/kestrova" "$@")
if [[ $(id -u) -ne 0 ]]; then
    manager=(sudo "--preserve-env=DISPLAY,XAUTHORITY,KESTROVA_PREFIX" "${manager[@]}")
fi

if [[ $virtual == no && -n ${DISPLAY:-} ]]; then
    exec "${manager[@]}"
fi
if [[ $virtual == no ]]; then
    screenshot=$(realpath -m "${KESTROVA_SCREENSHOT:-build/manager.png}")
    mkdir -p "$(dirname "$screenshot")"
    export KESTROVA_SCREENSHOT=$screenshot
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-virtual-display "$@"
fi

# On the virtual display: start, wait for a window (or for the end), photograph, end cleanly.
visible_window() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}

"${manager[@]}" &
pid=$!
shown=no
for _ in $(seq 1 75); do
    kill -0 "$pid" 2>/dev/null || break
    if visible_window; then
        shown=yes
        sleep 1 # let it paint
        break
    fi
    sleep 0.2
done
import -window root "$KESTROVA_SCREENSHOT"
if [[ $shown == yes ]]; then
    echo "run-manager: the manager shows a window: $KESTROVA_SCREENSHOT"
else
    echo "run-manager: the manager showed no window; the display: $KESTROVA_SCREENSHOT"
fi

# SIGTERM asks it to end; one that does not end in time is killed, and that is said.
if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "run-manager: the manager did not end within 10 s; killing it" >&2
        kill -KILL "$pid"
    fi
fi
status=0
wait "$pid" || status=$?
echo "run-manager: the manager ended with status $status"
