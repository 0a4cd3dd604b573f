#!/usr/bin/env bash
# Installs every build, test and run dependency from Debian's packages. Safe to run again.
# --fuzz adds clang with libFuzzer (scripts/fuzz).
set -euo pipefail

PKGS=(g++ cmake ninja-build pkg-config ccache
      qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql
      libsqlite3-dev sqlite3 postgresql libpq-dev
      libcurl4-openssl-dev libssl-dev openssl
      libxml2-dev libxml2-utils libxmlsec1-dev xmlsec1
      libcpp-httplib-dev libxlsxwriter-dev libfreexl-dev
      fonts-dejavu-core libgtest-dev libgmock-dev libbenchmark-dev
      python3 locales tango-icon-theme poppler-utils)
if [ "${1:-}" = --fuzz ]; then
  PKGS+=(clang libclang-rt-dev)
fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: faltam pacotes (${missing[*]}) e é preciso ser root para instalá-los" >&2
    exit 1
  fi
  echo "setup: instalando ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A comma-decimal locale for the formatting tests (the product must not depend on the locale).
if ! locale -a 2>/dev/null | grep -qi '^pt_BR\.utf-\?8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    localedef -i pt_BR -f UTF-8 pt_BR.UTF-8 >/dev/null 2>&1 || true
  fi
fi
