#!/usr/bin/env bash
# Keeps the layers apart: no POSIX or Linux system header outside src/platform and drivers/, no
# Qt below the GUI (engine, log, net, platform), the lower layers kept from everything above them
# (the platform reaches nothing, the engine and net no GUI), and the GUI libraries stacked as they
# link: the widget kit and the updater without the engine, the dialogs below the application.
set -u
src=$(cd "$(dirname "$0")/../src" && pwd)
status=0

posix='#include <(unistd|fcntl|dirent|dlfcn|poll|pthread|signal|spawn|termios|grp|pwd|netdb|ifaddrs)\.h>|#include <(sys|netinet|arpa|linux)/'
hits=$(grep -rnE "$posix" "$src" --include='*.h' --include='*.cpp' | grep -v "^$src/platform/")
if [[ -n $hits ]]; then
    echo "POSIX headers outside src/platform:"
    echo "$hits"
    status=1
fi

qt='#include <Q|#include <qt'
hits=$(grep -rnE "$qt" "$src/engine" "$src/log" "$src/net" "$src/platform" --include='*.h' --include='*.cpp')
if [[ -n $hits ]]; then
    echo "Qt headers below the GUI:"
    echo "$hits"
    status=1
fi

# A layer and the folders of src/ it must not include, nor link (by their CMake libraries).
must_not_reach() {
    local layer=$1
    shift
    local pattern=""
    local libraries=""
    for lower in "$@"; do
        pattern+="${pattern:+|}#include \"$lower/"
        libraries+="${libraries:+|}kestrova_$lower\\b"
    done
    hits=$(grep -rnE "$pattern" "$src/$layer" --include='*.h' --include='*.cpp')
    hits+=$(grep -nE "$libraries" "$src/$layer/CMakeLists.txt")
    if [[ -n $hits ]]; then
        echo "src/$layer reaches into $*:"
        echo "$hits"
        status=1
    fi
}
must_not_reach platform log net engine skin dialogs app updater
must_not_reach log net engine skin dialogs app updater
must_not_reach net log engine skin dialogs app updater
must_not_reach engine net skin dialogs app updater
must_not_reach skin engine dialogs app updater
must_not_reach updater engine dialogs app
must_not_reach dialogs app updater
must_not_reach setup log net engine skin dialogs app updater
must_not_reach updateinstall log engine skin dialogs app updater

if ((status == 0)); then
    echo "1 passed, 0 failed"
fi
exit $status
