#!/usr/bin/env bash
# Clean-up of the driver tests: every file in the leftovers folder names the temporary machine
# of one test. Processes whose prefix lies in it (the daemon, its ntfs-3g children) are killed,
# mounts below it are detached lazily, and the machine is removed without crossing mounts.
set -u
leftovers=${1:?leftovers folder}
[[ -d $leftovers ]] || exit 0
for note in "$leftovers"/*; do
    [[ -f $note ]] || continue
    top=$(cat "$note")
    rm -f "$note"
    [[ $top == /*/kestrova-test.* && -d $top ]] || continue
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "KESTROVA_PREFIX=$top/c/prefix"; then
            kill -KILL "$pid" 2>/dev/null
        fi
    done
    awk -v t="$top/" 'index($5, t) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
        while read -r m; do umount -l "$m" 2>/dev/null; done
    rm -rf --one-file-system "$top" 2>/dev/null
done
exit 0
