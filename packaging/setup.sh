#!/usr/bin/env bash
# The installer's own script, run by the self-extracting archive from the folder it unpacked to.
#
#   Setup.exe [/VerySilent] [/uninstall]
#   setup.sh /package-configure|/package-remove   (the Debian package's maintainer scripts)
#
# Without /VerySilent it says what it will do and asks (and refuses without a terminal).
# Installs the programs into the program folder, the driver file into the system's driver folder
# and the desktop entry, icon and polkit action; files are replaced all together or not at all.
#
# Settings from the environment, for hosts and tests:
#   KESTROVA_INSTALL_DIR    the program folder (default: the folder of a Setup.exe that sits
#                           beside an installed manager, else /opt/kestrova)
#   KESTROVA_DESTDIR        a root for the desktop files and root's catalogue (default: /)
#   KESTROVA_PREFIX         the emulated machine's prefix (default: /var/lib/kestrova)
#   KESTROVA_SETUP_WAIT     seconds to wait for a running manager to quit (default: 60)
set -u
umask 022

here=$(cd "$(dirname "$0")" && pwd)
silent=no
action=install
for arg in "$@"; do
    case $(printf '%s' "$arg" | tr '[:upper:]' '[:lower:]') in
        /verysilent) silent=yes ;;
        /uninstall) action=uninstall ;;
        /package-configure | /package-remove) action=${arg#/} silent=yes ;;
        *)
            echo "Kestrova setup: unknown switch $arg (known: /VerySilent, /uninstall)" >&2
            exit 2
            ;;
    esac
done

# ---- the program folder ----------------------------------------------------------------------

# An installer named Setup.exe beside an installed manager (where earlier updaters stored it)
# installs into that folder; the updater's root step now runs its own copy, which installs into
# the default folder.
choose_program_folder() {
    # The package's files are where dpkg put them, below $DPKG_ROOT when it installs into another
    # root.
    if [[ $action == package-* ]]; then
        appdir=${DPKG_ROOT:-}/opt/kestrova
        KESTROVA_DESTDIR=${KESTROVA_DESTDIR-${DPKG_ROOT:-}}
        KESTROVA_PREFIX=${KESTROVA_PREFIX:-${DPKG_ROOT:-}/var/lib/kestrova}
    elif [ -n "${KESTROVA_INSTALL_DIR:-}" ]; then
        appdir=$KESTROVA_INSTALL_DIR
    elif archive_dir=$(cd "${USER_PWD:-.}" && cd "${ARCHIVE_DIR:-/nonexistent}" 2>/dev/null && pwd -P) &&
        [ -x "$archive_dir/kestrova" ] && [ -e "$archive_dir/Setup.exe" ]; then
        appdir=$archive_dir
    else
        appdir=/opt/kestrova
    fi
}

