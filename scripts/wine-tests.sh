#!/usr/bin/env bash
# wine-tests.sh LINUX_BUILD WINDOWS_BUILD: runs the Windows program's tests under Wine: the
# platform layer's own tests cross-built, and the program-level tests of the Linux build started
# against tavro-meeting.exe. Wine runs headless in a throwaway prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "$1") windows=$(realpath "$2")
exe=$windows/src/app/tavro-meeting.exe

# Debian's wine64 package keeps its commands beside the loader.
export PATH=/usr/lib/wine:$PATH
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tavro-wine.XXXXXX")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
start=$(date +%s)
wine64 wineboot -i >/dev/null 2>&1
# One server for the whole run, so that each start of the program is quick.
wineserver -p
echo "   Wine prefix ready: $(($(date +%s) - start)) s"

echo "== Windows: platform tests (under Wine)"
(cd "$windows" && ctest --output-on-failure --no-tests=error --timeout 600)

echo "== Windows: program tests (tavro-meeting.exe under Wine)"
export TAVRO_TEST_PROGRAM=$exe TAVRO_TEST_LAUNCHER=/usr/lib/wine/wine64 TAVRO_TEST_PLATFORM=windows-x86_64
# The operating system's own texts (such as a failed folder's) differ on Windows; signals other
# than Ctrl+C and the Linux file modes and limits have no Windows counterpart.
run() {
  local binary=$1 filter=$2
  echo "-- $(basename "$binary") $filter"
  "$binary" --gtest_filter="$filter" --gtest_brief=1
}
run "$linux/tests/app/test_app" \
  'Program.*:PracticeSeed.*:OfficeDay.*:StateBuild.*-Program.DataFolderThatCannotBeCreated'
run "$linux/tests/http/test_http" \
  'ProgramServe.*-ProgramServe.FirstStartIsPrivateHintedAndUnlimitedByTheSoftFileLimit'
run "$linux/tests/backup/test_backup" 'OneProgram.*'
echo "== Windows: all tests passed"
