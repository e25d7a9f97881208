#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. Idempotent: when every
# package is present it only checks and returns; apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpcre2-dev nettle-dev libzip-dev libdeflate-dev libpugixml-dev libuchardet-dev libcurl4-openssl-dev
  python3 python3-openpyxl python3-xlsxwriter python3-olefile python3-cryptography python3-msoffcrypto-tool
  lighttpd lighttpd-mod-webdav lighttpd-mod-openssl openssl
  xdg-utils qt6-translations-l10n
  afl++ clang
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
