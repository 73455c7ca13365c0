#!/usr/bin/env bash
# Keeps the layers apart: no POSIX or Linux system header outside src/platform and drivers/, and no
# Qt below the GUI (engine, log, net, platform).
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

if ((status == 0)); then
    echo "1 passed, 0 failed"
fi
exit $status
