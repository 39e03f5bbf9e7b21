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
  # outside databases through ODBC; the tests reach PostgreSQL and SQLite through their drivers
  unixodbc-dev odbc-postgresql libsqliteodbc
  # windows (Qt 6 Widgets) with Qt's Chinese texts; the tests draw windows off screen or on Xvfb
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n xvfb
  # tickets: drawing with a CJK font, printers, PDFs checked by the tests
  libcairo2-dev libpango1.0-dev fonts-wqy-zenhei libcups2-dev poppler-utils
  # the QR code of a ticket's page, drawn with libqrencode; the tests read it back with zbarimg
  libqrencode-dev zbar-tools
  # the CUPS scheduler: the printer plug-in's tests start a private one with a capturing backend
  cups-daemon
  # devices: sound files, sound output, Mandarin speech; sox makes test recordings
  libsndfile1-dev libasound2-dev libespeak-ng-dev espeak-ng-data espeak-ng sox
  # the hall in a browser: HTTP and WebSocket; pages tested in headless Chromium, driven by a
  # python3 script of the tests
  libboost1.81-dev chromium chromium-driver python3
  # the web hall's page messages (Boost.JSON)
  libboost-json1.81-dev
  # the web hall's dashboard charts (Chart.js, served by webhall from /usr/share/javascript)
  libjs-chart.js
  # reports: XLSX workbooks written with libxlsxwriter, read back by the tests with openpyxl
  libxlsxwriter-dev python3-openpyxl
  # installing as a service: systemd-analyze checks the units, desktop-file-validate the menu
  # entries of the desktop programs
  systemd desktop-file-utils
  # the Debian package: cpack -G DEB finds the packages of the libraries with dpkg-shlibdeps and file;
  # help2man makes the man pages from the programs' --help
  dpkg-dev file help2man
  # the package's test: lintian checks it as Debian would; the maintainer scripts call
  # deb-systemd-helper and deb-systemd-invoke (init-system-helpers)
  lintian init-system-helpers
  # the web hall's /metrics page read back with Prometheus' own text parser
  python3-prometheus-client
  # test.sh --stress keeps every core busy while the suites run
  stress-ng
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
