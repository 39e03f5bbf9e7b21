#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# Safe to run any number of times; needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  # toolchain; clang with its sanitizer and libFuzzer runtimes for the fuzz targets
  g++ cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev
  # XML, network
  libpugixml-dev libasio-dev
  # database: SQLite files, PostgreSQL (the tests start a private cluster), password hashes
  libsqlite3-dev libpq-dev postgresql libsodium-dev
  # windows (Qt 6 Widgets); the tests draw windows off screen
  qt6-base-dev qt6-qpa-plugins
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
