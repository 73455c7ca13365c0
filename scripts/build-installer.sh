#!/usr/bin/env bash
# Builds the self-contained installer: a makeself archive of the programs, the driver, the
# desktop files and packaging/setup.sh, which runs when the archive is started.
#   build-installer.sh OUTPUT MANAGER UPDATER|- DRIVER HELPER INSTALL_STEP
set -euo pipefail
out=$1 manager=$2 updater=$3 driver=$4 helper=$5 install_step=$6
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${out%/*}/.installer.XXXXXX")
trap 'rm -rf "$work"' EXIT

payload=$work/payload
install -d "$payload/drv" "$payload/share" "$payload/libexec"
install -m 0755 "$source_dir/packaging/setup.sh" "$payload/setup.sh"
install -m 0755 "$manager" "$payload/kestrova"
if [[ $updater != - ]]; then install -m 0755 "$updater" "$payload/update"; fi
install -m 0755 "$driver" "$payload/drv/QelKestrova.sys"
install -m 0755 "$helper" "$payload/kestrova-setup"
install -m 0755 "$install_step" "$payload/libexec/kestrova-update-install"
install -m 0644 "$source_dir/packaging/kestrova.desktop.in" \
    "$source_dir/packaging/com.morvane.kestrova.policy.in" \
    "$source_dir/packaging/com.morvane.kestrova.update.policy.in" "$payload/share/"
# The menu shows the program icon of the skin.
install -m 0644 "$source_dir/src/skin/images/program-icon.svg" "$payload/share/kestrova.svg"

# The archive checks its own size; let it accept exactly one signature trailer after it (the
# version, the signature and the marker that scripts/sign-installer.sh appends: 4 + 64 + 8 bytes)
# so that the signed download stays runnable.
trailer=76
header=$work/header.sh
# shellcheck disable=SC2016 # the header's own text, with its escapes
check='if test \$totalsize -ne \`expr \$fsize - \$offset\`; then'
# shellcheck disable=SC2016
relaxed='if test \$totalsize -ne \`expr \$fsize - \$offset\` && test \`expr \$totalsize + '$trailer'\` -ne \`expr \$fsize - \$offset\`; then'
# It unpacks into a folder of a guessable name in the temporary folder, where another user could
# have made it first; a folder made by mktemp -d is the installer's alone.
# shellcheck disable=SC2016
unpack='	tmpdir="\$TMPROOT/selfgz\$\$\$RANDOM"
	dashp=""'
# shellcheck disable=SC2016
private='	tmpdir=\`mktemp -d "\$TMPROOT/kestrova-setup.XXXXXXXX"\` || exit 1
	dashp="-p"'
text=$(cat /usr/share/makeself/makeself-header.sh)
for part in "$check" "$unpack"; do
    if [[ $text != *"$part"* ]]; then
        echo "build-installer: makeself's header has changed; this was not found: $part" >&2
        exit 1
    fi
done
text=${text/"$check"/"$relaxed"}
printf '%s\n' "${text/"$unpack"/"$private"}" >"$header"

makeself --nox11 --noprogress --quiet --sha256 --nomd5 --nocrc --header "$header" \
    "$payload" "$work/installer" "Kestrova" ./setup.sh >/dev/null
mv -f "$work/installer" "$out"
