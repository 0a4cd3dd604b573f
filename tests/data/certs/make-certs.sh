#!/bin/sh
# Makes the small test certificates of tests/reinfxml (run from this folder; OpenSSL 3).
# They are self-signed or signed by a throw-away test CA and worth nothing outside tests.
set -e
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
cat > "$T/ca.cnf" <<CNF
[ ca ]
default_ca = d
[ d ]
dir = $T
database = $T/index.txt
new_certs_dir = $T
serial = $T/serial
default_md = sha256
policy = p
copy_extensions = none
[ p ]
commonName = supplied
[ leaf ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth
[ root ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
CNF
: > "$T/index.txt"; echo 1000 > "$T/serial"
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }
# leaf NAME START END [CAKEY CACERT]
leaf() {
  key "$T/$1.key"
  openssl req -new -key "$T/$1.key" -subj "/C=BR/O=TESTE SEM VALOR/CN=EMPRESA TESTE $1:12345678000195" -out "$T/$1.csr"
  if [ -n "$4" ]; then
    openssl ca -batch -notext -config "$T/ca.cnf" -extensions leaf -keyfile "$4" -cert "$5" \
      -startdate "$2" -enddate "$3" -in "$T/$1.csr" -out "$T/$1.pem" 2>/dev/null
  else
    openssl ca -batch -notext -selfsign -config "$T/ca.cnf" -extensions leaf -keyfile "$T/$1.key" \
      -startdate "$2" -enddate "$3" -in "$T/$1.csr" -out "$T/$1.pem" 2>/dev/null
  fi
}
leaf expirado 20200101000000Z 20211231235959Z
openssl pkcs12 -export -inkey "$T/expirado.key" -in "$T/expirado.pem" -passout pass:teste -out expirado.pfx
leaf futuro 20900101000000Z 20951231235959Z
openssl pkcs12 -export -inkey "$T/futuro.key" -in "$T/futuro.pem" -passout pass:teste -out futuro.pfx
leaf legado 20240101000000Z 20361231235959Z
openssl pkcs12 -export -legacy -inkey "$T/legado.key" -in "$T/legado.pem" -passout pass:teste -out legado-rc2-3des.pfx
# A PFX that carries its CA: the signature must still hold the leaf only.
key "$T/ca.key"
openssl req -new -key "$T/ca.key" -subj "/C=BR/O=TESTE SEM VALOR/CN=AC TESTE REINF" -out "$T/ca.csr"
openssl ca -batch -notext -selfsign -config "$T/ca.cnf" -extensions root -keyfile "$T/ca.key" \
  -startdate 20240101000000Z -enddate 20401231235959Z -in "$T/ca.csr" -out ac-teste.pem 2>/dev/null
leaf cadeia 20240101000000Z 20361231235959Z "$T/ca.key" ac-teste.pem
openssl pkcs12 -export -inkey "$T/cadeia.key" -in "$T/cadeia.pem" -certfile ac-teste.pem -passout pass:teste -out com-cadeia.pfx
printf 'isto nao e um certificado\n' > nao-e-pfx.pfx
