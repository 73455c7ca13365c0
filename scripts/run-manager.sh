#!/usr/bin/env bash
# Starts the installed manager. It runs with administrator rights, which here means as root.
set -euo pipefail
dest=${KESTROVA_INSTALL_DIR:-/opt/kestrova}
cmd=("$dest/kestrova" "$@")
if [[ $(id -u) -ne 0 ]]; then
    cmd=(sudo --preserve-env=DISPLAY,XAUTHORITY,XDG_CONFIG_HOME,KESTROVA_PREFIX "${cmd[@]}")
fi
exec "${cmd[@]}"
