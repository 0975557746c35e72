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
# Wine's own commands run without TMPDIR, as the program does when the tests start it: they hand
# it Wine's variables, HOME, USER and the locale, nothing else. Debian's Wine makes the server's
# socket folder under TMPDIR (a wine-XXXXXX folder whose name it records in the prefix's file
# "wineserver"), and each Wine process looks for it under its own TMPDIR. A server started under
# another TMPDIR than /tmp is not found by the program, which then starts a second server on the
# same prefix. That one reads the registry from the prefix's files, which the first server writes
# only every 30 s and when it ends: right after wineboot it finds none, so no CryptoAPI provider is
# registered, OpenSSL (which seeds its generator from one) has no randomness, and every TLS
# context fails. The prefix, with the Windows programs' own temporary files, stays under TMPDIR;
# Wine takes their TMP and TEMP from the prefix's registry, never from this environment.
wine_side() { env -u TMPDIR "$@"; }
cleanup() {
  wine_side wineserver -k 2>/dev/null || true
  # The server leaves its socket folder behind.
  local server_dir
  server_dir=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || true
  case $server_dir in wine-??????) rm -rf "/tmp/$server_dir" ;; esac
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
start=$(date +%s)
# One server for the whole run, so that each start of the program is quick. It is started first:
# a server that wineboot left running refuses the option.
wine_side wineserver -p
wine_side wine64 wineboot -i >/dev/null 2>&1
echo "   Wine prefix ready: $(($(date +%s) - start)) s"

# Every part runs; the failures are listed at the end.
failed=()
echo "== Windows: platform tests (under Wine)"
(cd "$windows" && wine_side ctest --output-on-failure --no-tests=error --timeout 600) ||
  failed+=("platform tests")

echo "== Windows: program tests (tavro-meeting.exe under Wine)"
export TAVRO_TEST_PROGRAM=$exe TAVRO_TEST_LAUNCHER=/usr/lib/wine/wine64 TAVRO_TEST_PLATFORM=windows-x86_64
# The operating system's own texts (such as a failed folder's) differ on Windows; signals other
# than Ctrl+C and the Linux file modes and limits have no Windows counterpart. Beside start-up,
# set-up, sign-in, bookings, backups and the stop, the tests that reach the stand-ins for Zoom,
# mail, the sign-in providers and calendars run the Windows program's HTTPS and SMTP client, and
# one runs its PostgreSQL connect past a silent first host of the URL.
run() {
  local binary=$1 filter=$2 t
  t=$(date +%s)
  echo "-- $(basename "$binary") $filter"
  "$binary" --gtest_filter="$filter" --gtest_brief=1 || failed+=("$(basename "$binary") $filter")
  echo "   $(($(date +%s) - t)) s"
}
run "$linux/tests/app/test_app" \
  'Program.*:Program/SecondHost.*:PracticeSeed.*:OfficeDay.*:StateBuild.*:ConnectionsAtStart.*-Program.DataFolderThatCannotBeCreated'
run "$linux/tests/http/test_http" \
  'ProgramServe.*-ProgramServe.FirstStartIsPrivateHintedAndUnlimitedByTheSoftFileLimit'
run "$linux/tests/backup/test_backup" 'OneProgram.*'
run "$linux/tests/zoom/test_zoom" 'ZoomRoad.*'
run "$linux/tests/notify/test_notify" 'MailProgram.*'
run "$linux/tests/sso/test_sso" 'SsoProgram.*'
run "$linux/tests/calsync/test_calsync" 'CalendarProgram.*'
run "$linux/tests/webhooks/test_webhooks" 'WebhookProgram.*'
run "$linux/tests/portal/test_portal" 'PortalProgram.*'
echo "   program tests: $(($(date +%s) - start)) s with the prefix"
if [ ${#failed[@]} -gt 0 ]; then
  printf '== Windows: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "== Windows: all tests passed"
