#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configure and build with Ninja. The options are applied on
# every call, so a folder configured otherwise before (say, tests off) takes them.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
# Let ccache share results between checkouts in different folders (CI clones afresh).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
# A failed build fails the script (the filter of progress lines never does).
cmake --build "$dir" -- -j"${JOBS:-$(nproc)}" | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; }
