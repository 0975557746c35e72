#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need (the build installs the web UI's
# npm packages itself, scripts/build-web.sh). Quiet and quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config git lld
  libboost1.81-dev libsqlite3-dev libpq-dev libssl-dev libargon2-dev libcurl4-openssl-dev
  nlohmann-json3-dev libyaml-cpp-dev zlib1g-dev libzstd-dev libspdlog-dev libfmt-dev libicu-dev
  libgtest-dev googletest libbenchmark-dev
  clang-16 libclang-rt-16-dev
  postgresql postgresql-common sqlite3
  openssl curl wrk xdg-utils
  python3-aiosmtpd
)
# The build makes the web UI with Vite under Node.js; the invitation check reads calendar files
# with a JavaScript iCalendar parser.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
# The tests give the program a host name of their own (nss_wrapper's host file).
[ "${WITH_TESTS:-0}" = 1 ] && packages+=(libnss-wrapper)
# The browser tests need Chromium and Node.js (with npm); only when the web UI exists.
if [ "${WITH_BROWSER:-0}" = 1 ] && [ -f web/package.json ]; then
  packages+=(chromium)
  command -v npm >/dev/null || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Memasang paket: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
