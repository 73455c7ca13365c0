#!/usr/bin/env bash
# Volume benchmark of the driver stand-in, side by side in one run (as root, not run by ctest):
#  - sequential write and read of a 1 GiB file on an open 8 GiB box, against ntfs-3g on a plain
#    8 GiB image, ntfs-3g on the same kind of image served unencrypted through FUSE (the cost of
#    the FUSE layer alone: uncached, and cached as the driver serves its disk), ext4 on the host disk and gocryptfs (when installed), all in one work
#    folder;
#  - creating and fully formatting a 200 MB and a 2 GB box, against dd writing as many bytes;
#  - small files (2,000 of 4-64 KiB, written and synced, then read back cold) on the box, plain
#    ntfs-3g and gocryptfs;
#  - open and close latency of a box over 20 cycles;
#  - the daemon's resident memory and threads with no box open: at its start, after full formats
#    and after the open and close cycles.
# Writes end with fsync; reads start with this machine's page cache dropped (on a virtual machine
# the host may still cache the disk: compare the ext4 row with the disk's real speed).
# Usage: scripts/bench-volume.sh [build-folder] [parent of the work folder, on the host disk]
set -euo pipefail

build=$(realpath "${1:-build}")
parent=${2:-/var/tmp}
rounds=${ROUNDS:-3}
# KESTROVA_BENCH_DAEMON measures another build of the daemon against the same baselines.
daemon_program=${KESTROVA_BENCH_DAEMON:-$build/drivers/tessdrv/tessdrv}
bench=$build/benchmarks/kestrova-volume-bench
fuse_disk=$build/drivers/tessdrv/tessdrv-plain-fuse-disk
[[ $(id -u) -eq 0 ]] || { echo "run as root" >&2; exit 1; }
[[ -x $daemon_program && -x $bench && -x $fuse_disk ]] ||
    { echo "build first: $daemon_program, $bench, $fuse_disk" >&2; exit 1; }

work=$(mktemp -d "$parent/kestrova-bench.XXXXXX")
source_file=$(mktemp /dev/shm/kestrova-bench-source.XXXXXX)
export KESTROVA_PREFIX=$work/prefix KESTROVA_C_DRIVE=$work/c KESTROVA_APP_FOLDER=$work/c/app
export HOME=$work/c/home XDG_CONFIG_HOME=$work/c/home/.config
mkdir -p "$work/c/bench" "$XDG_CONFIG_HOME" "$KESTROVA_APP_FOLDER" "$work/plain" "$work/gocrypt/cipher" "$work/gocrypt/plain" \
    "$work/fuse/raw" "$work/fuse/volume" "$work/fusec/raw" "$work/fusec/volume"
daemon=
declare -A fuse_disk_pid=()

clean_up() {
    [[ -n $daemon ]] && kill -TERM "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
    for pid in "${fuse_disk_pid[@]}"; do kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    awk -v t="$work/" 'index($5, t) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
        while read -r m; do umount -l "$m" 2>/dev/null || true; done
    rm -rf --one-file-system "$work" "$source_file"
}
trap clean_up EXIT

now() { date +%s.%N; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / 1048576 / s }'; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
# Cold reads: the host's page cache is written out and dropped (the whole cache: dropping single
# files' pages proved unreliable). This slows the machine's other work for a moment.
drop_cache() { sync; echo 1 >/proc/sys/vm/drop_caches; }

# Writes the source file to $1 and prints MB/s.
timed_write() {
    local t0 t1
    t0=$(now)
    dd if="$source_file" of="$1" bs=1M conv=fsync status=none
    t1=$(now)
    mbps "$size" "$(seconds "$t0" "$t1")"
}
timed_read() {
    local t0 t1
    t0=$(now)
    dd if="$1" of=/dev/null bs=1M status=none
    t1=$(now)
    mbps "$size" "$(seconds "$t0" "$t1")"
}

echo "preparing 1 GiB of random data in /dev/shm"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$source_file"
size=$(stat -c %s "$source_file")

