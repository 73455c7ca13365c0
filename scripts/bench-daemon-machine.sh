# Sourced by the box benchmarks: a prefix of their own below a temporary work folder, the driver
# daemon started in it, and a clean-up on exit that stops the daemon, unmounts lazily and never
# crosses into another file system.
# Usage: start_bench_machine DAEMON_PROGRAM PARENT NAME   (sets work and daemon)

start_bench_machine() {
    local program=$1 parent=$2 name=$3
    work=$(mktemp -d "$parent/$name.XXXXXX")
    export KESTROVA_PREFIX=$work/prefix KESTROVA_C_DRIVE=$work/c KESTROVA_APP_FOLDER=$work/c/app
    export HOME=$work/c/home XDG_CONFIG_HOME=$work/c/home/.config KESTROVA_MEDIA_ROOT=$work/media
    mkdir -p "$work/c/bench" "$XDG_CONFIG_HOME" "$KESTROVA_APP_FOLDER"
    daemon=
    trap stop_bench_machine EXIT
    "$program" >"$work/daemon.log" 2>&1 &
    daemon=$!
    for _ in $(seq 500); do
        [[ -S $KESTROVA_PREFIX/Device/tessdrv/tessdrv25/control ]] && break
        sleep 0.01
    done
    sleep 0.1
}

stop_bench_machine() {
    [[ -n $daemon ]] && kill -TERM "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
    awk -v t="$work/" 'index($5, t) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
        while read -r m; do umount -l "$m" 2>/dev/null || true; done
    rm -rf --one-file-system "$work"
}
