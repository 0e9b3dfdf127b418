#!/bin/bash
# mkpki.sh OUT_DIR: a throwaway test PKI for the bed, made at build time and never committed.
#   ca.pem            the test CA: the e2e shell embeds it, the bed adds it to the system bundle
#   server.pem/.key   app.kestrova.test, *.kestrova.test, evil-kestrova.test, signed by the test CA
#   wrongname.*       signed by the test CA for another name
#   expired.*         signed by the test CA, valid only in January 2020
#   foreign-ca.pem    a CA nobody trusts, and foreign.* signed by it for the right names
#   sysonly-ca.pem    a CA the bed plants in the system certificate folder (never in the bundle),
#                     and sysonly.* signed by it for the right names
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d "$out/.mkpki.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# EC P-256 keeps generation fast.
new_ca() {  # name subject
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.pem" \
    -days 825 -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
leaf_ext() {  # sans (comma separated names)
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$(echo "$1" | sed 's/\([^,]*\)/DNS:\1/g')"
}
new_leaf() {  # name ca sans
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=${3%%,*}" 2>/dev/null
  leaf_ext "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 825 -extfile "$1.ext" \
    -out "$1.pem" 2>/dev/null
}

names="app.kestrova.test,*.kestrova.test,evil-kestrova.test"
new_ca ca "Kestrova Bed Test CA"
new_ca foreign-ca "Kestrova Bed Foreign CA"
new_ca sysonly-ca "Kestrova Bed System-Only CA"
new_leaf server ca "$names"
new_leaf wrongname ca "unrelated.example"
new_leaf foreign foreign-ca "$names"
new_leaf sysonly sysonly-ca "$names"

# An expired leaf: `openssl ca` is the tool that accepts dates in the past.
mkdir db && : > db/index.txt && echo 1000 > db/serial
cat > db/ca.cnf <<CNF
[ ca ]
default_ca = bed
[ bed ]
database = $work/db/index.txt
serial = $work/db/serial
new_certs_dir = $work/db
default_md = sha256
policy = any
copy_extensions = none
[ any ]
commonName = supplied
CNF
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout expired.key -out expired.csr \
  -subj "/CN=app.kestrova.test" 2>/dev/null
leaf_ext "$names" > expired.ext
openssl ca -batch -config db/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -startdate 20200101000000Z \
  -enddate 20200201000000Z -extfile expired.ext -out expired.pem 2>/dev/null

for f in ca.pem foreign-ca.pem sysonly-ca.pem server.pem server.key wrongname.pem wrongname.key \
         expired.pem expired.key foreign.pem foreign.key sysonly.pem sysonly.key; do
  mv "$f" "$out/$f"
done
