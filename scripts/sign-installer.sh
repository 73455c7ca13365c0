#!/usr/bin/env bash
# Signs an installer with an Ed25519 private key (PEM): writes the installer followed by its
# signature (64 bytes) and the marker "KVSIGED1", as the updater expects.
#   sign-installer.sh INSTALLER KEY OUTPUT
set -euo pipefail
in=$1 key=$2 out=$3
signature=$(mktemp)
trap 'rm -f "$signature" "$out.tmp"' EXIT
openssl pkeyutl -sign -rawin -inkey "$key" -in "$in" -out "$signature"
if [[ $(stat -c %s "$signature") -ne 64 ]]; then
    echo "sign-installer: $key is not an Ed25519 key" >&2
    exit 1
fi
cat "$in" "$signature" >"$out.tmp"
printf 'KVSIGED1' >>"$out.tmp"
chmod 0755 "$out.tmp"
mv -f "$out.tmp" "$out"
