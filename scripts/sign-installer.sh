#!/usr/bin/env bash
# Signs an installer with an Ed25519 private key (PEM) for the updater: writes the installer, its
# version number (4 bytes, little-endian), the signature over both (64 bytes) and the marker
# "KVSIGED2". The updater runs only an installer whose signed version is newer than its own.
#   sign-installer.sh INSTALLER KEY OUTPUT VERSION
# VERSION is the version number (1300) or the dotted version (1.3.0.0, which is 1300).
set -euo pipefail
if [[ $# -ne 4 ]]; then
    echo "usage: sign-installer.sh INSTALLER KEY OUTPUT VERSION" >&2
    exit 2
fi
in=$1 key=$2 out=$3 version=$4
if [[ $version =~ ^([0-9])\.([0-9])\.([0-9])\.([0-9])$ ]]; then
    version=$((BASH_REMATCH[1] * 1000 + BASH_REMATCH[2] * 100 + BASH_REMATCH[3] * 10 + BASH_REMATCH[4]))
elif [[ ! $version =~ ^[0-9]{1,10}$ ]] || ((10#$version == 0 || 10#$version > 4294967295)); then
    echo "sign-installer: the version must be a number from 1 to 4294967295 or a.b.c.d: $version" >&2
    exit 2
fi
version=$((10#$version))

work=$(mktemp -d)
staged=
trap 'rm -rf "$work"; [[ -z $staged ]] || rm -f "$staged"' EXIT
for bits in 0 8 16 24; do
    # shellcheck disable=SC2059 # the format is the byte's escape
    printf "\\x$(printf '%02x' $(((version >> bits) & 255)))"
done >"$work/version"
cat "$in" "$work/version" >"$work/signed"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/signed" -out "$work/signature"
if [[ $(stat -c %s "$work/signature") -ne 64 ]]; then
    echo "sign-installer: $key is not an Ed25519 key" >&2
    exit 1
fi
staged=$(mktemp "$(dirname "$out")/.sign-installer.XXXXXX")
cat "$work/signed" "$work/signature" >"$staged"
printf 'KVSIGED2' >>"$staged"
chmod 0755 "$staged"
mv -f "$staged" "$out"
staged=
