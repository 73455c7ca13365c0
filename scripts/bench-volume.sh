#!/usr/bin/env bash
# Volume benchmark of the driver stand-in, side by side in one run (as root, not run by ctest):
#  - sequential write and read of a 1 GiB file on an open 8 GiB box, against ntfs-3g on a plain
#    8 GiB image, ext4 on the host disk and gocryptfs (when installed), all in one work folder;
#  - creating and fully formatting a 200 MB and a 2 GB box, against dd writing as many bytes;
#  - open and close latency of a box.
# Writes end with fsync; reads start with the file's and its backing file's cache dropped.
# Usage: scripts/bench-volume.sh [build-folder] [parent of the work folder, on the host disk]
set -euo pipefail

build=$(realpath "${1:-build}")
parent=${2:-/var/tmp}
daemon_program=$build/drv/QelKestrova.sys
bench=$build/benchmarks/kestrova-volume-bench
[[ $(id -u) -eq 0 ]] || { echo "run as root" >&2; exit 1; }
[[ -x $daemon_program && -x $bench ]] || { echo "build first: $daemon_program, $bench" >&2; exit 1; }

work=$(mktemp -d "$parent/kestrova-bench.XXXXXX")
source_file=$(mktemp /dev/shm/kestrova-bench-source.XXXXXX)
export KESTROVA_PREFIX=$work/prefix KESTROVA_C_DRIVE=$work/c KESTROVA_APP_FOLDER=$work/c/app
export HOME=$work/c/home XDG_CONFIG_HOME=$work/c/home/.config
mkdir -p "$work/c/bench" "$XDG_CONFIG_HOME" "$KESTROVA_APP_FOLDER" "$work/plain" "$work/gocrypt/cipher" "$work/gocrypt/plain"
daemon=

clean_up() {
    [[ -n $daemon ]] && kill -TERM "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
    awk -v t="$work/" 'index($5, t) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
        while read -r m; do umount -l "$m" 2>/dev/null || true; done
    rm -rf --one-file-system "$work" "$source_file"
}
trap clean_up EXIT

now() { date +%s.%N; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / 1048576 / s }'; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
drop_cache() { for f in "$@"; do dd if="$f" iflag=nocache count=0 status=none 2>/dev/null || true; done; }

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

volume_of() { echo "$KESTROVA_PREFIX/Device/tessdrv/tessdrv$(( $(printf '%d' "'$1") - 65 ))/volume"; }

echo "== sequential 1 GiB (MB/s), 8 GiB volumes"
"$bench" create big 8192 pw quick >/dev/null
letter=$("$bench" open big pw | awk '{ print $NF }')
box_write=$(timed_write "$(volume_of "$letter")/file")
"$bench" close big >/dev/null
"$bench" open big pw >/dev/null
drop_cache "$work/c/bench/big.kva"
box_read=$(timed_read "$(volume_of "$letter")/file")
"$bench" close big >/dev/null

truncate -s 8G "$work/plain.img"
mkntfs -Q -F -q "$work/plain.img" >/dev/null 2>&1
ntfs-3g -o big_writes "$work/plain.img" "$work/plain"
plain_write=$(timed_write "$work/plain/file")
umount "$work/plain"; sleep 0.2
drop_cache "$work/plain.img"
ntfs-3g -o big_writes "$work/plain.img" "$work/plain"
plain_read=$(timed_read "$work/plain/file")
umount "$work/plain"

ext4_write=$(timed_write "$work/ext4.file")
drop_cache "$work/ext4.file"
ext4_read=$(timed_read "$work/ext4.file")
rm -f "$work/ext4.file"

gocrypt="not installed"
if command -v gocryptfs >/dev/null; then
    gocryptfs -q -init -extpass "echo benchpw" "$work/gocrypt/cipher" >/dev/null
    gocryptfs -q -extpass "echo benchpw" "$work/gocrypt/cipher" "$work/gocrypt/plain"
    gw=$(timed_write "$work/gocrypt/plain/file")
    fusermount3 -u "$work/gocrypt/plain"
    mapfile -t cipher_files < <(find "$work/gocrypt/cipher" -type f)
    drop_cache "${cipher_files[@]}"
    gocryptfs -q -extpass "echo benchpw" "$work/gocrypt/cipher" "$work/gocrypt/plain"
    gr=$(timed_read "$work/gocrypt/plain/file")
    fusermount3 -u "$work/gocrypt/plain"
    gocrypt="write $gw  read $gr"
fi
printf '%-34s write %5s  read %5s  (write %.2f of plain ntfs-3g, read %.2f)\n' "box (FUSE+XTS+ntfs-3g)" \
    "$box_write" "$box_read" "$(awk -v a="$box_write" -v b="$plain_write" 'BEGIN{print a/b}')" \
    "$(awk -v a="$box_read" -v b="$plain_read" 'BEGIN{print a/b}')"
printf '%-34s write %5s  read %5s\n' "ntfs-3g on a plain image" "$plain_write" "$plain_read"
printf '%-34s write %5s  read %5s\n' "ext4 on the host disk" "$ext4_write" "$ext4_read"
printf '%-34s %s\n' "gocryptfs on the host disk" "$gocrypt"
rm -f "$work/plain.img" "$work/c/bench/big.kva"

echo "== create and fully format (seconds)"
for mb in 200 2048; do
    line=$("$bench" create "box$mb" "$mb" pw)
    created=$(awk '{ print $2 }' <<<"$line")
    t0=$(now)
    dd if=/dev/zero of="$work/dd.img" bs=1M count="$mb" conv=fsync status=none
    t1=$(now)
    dd_time=$(seconds "$t0" "$t1")
    rm -f "$work/dd.img"
    printf '%5d MB: box %6.2f s  dd %6.2f s  ratio %.2f   [%s]\n' "$mb" "$created" "$dd_time" \
        "$(awk -v a="$created" -v b="$dd_time" 'BEGIN{print a/b}')" "$line"
done

echo "== open and close latency (seconds, 5 rounds, 2 GB box)"
for _ in 1 2 3 4 5; do
    o=$("$bench" open box2048 pw | awk '{ print $2 }')
    c=$("$bench" close box2048 | awk '{ print $2 }')
    echo "open $o  close $c"
done