"$daemon_program" 2>"$work/daemon.log" &
daemon=$!
for _ in $(seq 500); do [[ -S $KESTROVA_PREFIX/Device/tessdrv/tessdrv25/control ]] && break; sleep 0.01; done
sleep 0.1

# The daemon's resident memory and threads.
daemon_memory() {
    echo "   daemon $1: $(awk '/^VmRSS/ { rss = $2 } /^Threads/ { t = $2 } END { printf "%.1f MB resident, %d threads", rss / 1024, t }' "/proc/$daemon/status")"
}
daemon_memory "idle at start"

volume_of() { echo "$KESTROVA_PREFIX/Device/tessdrv/tessdrv$(( $(printf '%d' "'$1") - 65 ))/volume"; }

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The disk's speed changes from one round to the next for every system alike, so the two rounds
# taken side by side make a fairer pair than two medians: the median of the per-round ratios.
# The spread (lowest to highest round) says how far the machine's noise moved the ratio.
paired_ratio() {
    local -a a=($1) b=($2) q=()
    for i in "${!a[@]}"; do q+=("$(ratio "${a[$i]}" "${b[$i]}")"); done
    local spread
    spread=$(printf '%s\n' "${q[@]}" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }')
    echo "$(median "${q[@]}") (spread $spread, rounds:$(printf ' %s' "${q[@]}"))"
}
# The machine is shared: every section notes how busy it was.
load() { echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }

echo "== sequential 1 GiB (MB/s, median of $rounds rounds taken in turns), 8 GiB volumes"
load
"$bench" create big 8192 pw quick >/dev/null
letter=$("$bench" open big pw | awk '{ print $NF }')
box=$(volume_of "$letter")
truncate -s 8G "$work/plain.img"
mkntfs -Q -F -q "$work/plain.img" >/dev/null 2>&1
ntfs-3g -o big_writes "$work/plain.img" "$work/plain"
for k in fuse fusec; do
    truncate -s 8G "$work/$k.img"
    mkntfs -Q -F -q "$work/$k.img" >/dev/null 2>&1
done
# The unencrypted FUSE disks: "fuse" with no cache above it and one serving thread, pinned
# with its ntfs-3g to one CPU (the driver's arrangement before its cache); "fusec" cached as the
# driver serves its disk (write-back, four workers, 4 MiB read-ahead).
mount_fuse_disk() {
    local k=$1 pin=(taskset -c 0) options=()
    [[ $k == fusec ]] && pin=() options=(--cached)
    "${pin[@]}" "$fuse_disk" "$work/$k.img" "$work/$k/raw" "${options[@]}" 2>>"$work/fuse-disk.log" &
    fuse_disk_pid[$k]=$!
    for _ in $(seq 500); do [[ -f $work/$k/raw/disk ]] && break; sleep 0.01; done
    [[ $k == fusec ]] && echo 4096 >"/sys/class/bdi/$(stat -c %Hd:%Ld "$work/$k/raw")/read_ahead_kb"
    "${pin[@]}" ntfs-3g -o big_writes "$work/$k/raw/disk" "$work/$k/volume"
}
unmount_fuse_disk() {
    local k=$1
    umount "$work/$k/volume"
    # ntfs-3g exits a moment after its unmount returns and holds the disk until then: a lazy
    # unmount lets the disk's server end once ntfs-3g has closed it.
    fusermount3 -u -z "$work/$k/raw"
    wait "${fuse_disk_pid[$k]}" 2>/dev/null || true
    unset "fuse_disk_pid[$k]"
}
mount_fuse_disk fuse
mount_fuse_disk fusec
have_gocrypt=0
if command -v gocryptfs >/dev/null; then
    have_gocrypt=1
    gocryptfs -q -init -extpass "echo benchpw" "$work/gocrypt/cipher" >/dev/null
    gocryptfs -q -extpass "echo benchpw" "$work/gocrypt/cipher" "$work/gocrypt/plain"
fi
declare -A w r
for round in $(seq "$rounds"); do
    w[box]+=" $(timed_write "$box/file$round")"
    w[plain]+=" $(timed_write "$work/plain/file$round")"
    w[fuse]+=" $(timed_write "$work/fuse/volume/file$round")"
    w[fusec]+=" $(timed_write "$work/fusec/volume/file$round")"
    w[ext4]+=" $(timed_write "$work/ext4.file$round")"
    ((have_gocrypt)) && w[gocrypt]+=" $(timed_write "$work/gocrypt/plain/file$round")"
done
# Cold reads: every layer's cache is dropped by unmounting (or closing the box) and by dropping
# the backing files' pages.
"$bench" close big >/dev/null
umount "$work/plain"
unmount_fuse_disk fuse
unmount_fuse_disk fusec
((have_gocrypt)) && fusermount3 -u "$work/gocrypt/plain"
sleep 0.2
for round in $(seq "$rounds"); do
    "$bench" open big pw >/dev/null
    ntfs-3g -o big_writes "$work/plain.img" "$work/plain"
    mount_fuse_disk fuse
    mount_fuse_disk fusec
    ((have_gocrypt)) && gocryptfs -q -extpass "echo benchpw" "$work/gocrypt/cipher" "$work/gocrypt/plain"
    drop_cache
    r[box]+=" $(timed_read "$box/file$round")"
    r[plain]+=" $(timed_read "$work/plain/file$round")"
    r[fuse]+=" $(timed_read "$work/fuse/volume/file$round")"
    r[fusec]+=" $(timed_read "$work/fusec/volume/file$round")"
    r[ext4]+=" $(timed_read "$work/ext4.file$round")"
    ((have_gocrypt)) && r[gocrypt]+=" $(timed_read "$work/gocrypt/plain/file$round")"
    "$bench" close big >/dev/null
    umount "$work/plain"
    unmount_fuse_disk fuse
    unmount_fuse_disk fusec
    ((have_gocrypt)) && fusermount3 -u "$work/gocrypt/plain"
    sleep 0.2
done
for k in box plain fuse fusec ext4 gocrypt; do
    [[ -n ${w[$k]:-} ]] || continue
    printf '%-8s write %5s  read %5s   (rounds: write%s, read%s)\n' "$k" "$(median ${w[$k]})" \
        "$(median ${r[$k]})" "${w[$k]}" "${r[$k]}"
done
load
echo "box / plain ntfs-3g: write $(paired_ratio "${w[box]}" "${w[plain]}"), read $(paired_ratio "${r[box]}" "${r[plain]}")"
echo "unencrypted FUSE disk / plain ntfs-3g: write $(paired_ratio "${w[fuse]}" "${w[plain]}"), read $(paired_ratio "${r[fuse]}" "${r[plain]}")"
echo "cached unencrypted FUSE disk / plain ntfs-3g: write $(paired_ratio "${w[fusec]}" "${w[plain]}"), read $(paired_ratio "${r[fusec]}" "${r[plain]}")"
if ((have_gocrypt)); then
    echo "box / gocryptfs: write $(paired_ratio "${w[box]}" "${w[gocrypt]}"), read $(paired_ratio "${r[box]}" "${r[gocrypt]}")"
else
    echo "gocryptfs: not installed"
fi
rm -f "$work"/ext4.file*
unset w r

# Small files: each round writes a new set of 2,000 files of 4-64 KiB (about 68 MB) and syncs
# every one, then reads them back after every layer's cache was dropped.
cat >"$work/small-files.py" <<'PYTHON'
import os, random, sys, time
mode, folder = sys.argv[1], sys.argv[2]
rng = random.Random(24)
sizes = [rng.randrange(4096, 65537) for _ in range(2000)]
data = os.urandom(65536)
start = time.monotonic()
if mode == "write":
    os.makedirs(folder)
    for i, size in enumerate(sizes):
        with open(f"{folder}/{i:04d}.bin", "wb") as f:
            f.write(data[:size])
    for i in range(len(sizes)):
        fd = os.open(f"{folder}/{i:04d}.bin", os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
else:
    for i in range(len(sizes)):
        with open(f"{folder}/{i:04d}.bin", "rb") as f:
            f.read()
print(f"{sum(sizes) / 1048576 / (time.monotonic() - start):.1f}")
PYTHON
small_systems="box plain"
((have_gocrypt)) && small_systems+=" gocrypt"
small_folder() {
    case $1 in
        box) echo "$box/small$2" ;;
        plain) echo "$work/plain/small$2" ;;
        gocrypt) echo "$work/gocrypt/plain/small$2" ;;
    esac
}
mount_small() {
    "$bench" open big pw >/dev/null
    ntfs-3g -o big_writes "$work/plain.img" "$work/plain"
    ((have_gocrypt)) && gocryptfs -q -extpass "echo benchpw" "$work/gocrypt/cipher" "$work/gocrypt/plain"
    return 0
}
unmount_small() {
    "$bench" close big >/dev/null
    umount "$work/plain"
    ((have_gocrypt)) && fusermount3 -u "$work/gocrypt/plain"
    sleep 0.2
}
echo "== small files: 2,000 of 4-64 KiB, written and synced, then read cold (MB/s, median of $rounds rounds taken in turns)"
load
declare -A w r
for round in $(seq "$rounds"); do
    mount_small
    for k in $small_systems; do w[$k]+=" $(python3 "$work/small-files.py" write "$(small_folder "$k" "$round")")"; done
    unmount_small
    mount_small
    drop_cache
    for k in $small_systems; do r[$k]+=" $(python3 "$work/small-files.py" read "$(small_folder "$k" "$round")")"; done
    unmount_small
