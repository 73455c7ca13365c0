#!/usr/bin/env bash
# Builds the Debian package kestrova_<version>_<arch>.deb from a staged tree: the same programs,
# driver and desktop files as the self-extracting installer, in the same places, with the
# maintainer scripts that run the installer's own steps. No network is used.
#   build-deb.sh OUTPUT_FOLDER VERSION MANAGER UPDATER|- DRIVER HELPER INSTALL_STEP
# Prints the package's path.
set -euo pipefail
out=$1 version=$2 manager=$3 updater=$4 driver=$5 helper=$6 install_step=$7
source_dir=$(cd "$(dirname "$0")/.." && pwd)
deb=$source_dir/packaging/deb
mkdir -p "$out"
work=$(mktemp -d "$out/.deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
umask 022

root=$work/debian/kestrova
app=$root/opt/kestrova
install -d "$app/drv" "$app/libexec" "$root/DEBIAN"
# Stripped as Debian ships programs; the installer's copies keep their symbols.
strip_into() { # source target
    install -m 0755 "$1" "$2"
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$2"
}
strip_into "$manager" "$app/kestrova"
if [[ $updater != - ]]; then strip_into "$updater" "$app/update"; fi
strip_into "$driver" "$app/drv/QelKestrova.sys"
strip_into "$helper" "$app/libexec/kestrova-setup"
strip_into "$install_step" "$app/libexec/kestrova-update-install"
# The maintainer scripts run these steps; the installer runs the same script.
install -m 0755 "$source_dir/packaging/setup.sh" "$app/libexec/setup.sh"
# Tells the installer and the updater that apt updates this installation.
printf 'Installed from the Debian package kestrova: update it with apt.\n' >"$app/debian-package"

program=/opt/kestrova/kestrova
share=$root/usr/share
install -d "$share/applications" "$share/icons/hicolor/scalable/apps" "$share/polkit-1/actions" \
    "$share/doc/kestrova" "$share/lintian/overrides"
sed "s|@PROGRAM@|$program|g" "$source_dir/packaging/kestrova.desktop.in" \
    >"$share/applications/kestrova.desktop"
sed "s|@PROGRAM@|$program|g" "$source_dir/packaging/com.morvane.kestrova.policy.in" \
    >"$share/polkit-1/actions/com.morvane.kestrova.policy"
sed "s|@INSTALL_STEP@|/opt/kestrova/libexec/kestrova-update-install|g" \
    "$source_dir/packaging/com.morvane.kestrova.update.policy.in" \
    >"$share/polkit-1/actions/com.morvane.kestrova.update.policy"
install -m 0644 "$source_dir/src/skin/images/program-icon.svg" \
    "$share/icons/hicolor/scalable/apps/kestrova.svg"
install -m 0644 "$deb/copyright" "$share/doc/kestrova/copyright"
install -m 0644 "$deb/lintian-overrides" "$share/lintian/overrides/kestrova"
# A native package's change log: one entry for the version built, dated by the source's last
# change so that the same source gives the same package.
date=$(date -R -d "@${SOURCE_DATE_EPOCH:-$(stat -c %Y "$source_dir/CMakeLists.txt")}")
printf 'kestrova (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$version" "$version" "$(sed -n 's/^Maintainer: //p' "$deb/control.in")" "$date" |
    gzip -9n >"$share/doc/kestrova/changelog.gz"
chmod 0644 "$share/doc/kestrova/changelog.gz"

for script in postinst prerm postrm; do
    install -m 0755 "$deb/$script" "$root/DEBIAN/$script"
done

# Libraries the programs link, by package (dpkg-shlibdeps wants a source's control file), and
# what they start or load by name.
mkdir -p "$work/debian"
printf 'Source: kestrova\n\nPackage: kestrova\nArchitecture: any\n' >"$work/debian/control"
binaries=("$app/kestrova" "$app/drv/QelKestrova.sys" "$app/libexec/kestrova-setup"
    "$app/libexec/kestrova-update-install")
[[ -e $app/update ]] && binaries+=("$app/update")
shlibs=$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]/#/-e}" | sed -n 's/^shlibs:Depends=//p')
[[ -n $shlibs ]] || { echo "build-deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }
named='qt6-translations-l10n, fuse3, ntfs-3g, pkexec | policykit-1, xdg-utils, fonts-wqy-microhei | fonts-noto-cjk'
arch=$(dpkg --print-architecture)
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@SIZE@|$size|" \
    -e "s/@DEPENDS@/$shlibs, $named/" "$deb/control.in" >"$root/DEBIAN/control"

package=$out/kestrova_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$work/package.deb" >/dev/null
mv -f "$work/package.deb" "$package"
echo "$package"
