#!/usr/bin/env bash
# capture.sh SHA...: writes tests/store/earlier_releases/SHA-{sqlite,postgres}.sql for each
# release named, from that release's own build. Run from the checkout of the coming release
# after building it (scripts/build.sh build ...): its program opens and uses each store first.
#
# Each release is checked out in a throwaway worktree beside this checkout, its two connection
# classes patched to log every statement and its rows (instrument.py, sql_trace.hpp; never
# committed there), and its program built. drive.py then starts this program on a fresh store,
# uses it, starts the release on it with the log on, signs in, polls around a hand's change, lets
# its worker pass and stops it; fixture.py writes the fixture from the log. PostgreSQL runs in a
# cluster of pg_virtualenv's own (-t: a temporary one, whoever else runs pg_virtualenv meanwhile).
# Read the fixtures' answers before committing them: a value that differs between runs but is
# written exactly shows up as a failure of the test on the next run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
current="$repo/build/src/app/tavro-meeting"
[ -x "$current" ] || { echo "build this checkout first: $current" >&2; exit 1; }
logs=$(mktemp -d)
for sha in "$@"; do
  tree="$(dirname "$repo")/capture-$sha"
  [ -d "$tree" ] || git -C "$repo" worktree add --detach "$tree" "$sha"
  git -C "$tree" checkout -q -- src
  python3 "$here/instrument.py" "$tree"
  (cd "$tree" && cmake -S . -B build -G Ninja -DTAVRO_TESTS=OFF -DTAVRO_SANITIZE=OFF \
    -DTAVRO_FUZZ=OFF >/dev/null && cmake --build build --target tavro-meeting -- -j"${JOBS:-4}")
  release="$tree/build/src/app/tavro-meeting"
  python3 "$here/drive.py" sqlite "$current" "$release" "$logs/$sha-sqlite.jsonl"
  pg_virtualenv -t -o max_connections=200 bash "$repo/scripts/with-postgres.sh" \
    python3 "$here/drive.py" postgres "$current" "$release" "$logs/$sha-postgres.jsonl"
  for engine in sqlite postgres; do
    python3 "$here/fixture.py" "$engine" "$sha" "$logs/$sha-$engine.jsonl" \
      "$repo/tests/store/earlier_releases/$sha-$engine.sql"
  done
  git -C "$repo" worktree remove --force "$tree"
done
echo "statement logs kept in $logs"