done
for k in $small_systems; do
    printf '%-8s write %6s  read %6s   (rounds: write%s, read%s)\n' "$k" "$(median ${w[$k]})" \
        "$(median ${r[$k]})" "${w[$k]}" "${r[$k]}"
done
load
echo "box / plain ntfs-3g: write $(paired_ratio "${w[box]}" "${w[plain]}"), read $(paired_ratio "${r[box]}" "${r[plain]}")"
((have_gocrypt)) &&
    echo "box / gocryptfs: write $(paired_ratio "${w[box]}" "${w[gocrypt]}"), read $(paired_ratio "${r[box]}" "${r[gocrypt]}")"
rm -f "$work/plain.img" "$work/fuse.img" "$work/fusec.img" "$work/c/bench/big.kva"

echo "== create and fully format (seconds, median of $rounds rounds taken in turns; dd ends with fsync as the box's close does)"
load
for mb in 200 2048; do
    boxes= dds=
    for round in $(seq "$rounds"); do
        line=$("$bench" create "box$mb-$round" "$mb" pw)
        boxes+=" $(awk '{ print $2 }' <<<"$line")"
        t0=$(now)
        dd if=/dev/zero of="$work/dd.img" bs=1M count="$mb" conv=fsync status=none
        t1=$(now)
        dds+=" $(seconds "$t0" "$t1")"
        rm -f "$work/dd.img"
        # The catalogue holds four boxes and forgets those whose container is gone; the last
        # 2 GB box stays for the latency rounds.
        [[ $mb -eq 2048 && $round -eq $rounds ]] || rm -f "$work/c/bench/box$mb-$round.kva"
    done
    printf '%5d MB: box %6.3f s  dd %6.3f s  ratio %s   (rounds: box%s, dd%s)\n   last: [%s]\n' \
        "$mb" "$(median $boxes)" "$(median $dds)" "$(paired_ratio "$boxes" "$dds")" \
        "$boxes" "$dds" "$line"
    daemon_memory "after $rounds full formats of $mb MB"
done

echo "== open and close latency (seconds, 20 cycles, 2 GB box)"
load
opens= closes=
for _ in $(seq 20); do
    opens+=" $("$bench" open box2048-$rounds pw | awk '{ print $2 }')"
    closes+=" $("$bench" close "box2048-$rounds" | awk '{ print $2 }')"
done
range() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }
echo "open median $(median $opens) ($(range $opens))  close median $(median $closes) ($(range $closes))"
daemon_memory "after 20 open and close cycles"
