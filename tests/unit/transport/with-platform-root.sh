#!/bin/sh
# Runs a test with a throwaway CA as the platform's only root certificate: /etc/ssl/certs is
# replaced inside a private mount namespace (needs root). Exit 77 (skipped) where that is not possible.
# The test finds a server certificate issued by that CA through TESMORA_PLATFORM_ROOT_SERVER_CERT/_KEY.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
if ! unshare -m true 2>/dev/null; then
    echo "no private mount namespace here; skipped"
    exit 77
fi
mkdir "$dir/certs"
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$dir/ca.key" -out "$dir/certs/tesmora-test-root.pem" -subj "/CN=Tesmora Test Root" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=localhost"
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$dir/ext"
q openssl x509 -req -in "$dir/server.csr" -CA "$dir/certs/tesmora-test-root.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 2 -extfile "$dir/ext" -out "$dir/server.pem"
q openssl rehash "$dir/certs"
export TESMORA_PLATFORM_ROOT_SERVER_CERT="$dir/server.pem" TESMORA_PLATFORM_ROOT_SERVER_KEY="$dir/server.key"
rc=0
unshare -m sh -c 'mount --bind "$0" /etc/ssl/certs && exec "$@"' "$dir/certs" "$@" || rc=$?
exit $rc
