#!/usr/bin/env bash
# Generates the demo installation credentials at build time:
#   DIST/sollent.dll       certificate of the revocation service (its key stays in KEYS),
#                          also its TLS certificate on loopback
#   DIST/halvern.dll       the client's TLS key, encrypted with the client pass phrase
#   DIST/dremmick.dll      the client's TLS certificate (signed by a demo CA in KEYS)
#   DIST/ukey/token*.crt   demo USB-key tokens (software): certificate and key,
#                          issued by the demo CA
#   DIST/ukey/ca.crt       the demo CA, the authority the client trusts for keys
# Nothing here is committed; every build directory has its own.
set -euo pipefail
DIST=$1
KEYS=$2
PASS='8pqtt5mm^K2771'
mkdir -p "$DIST/ukey" "$KEYS"
cd "$KEYS"
q() { "$@" >/dev/null 2>&1 || { echo "make-credentials: failed: $*" >&2; exit 1; }; }

# The revocation service signs its replies with this key and also serves TLS
# with it on loopback.
q openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -utf8 \
  -keyout sollent.key -out "$DIST/sollent.dll" -subj "/C=CN/O=Ovra Demo/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"

q openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -keyout clientca.key -out clientca.crt -subj "/C=CN/O=Ovra Demo/CN=Ovra Demo Client CA"
q openssl req -newkey rsa:2048 -passout "pass:$PASS" -keyout "$DIST/halvern.dll" -out client.csr -subj "/C=CN/O=Ovra Demo/CN=Ovra Desktop Client"
q openssl x509 -req -in client.csr -CA clientca.crt -CAkey clientca.key -set_serial 1 -days 3650 -out "$DIST/dremmick.dll"

# Serial numbers and taxpayer numbers match the seeded world of taxsim; the
# subject's serialNumber carries the taxpayer number the client reads.
cp clientca.crt "$DIST/ukey/ca.crt"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n' >ukey.ext
token() {
  q openssl req -new -newkey rsa:2048 -nodes -utf8 \
    -keyout "$DIST/ukey/$1.key" -out "$1.csr" -subj "/C=CN/O=$3/CN=$4/serialNumber=$4"
  q openssl x509 -req -in "$1.csr" -CA clientca.crt -CAkey clientca.key -set_serial "0x$2" -days 3650 \
    -extfile ukey.ext -out "$DIST/ukey/$1.crt"
}
token token  4F5652410001 "云帆数码科技有限公司" 91440300MA5F8Q1K2X
token token2 4F5652410002 "青禾餐饮管理有限公司" 91440300MA5G3R7L9T
token token3 4F5652410003 "沈阳北辰精密机械有限公司" 91210100MA0XK7QW3R
touch "$KEYS/.done"
