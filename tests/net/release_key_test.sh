#!/usr/bin/env bash
# The build takes a release key only when it is a public key and none of the test key pairs,
# whose private halves are in the source tree.
#   release_key_test.sh SOURCE_DIR
set -u
source_dir=$1
keys=$source_dir/tests/net/keys
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm ed25519 -out "$work/release.pem" 2>/dev/null &&
    openssl pkey -in "$work/release.pem" -pubout -out "$work/release.pub.pem" || exit 1
# The test key with other line ends is still the test key.
sed 's/$/\r/' "$keys/test-signing-key.pub.pem" >"$work/test-crlf.pub.pem"

failed=0 passed=0
check() { # key expectation(accepted|refused) says
    local output status
    output=$(cmake -DKESTROVA_UPDATE_PUBLIC_KEY="$1" -P "$source_dir/cmake/ReleaseKey.cmake" 2>&1)
    status=$?
    output=$(printf '%s' "$output" | tr -s ' \n' '  ') # CMake wraps its messages
    if { [[ $2 == accepted ]] && [[ $status -eq 0 ]]; } ||
        { [[ $2 == refused ]] && [[ $status -ne 0 ]] && [[ $output == *"$3"* ]]; }; then
        passed=$((passed + 1))
    else
        echo "FAIL: $1 should be $2 ($3): status $status" >&2
        echo "$output" >&2
        failed=$((failed + 1))
    fi
}
check "$keys/test-signing-key.pub.pem" refused "is the test key"
check "$keys/other-signing-key.pub.pem" refused "is the test key"
check "$work/test-crlf.pub.pem" refused "is the test key"
check "$work/release.pem" refused "not a PEM public key"
check "$work/missing.pem" refused "does not exist"
check "$work/release.pub.pem" accepted ""
check "" accepted ""
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
