#!/usr/bin/env bash
# Installs every Debian package that building, testing and running need. Idempotent: the package
# lists are refreshed only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config make
    qt6-base-dev qt6-svg-dev libxcb1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libpugixml-dev libcurl4-openssl-dev libssl-dev openssl ca-certificates
    libfuse3-dev fuse3 ntfs-3g psmisc e2fsprogs
    makeself desktop-file-utils pkexec xdg-utils
    xvfb xauth x11-utils imagemagick fonts-wqy-microhei trayer openbox icewm xdotool
    python3 clang-format git lintian
    qt6-translations-l10n
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