# Root runs what lies in the program folder, and the menu entry and the polkit action name it:
# whoever can change the folder or any folder above it could put another program there. Each
# existing part of the path must be a folder (not a link) of root's that nobody else may write;
# a folder above it may be writable by all when it has the sticky bit (as /tmp has), as nobody
# else may then rename or remove root's entries in it. Parts that do not exist yet are made by
# root. Prints why a folder is refused and fails.
check_program_folder() { # folder
    local folder=$1 current='' part owner mode rest
    case /$folder/ in
        */./* | */../*)
            echo "it holds . or .. parts"
            return 1
            ;;
    esac
    rest=${folder#/}
    while :; do
        part=${rest%%/*}
        [ "$part" = "$rest" ] && rest= || rest=${rest#*/}
        [ -n "$part" ] && current=$current/$part
        [ -z "$current" ] && current=/
        if [ -L "$current" ]; then
            echo "$current is a link"
            return 1
        fi
        [ -e "$current" ] || return 0
        if [ ! -d "$current" ]; then
            echo "$current is not a folder"
            return 1
        fi
        read -r owner mode <<<"$(stat -c '%u %a' -- "$current")"
        if [ "$owner" != 0 ]; then
            echo "$current belongs to user id $owner, not to root"
            return 1
        fi
        if (((8#$mode & 8#022) != 0)) && { [ -z "$rest" ] || (((8#$mode & 8#1000) == 0)); }; then
            echo "$current may be written by others than root (mode $mode)"
            return 1
        fi
        [ -z "$rest" ] && return 0
    done
}

# Fails before anything is written, the log included, when the folder is not root's alone.
require_program_folder() {
    local why
    if ! why=$(check_program_folder "$appdir"); then
        echo "Kestrova setup: refusing the program folder $appdir: $why. Root's programs must lie in folders that only root can change; nothing was changed." >&2
        exit 1
    fi
}

choose_program_folder
destdir=${KESTROVA_DESTDIR:-}
prefix=${KESTROVA_PREFIX:-/var/lib/kestrova}
export KESTROVA_PREFIX="$prefix"
# Earlier versions started the manager at every log-on of every user, through pkexec, from the
# system's autostart folder; each person's manager now keeps its own entry in their home.
old_autostart_entry=$destdir/etc/xdg/autostart/QelKestrova.desktop
wait_seconds=${KESTROVA_SETUP_WAIT:-60}

# The path goes unquoted into the menu entry's Exec line and the polkit action.
case $appdir in
    /*) ;;
    *) echo "Kestrova setup: the program folder must be an absolute path: $appdir" >&2; exit 2 ;;
esac
case $appdir in
    *[!A-Za-z0-9/._+-]*)
        echo "Kestrova setup: the program folder may hold only letters, digits and / . _ + -: $appdir" >&2
        exit 2
        ;;
esac
program=$appdir/kestrova
driver_target=$prefix/System32/DRIVERS/QelKestrova.sys
desktop_entry=$destdir/usr/share/applications/kestrova.desktop
icon=$destdir/usr/share/icons/hicolor/scalable/apps/kestrova.svg
policy=$destdir/usr/share/polkit-1/actions/com.morvane.kestrova.policy
# The updater's installer step, which pkexec runs as root on a person's download.
install_step=$appdir/libexec/kestrova-update-install
update_policy=$destdir/usr/share/polkit-1/actions/com.morvane.kestrova.update.policy
logfile=$appdir/install.log
helper=$here/kestrova-setup

# Appends standard input to the log, never through a link at its name: root's lines must not
# land in a file the link points at. A link there gets no lines (dd fails to open it), which is
# why its error is dropped.
append_log() {
    dd of="$logfile" oflag=append,nofollow conv=notrunc status=none 2>/dev/null
}

log() {
    echo "$*"
    if [ -d "$appdir" ]; then
        printf '%s\t%s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$*" | append_log
    fi
    return 0 # a line the log could not take fails no step
}

# Runs a step of the helper with its output in the log; its status is the step's.
run_helper() {
    "$helper" "$@" 2>&1 | append_log
    return "${PIPESTATUS[0]}"
}

fail() {
    log "FAILED: $*"
    exit 1
}

# ---- questions -------------------------------------------------------------------------------

confirm() {
    [ "$silent" = yes ] && return 0
    echo "$1"
    if [ ! -t 0 ]; then
        echo "Kestrova setup: no terminal to ask on; run it with /VerySilent to proceed without a question." >&2
        exit 1
    fi
    printf 'Proceed? [y/N] '
    read -r answer || answer=
    case $answer in
        y | Y | yes | YES | Yes) return 0 ;;
    esac
    echo "Nothing changed."
    exit 1
}

# ---- runtime packages ------------------------------------------------------------------------

check_runtime() {
    missing=
    if command -v dpkg-query >/dev/null 2>&1; then
        for p in libqt6widgets6 libqt6svg6 fuse3 ntfs-3g pkexec xdg-utils; do
            if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
                missing="$missing $p"
            fi
        done
    fi
    libraries=$(for f in "$here/kestrova" "$here/drv/QelKestrova.sys"; do
        ldd "$f" 2>/dev/null | awk '/not found/ { print $1 }'
    done | sort -u | tr '\n' ' ')
    if [ -n "$missing" ] || [ -n "$libraries" ]; then
        [ -n "$missing" ] && echo "Missing packages:$missing (apt-get install$missing)" >&2
        [ -n "$libraries" ] && echo "Missing libraries: $libraries" >&2
        fail "runtime packages are missing:$missing $libraries"
    fi
}

# ---- running managers ------------------------------------------------------------------------

# The managers that run this program folder's manager as root or as a member of the
# administrators' group, as "pid N (started by NAME)": the person is whoever started it through
# pkexec or sudo, else the process's own user. Each person's manager holds a lock of their own, in
# their own folders, so the installer looks at the processes instead. Another user's manager can
# only show why it may not run; it must not hold the installation up.
running_managers() {
    local administrators proc key a b rest uid groups gid admitted person name
    administrators=" $(getent group sudo wheel admin 2>/dev/null | cut -d: -f3 | tr '\n' ' ')"
    for proc in /proc/[0-9]*; do
        [ "$proc/exe" -ef "$program" ] || continue
        uid='' groups=''
        while read -r key a b rest; do
            case $key in
                Uid:) uid=$b ;;
                Gid:) groups="$groups $b" ;;
                Groups:) groups="$groups $a $b $rest" ;;
            esac
        done <"$proc/status" 2>/dev/null
        admitted=no
        [ "$uid" = 0 ] && admitted=yes
        for gid in $groups; do
            [[ $administrators == *" $gid "* ]] && admitted=yes
        done
        [ "$admitted" = yes ] || continue
        person=$(tr '\0' '\n' <"$proc/environ" 2>/dev/null |
            sed -n 's/^PKEXEC_UID=\([0-9][0-9]*\)$/1 \1/p; s/^SUDO_UID=\([0-9][0-9]*\)$/2 \1/p' |
            sort -n | head -n 1 | cut -d' ' -f2)
        person=${person:-$uid}
        name=$(getent passwd "$person" 2>/dev/null | cut -d: -f1)
        printf 'pid %s (started by %s)\n' "${proc#/proc/}" "${name:-user id $person}"
    done
}

# No manager may run while files are replaced or removed. An installation waits for the running
# ones to quit (the updater starts the installer as the manager ends); a removal does not: the
# person must quit it.
wait_for_managers() { # wait|now
    local running deadline
    running=$(running_managers | paste -sd ',' - | sed 's/,/, /g')
    [ -z "$running" ] && return 0
    running="the manager is running: $running"
    if [ "$1" = now ]; then
        echo "Kestrova setup: $running. Quit it first (its close button, or 退出程序 in its menu in the notification area), then try again. Nothing was removed." >&2
        fail "$running; nothing was removed"
    fi
    log "$running; waiting up to $wait_seconds s for it to quit"
    deadline=$((SECONDS + wait_seconds))
    while [ -n "$(running_managers)" ]; do
        ((SECONDS < deadline)) ||
            fail "the manager is still running after $wait_seconds s; nothing was changed"
        sleep 0.2
    done
}

# ---- replacing files all together ------------------------------------------------------------

# Each new file is first copied next to its target; then every target is replaced by a rename,
# the old file kept as a hard link until all renames have succeeded. Any failure puts every old
# file back and removes what was staged.
staged_files=()   # the copies, in order
staged_targets=() # what each one replaces
committed=0       # how many targets have been replaced

stage() { # source target mode
    local src=$1 target=$2 mode=$3 dir tmp
    dir=$(dirname "$target")
    mkdir -p "$dir" || return 1
    tmp=$(mktemp "$dir/.kestrova-new.XXXXXX") || return 1
    staged_files+=("$tmp")
    staged_targets+=("$target")
    cp "$src" "$tmp" && chmod "$mode" "$tmp" && sync "$tmp"
}

stage_text() { # text target mode
    printf '%s\n' "$1" >"$here/.text" && stage "$here/.text" "$2" "$3"
}

discard_staged() {
    rm -f "${staged_files[@]}"
    staged_files=()
    staged_targets=()
}

roll_back() {
    local i target
    for ((i = 0; i < committed; i++)); do
        target=${staged_targets[i]}
        if [[ -e $target.kestrova-old ]]; then
            mv -fT "$target.kestrova-old" "$target"
        else
            rm -f "$target"
        fi
    done
    committed=0
    discard_staged
}

commit_staged() {
    local i target
    for ((i = 0; i < ${#staged_files[@]}; i++)); do
        target=${staged_targets[i]}
        rm -f "$target.kestrova-old"
        if [[ -f $target ]] && ! ln "$target" "$target.kestrova-old"; then
            log "cannot keep the old $target"
            roll_back
            return 1
        fi
        committed=$((i + 1))
        if ! mv -fT "${staged_files[i]}" "$target"; then
            log "cannot replace $target"
            roll_back
            return 1
        fi
    done
    for target in "${staged_targets[@]}"; do
        rm -f "$target.kestrova-old"
        sync "$(dirname "$target")" 2>/dev/null # the renames reach the disk
    done
    committed=0
    staged_files=()
    staged_targets=()
}

# Menus and icon themes keep caches; a desktop without them finds the files anyway.
refresh_desktop() {
    [[ -z $destdir ]] || return 0
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q /usr/share/applications 2>/dev/null
    fi
    if command -v gtk-update-icon-cache >/dev/null 2>&1; then
        gtk-update-icon-cache -q /usr/share/icons/hicolor 2>/dev/null
    fi
    return 0
}

# ---- install ---------------------------------------------------------------------------------

first_catalogue() {
    root_home=$(getent passwd root 2>/dev/null | cut -d: -f6)
    config=$destdir${root_home:-/root}/.config/Morvane
    catalogue=$config/kestrova.xml
    [ -e "$catalogue" ] && return 0
    mkdir -p "$config" && chmod 0700 "$config" || return 1
    tmp=$(mktemp "$config/.kestrova-new.XXXXXX") || return 1
    printf '<Root>\n\t<kv_list>\n\t\t<LoadOnStart>0</LoadOnStart>\n\t\t<UpgradeMode>0</UpgradeMode>\n\t\t<DefaultDataPath></DefaultDataPath>\n\t</kv_list>\n</Root>\n' >"$tmp" &&
        mv -fT "$tmp" "$catalogue" && log "laid down the first catalogue $catalogue"
}

install() {
    confirm "Kestrova setup will:
  - install the manager, the updater and the driver into $appdir
  - install the driver file into $driver_target
  - add the menu entry, its icon and the polkit action for $program
  - keep catalogues, the log and the registry
A running manager must quit first."
    [ "$(id -u)" -eq 0 ] || echo "Kestrova setup: not running as root; writing system folders may fail." >&2
    check_runtime
    mkdir -p "$appdir" || fail "cannot create the program folder $appdir"
    # Looked at again now that every part exists: nobody may have made a part of it first.
    require_program_folder
    log "installing into $appdir"
    wait_for_managers wait

    if ! { stage "$here/kestrova" "$program" 0755 &&
        { [[ ! -e $here/update ]] || stage "$here/update" "$appdir/update" 0755; } &&
        stage "$here/drv/QelKestrova.sys" "$appdir/drv/QelKestrova.sys" 0755 &&
        stage "$here/drv/QelKestrova.sys" "$driver_target" 0755 &&
        stage_text "$(sed "s|@PROGRAM@|$program|g" "$here/share/kestrova.desktop.in")" "$desktop_entry" 0644 &&
        stage "$here/share/kestrova.svg" "$icon" 0644 &&
        stage_text "$(sed "s|@PROGRAM@|$program|g" "$here/share/com.morvane.kestrova.policy.in")" "$policy" 0644 &&
        stage "$here/libexec/kestrova-update-install" "$install_step" 0755 &&
        stage_text "$(sed "s|@INSTALL_STEP@|$install_step|g" "$here/share/com.morvane.kestrova.update.policy.in")" "$update_policy" 0644; }; then
        discard_staged
        fail "cannot stage the new files; the old programs are unchanged"
    fi
    commit_staged || fail "cannot replace the programs; the old programs are back in place"
    log "replaced the programs, the driver file and the desktop files"
    settle
    log "installation finished"
}

# What the installed programs need beyond their files; the package's configuration runs it too.
settle() {
    first_catalogue || log "cannot lay down the first catalogue for root"
    if [ -e "$old_autostart_entry" ] || [ -L "$old_autostart_entry" ]; then
        rm -f "$old_autostart_entry" && log "removed the earlier versions' autostart entry for every user" ||
            log "cannot remove $old_autostart_entry"
    fi

    run_helper restart-driver
    case $? in
        0) ;;
        4) log "a box is open: the driver loads the new file at its next start" ;;
        *) log "the driver could not be restarted; it loads the new file at its next start" ;;
    esac
    refresh_desktop
}

# ---- uninstall -------------------------------------------------------------------------------

uninstall() {
    confirm "Kestrova setup will:
  - close every open safe box (nothing is removed while one is in use)
  - remove the programs from $appdir, the driver service and its file
  - remove the menu entry, its icon, the polkit action and root's autostart value
  - remove the drive links, devices, service database and locks below $prefix
  - keep catalogues, safe-box containers, the registry and the log
A running manager must quit first."
    [ -d "$appdir" ] || [ -e "$driver_target" ] || [ -e "$desktop_entry" ] || {
        echo "Kestrova is not installed in $appdir."
        exit 0
    }
    log "uninstalling from $appdir"
    retire
    rm -f "$program" "$appdir/update" "$appdir/drv/QelKestrova.sys" "$appdir/Setup.exe" \
        "$desktop_entry" "$icon" "$policy" "$install_step" "$update_policy"
    rmdir "$appdir/drv" "$appdir/libexec" 2>/dev/null
    refresh_desktop
    log "uninstalled; catalogues, containers, the registry and the log in $appdir/log are kept"
}

# Takes away what the programs made on the machine, after closing every box; the package's
# removal runs it too.
retire() {
    wait_for_managers now
    local closing status
    closing=$("$helper" close-boxes 2>&1)
    status=$?
    printf '%s\n' "$closing" | append_log
    case $status in
        0) ;;
        3)
            echo "A safe box is in use; close the files on it and try again. Nothing was removed." >&2
            fail "a box is in use: $(printf '%s\n' "$closing" | grep 'in use' | tail -n 3 | tr '\n' ' ')"
            ;;
        *) fail "cannot close every box; nothing was removed" ;;
    esac
    run_helper remove-driver-service || fail "cannot remove the driver service"
    run_helper remove-run-value || log "cannot remove the autostart value"
    rm -f "$driver_target" "$old_autostart_entry"
    remove_runtime_parts
}

# What the programs made below the prefix to run: drive links, device folders, the service
# database, the system folder and the locks; the registry stays. Never walks into a mount (a
# box mounted below Device).
remove_runtime_parts() {
    local part
    for part in dosdevices Device services System32 locks; do
        rm -rf --one-file-system "${prefix:?}/$part" 2>/dev/null ||
            log "cannot remove all of $prefix/$part"
    done
}

# ---- the Debian package ----------------------------------------------------------------------

# An installation that apt keeps is not the installer's to change: by hand or from the updater.
refuse_package_installation() {
    [ -e "$appdir/debian-package" ] || return 0
    fail "installed from the Debian package: update it with apt; nothing was changed"
}

# dpkg has put the package's files in place: the driver file and what the programs need follow.
package_configure() {
    log "configuring the Debian package in $appdir"
    rm -f "$appdir/Setup.exe" # an installer fetched before the package took over
    if ! stage "$appdir/drv/QelKestrova.sys" "$driver_target" 0755; then
        discard_staged
        fail "cannot stage the driver file"
    fi
    commit_staged || fail "cannot replace the driver file; the old one is back in place"
    settle
    log "configuration finished"
}

# Before dpkg takes the package's files away; an upgrade does not come here.
package_remove() {
    log "removing the Debian package from $appdir"
    retire
    log "removed; catalogues, containers, the registry and the log in $appdir/log are kept"
}

require_program_folder
case $action in
    install) refuse_package_installation && install ;;
    uninstall) refuse_package_installation && uninstall ;;
    package-configure) package_configure ;;
    package-remove) package_remove ;;
esac
