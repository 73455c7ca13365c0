#!/usr/bin/env bash
# Lays down what an installation provides: the program folder with the manager (and, when built,
# the updater and the driver file in drv/), the prefix, and a first catalogue file for the user
# who runs the manager, when there is none yet.
set -euo pipefail
build=${1:-build}
dest=${KESTROVA_INSTALL_DIR:-/opt/kestrova}

install -d -m 0755 "$dest" "$dest/drv"
install -m 0755 "$build/src/app/kestrova" "$dest/kestrova"
if [[ -x $build/src/updater/update ]]; then
    install -m 0755 "$build/src/updater/update" "$dest/update"
fi
if [[ -x $build/drivers/tessdrv/tessdrv ]]; then
    install -m 0755 "$build/drivers/tessdrv/tessdrv" "$dest/drv/QelKestrova.sys"
fi

config=${XDG_CONFIG_HOME:-$HOME/.config}/Morvane
catalogue=$config/kestrova.xml
if [[ ! -e $catalogue ]]; then
    install -d -m 0700 "$config"
    printf '<Root>\n\t<kv_list>\n\t\t<LoadOnStart>0</LoadOnStart>\n\t\t<UpgradeMode>0</UpgradeMode>\n\t\t<DefaultDataPath></DefaultDataPath>\n\t</kv_list>\n</Root>\n' >"$catalogue"
fi
echo "installed into $dest"
