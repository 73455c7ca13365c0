#!/usr/bin/env bash
# Runs one test program on an emulated machine of its own: a fresh prefix, home, configuration
# folder and C: drive below a temporary folder, removed afterwards. Nothing reaches the real
# prefix, the user's home or the host's files.
set -u
top=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-test.XXXXXX")
mkdir -p "$top/c/home/.config" "$top/c/app"
export KESTROVA_TEST_ROOT="$top"
export KESTROVA_C_DRIVE="$top/c"
export KESTROVA_PREFIX="$top/c/prefix"
export KESTROVA_APP_FOLDER="$top/c/app"
export HOME="$top/c/home"
export XDG_CONFIG_HOME="$top/c/home/.config"
# The person's other base folders (log, downloads, data), which would otherwise follow HOME only
# when these are unset in the caller's environment.
export XDG_DATA_HOME="$top/c/home/.local/share"
export XDG_STATE_HOME="$top/c/home/.local/state"
export XDG_CACHE_HOME="$top/c/home/.cache"
# Autostart entries that mirror the registry's Run key, instead of the host's /etc/xdg/autostart.
export KESTROVA_AUTOSTART_DIR="$top/c/autostart"
# Where the driver shows open boxes to their persons, instead of the host's /media.
export KESTROVA_MEDIA_ROOT="$top/media"
unset http_proxy https_proxy ftp_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY no_proxy NO_PROXY

"$@"
rc=$?

# Mounts a test forgot must not be walked into: unmount lazily, then delete without crossing
# file systems (rm never follows symbolic links).
if grep -q " $top/" /proc/self/mountinfo 2>/dev/null; then
    awk -v t="$top/" 'index($5, t) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
        while read -r m; do umount -l "$m" 2>/dev/null || fusermount3 -uz "$m" 2>/dev/null; done
fi
rm -rf --one-file-system "$top" 2>/dev/null
exit $rc
