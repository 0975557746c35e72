#!/usr/bin/env bash
# windows.sh [BUILD_DIR]: builds the Windows program, BUILD_DIR/src/app/tavro-meeting.exe (default
# folder build-win), and the platform layer's tests, cross-compiled with Debian's MinGW-w64.
#
# Every library comes from its Debian source package (apt-get source), built static with the same
# cross compiler into a cache outside the checkout, one folder per set of source versions:
#   ${XDG_CACHE_HOME:-~/.cache}/tavro-meeting/mingw/<key>
# so a second build reuses it. Only the static libraries the program links are built: no tools,
# documentation or tests of the libraries. Each step prints its time.
#
# windows.sh --install: only what the build needs installed (with sudo, so in the foreground).
# windows.sh --libraries: only the library cache (the test command has it built at low priority
# while the Linux build and tests run).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
only=""
case "${1:-}" in
  --install | --libraries)
    only=${1#--}
    shift
    ;;
esac
out=$(realpath -m "${1:-build-win}")
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
export CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib
export RC=$triple-windres WINDRES=$triple-windres

step_prefix="windows: "
source scripts/step-times.sh

# ---- install -------------------------------------------------------------------------------------
step "install"
packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev tcl perl cmake ninja-build
  nlohmann-json3-dev libboost1.81-dev googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
# Source packages need deb-src entries: the same addresses as the machine's own deb entries.
src_list=/etc/apt/sources.list.d/tavro-meeting-src.sources
if [ ! -f "$src_list" ]; then
  entries=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # deb822 stanzas whose Types name "deb", with Types set to deb-src.
      awk 'BEGIN { RS = ""; ORS = "\n\n" } {
        n = split($0, L, "\n"); deb = 0
        for (i = 1; i <= n; i++)
          if (L[i] ~ /^Types:/ && (" " substr(L[i], 7) " ") ~ /[ \t]deb[ \t]/) deb = 1
        if (!deb) next
        s = ""
        for (i = 1; i <= n; i++) { l = L[i]; if (l ~ /^Types:/) l = "Types: deb-src"; s = s l "\n" }
        printf "%s\n", s
      }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      # One-line entries: "deb [options] URI suite components" becomes the same with deb-src.
      sed -n 's/^[[:space:]]*deb[[:space:]]\+\(.*\)$/Types: deb-src\nX-Line: \1\n/p' "$f" |
        awk 'BEGIN { RS = ""; ORS = "\n\n" } {
          split($0, L, "\n"); line = substr(L[2], 9); opts = ""
          if (line ~ /^\[/) { opts = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1) }
          n = split(line, w, /[ \t]+/); k = 0
          for (i = 1; i <= n; i++) if (w[i] != "") v[++k] = w[i]
          comps = ""; for (i = 3; i <= k; i++) comps = comps (i > 3 ? " " : "") v[i]
          s = "Types: deb-src\nURIs: " v[1] "\nSuites: " v[2] "\n"
          if (comps != "") s = s "Components: " comps "\n"
          m = split(opts, o, /[ \t]+/)
          for (i = 1; i <= m; i++) if (o[i] ~ /^signed-by=/) s = s "Signed-By: " substr(o[i], 11) "\n"
          printf "%s\n", s
        }'
    done
  )
  if [ -z "$entries" ]; then
    echo "windows.sh: no deb entry found in the apt sources to derive deb-src from" >&2
    exit 1
  fi
  printf '%s\n' "$entries" | $SUDO tee "$src_list" >/dev/null
  missing+=(--update-needed)
fi
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  pkgs=()
  for p in "${missing[@]}"; do [ "$p" = --update-needed ] || pkgs+=("$p"); done
  if [ ${#pkgs[@]} -gt 0 ]; then
    echo "Memasang paket: ${pkgs[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${pkgs[@]}" >/dev/null
  fi
fi
step_done install
[ "$only" != install ] || exit 0

# ---- source versions and the cache key -----------------------------------------------------------
step "sources"
# The source packages, newest listed version first.
sources=(openssl curl sqlite3 postgresql-15 argon2 cryptsetup yaml-cpp fmtlib spdlog libzstd icu)
versions_of() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
    sort -r -t'|' -k1,1 --version-sort
}
declare -A listed
# The key covers the recipe revision (raise it whenever a library's build below changes), the
# toolchain file, the listed source versions and the compiler.
recipe=4
key_text="recipe $recipe"$'\n'$(cat cmake/mingw-w64.cmake)
for s in "${sources[@]}"; do
  listed[$s]=$(versions_of "$s")
  if [ -z "${listed[$s]}" ]; then
    echo "windows.sh: apt lists no source package $s" >&2
    exit 1
  fi
  key_text+=$'\n'"$s ${listed[$s]//$'\n'/ }"
done
key_text+=$'\n'"googletest $(dpkg-query -W -f='${Version}' googletest)"
key_text+=$'\n'"zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
key_text+=$'\n'"compiler $($CXX --version | head -1)"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/tavro-meeting/mingw
prefix=$cache_root/$key
echo "   library cache: $prefix"
mkdir -p "$cache_root"
# Checkouts share the cache: one of them builds a set of versions while the others wait for it.
exec 9>"$cache_root/.lock-$key"
flock 9
step_done sources

# ---- libraries -----------------------------------------------------------------------------------
if [ ! -f "$prefix/.complete" ]; then
  # An interrupted build resumes: every library that was finished is kept.
  work=$cache_root/work-$key
  mkdir -p "$work/src" "$prefix/include" "$prefix/lib" "$prefix/versions"

  # fetch NAME: unpacks the newest version of the source package that the archive serves (an
  # index may list a version whose files are gone) and prints its folder.
  fetch() {
    local s=$1 v
    if [ -f "$prefix/versions/$s" ] && [ -d "$work/src/$s" ]; then
      find "$work/src/$s" -mindepth 1 -maxdepth 1 -type d | head -1
      return 0
    fi
    for v in ${listed[$s]}; do
      rm -rf "$work/src/$s"; mkdir -p "$work/src/$s"
      if (cd "$work/src/$s" && apt-get source -qq -o APT::Sandbox::User=root "$s=$v" \
            >/dev/null 2>&1); then
        echo "$v" > "$prefix/versions/$s"
        find "$work/src/$s" -mindepth 1 -maxdepth 1 -type d | head -1
        return 0
      fi
    done
    rm -rf "$work/src/$s"
    return 1
  }
  # once NAME: runs build_NAME unless it finished before, and times it.
  once() {
    [ -f "$prefix/.built-$1" ] && return 0
    step "library: $1"
    "build_$1"
    touch "$prefix/.built-$1"
    step_done "$1"
  }
  # compile_static LIB FLAGS -- FILES: compiles each file with the cross compiler (C or C++ by its
  # extension), in parallel, into $prefix/lib/LIB.
  compile_static() {
    local lib=$1; shift
    local flags=()
    while [ "$1" != -- ]; do flags+=("$1"); shift; done; shift
    local objs=$work/obj/$lib
    rm -rf "$objs"; mkdir -p "$objs"
    printf '%s\n' "$@" | FLAGS="${flags[*]}" OBJS=$objs xargs -P "$jobs" -I{} sh -c '
      f={}; o=$OBJS/$(printf %s "$f" | tr / _).o
      case $f in *.c) exec $CC $FLAGS -c "$f" -o "$o" ;; *) exec $CXX $FLAGS -c "$f" -o "$o" ;; esac'
    rm -f "$prefix/lib/$lib"
    $AR rcs "$prefix/lib/$lib" "$objs"/*.o
  }
  # cmake_lib SOURCE_DIR [options]: a static build installed into the prefix.
  cmake_lib() {
    local d=$1; shift
    cmake -S "$d" -B "$d/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DTAVRO_MINGW_PREFIX="$prefix" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
      "$@" >/dev/null
    cmake --build "$d/_build" -j "$jobs" >/dev/null
    cmake --install "$d/_build" >/dev/null
  }

  step "library: fetch sources"
  declare -A dir
  for s in openssl curl sqlite3 postgresql-15 yaml-cpp fmtlib spdlog libzstd icu; do
    dir[$s]=$(fetch "$s") || { echo "windows.sh: source package $s could not be fetched" >&2; exit 1; }
  done
  # Argon2: its own source package, or else the copy of the same reference implementation that
  # cryptsetup's source carries (when the archive has lost argon2's original tarball).
  if d=$(fetch argon2); then
    argon2_dir=$d/src argon2_include=$d/include
  else
    d=$(fetch cryptsetup) || { echo "windows.sh: no source for Argon2" >&2; exit 1; }
    argon2_dir=$d/lib/crypto_backend/argon2 argon2_include=$d/lib/crypto_backend/argon2
  fi
  step_done "fetch sources"

  build_zstd() {
    local d=${dir[libzstd]}/lib
    compile_static libzstd.a -O2 -DZSTD_MULTITHREAD=0 -DZSTD_LEGACY_SUPPORT=0 -DZSTD_DISABLE_ASM \
      -I"$d" -I"$d/common" -- "$d"/common/*.c "$d"/decompress/*.c "$d"/compress/*.c
    cp "$d/zstd.h" "$d/zstd_errors.h" "$d/zdict.h" "$prefix/include/"
  }
  build_argon2() {
    compile_static libargon2.a -O2 -I"$argon2_include" -I"$argon2_dir" -- \
      "$argon2_dir"/{argon2,core,encoding,thread,ref}.c "$argon2_dir"/blake2/blake2b.c
    cp "$argon2_include/argon2.h" "$prefix/include/"
  }
  build_sqlite() {
    local d=${dir[sqlite3]}
    # The amalgamation is made by the source tree's own host tools (tclsh); it is the same C file
    # for every platform.
    mkdir -p "$d/_amalg"
    (cd "$d/_amalg" && CC=cc AR=ar RANLIB=ranlib ../configure --disable-tcl >/dev/null &&
       make sqlite3.c >/dev/null 2>&1)
    # Debian's own feature flags for the library, less loadable extensions.
    compile_static libsqlite3.a -O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE \
      -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS \
      -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY \
      -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW \
      -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_JSON1 \
      -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 \
      -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION \
      -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_OMIT_LOAD_EXTENSION \
      -- "$d/_amalg/sqlite3.c"
    cp "$d/_amalg/sqlite3.h" "$d/_amalg/sqlite3ext.h" "$prefix/include/"
  }
  build_icu() {
    # Case mapping and character properties are compiled into the common library; no locale data
    # is needed for them, so the stub stands in for the data library.
    local d=${dir[icu]}/source
    # Only the files whose functions the program links (case mapping and normalization, character
    # properties, and what they use), a third of the common library: a new use of ICU that the
    # link then misses adds its file here.
    local files=(appendable bmpset bytesinkutil bytestream bytestrie charstr cmemory cstring edits
      emojiprops loadednormalizer2impl localebuilder locid loclikely locmap normalizer2
      normalizer2impl patternprops propname putil resource stringpiece uarrsort ubidi_props ucase
      uchar ucharstrie ucharstrieiterator ucln_cmn ucmndata ucol_swp ucptrie udata udatamem
      udataswp uenum uhash uinvchar uloc uloc_keytype uloc_tag umapfile umath umutablecptrie
      umutex unifilt unifunct uniset unisetspan unistr unistr_case unistr_case_locale uobject
      uprops uresbund uresdata uscript_props ustrcase ustrcase_locale ustrenum ustring ustrtrns
      utf_impl util utrace utrie2 utrie_swap uvector uvectr32 wintz)
    compile_static libicuuc.a -O2 -std=c++17 -DU_COMMON_IMPLEMENTATION -DU_STATIC_IMPLEMENTATION \
      -DU_ATTRIBUTE_DEPRECATED= -I"$d/common" -- $(printf "$d/common/%s.cpp " "${files[@]}")
    compile_static libicudata.a -O2 -DU_STATIC_IMPLEMENTATION -DU_COMMON_IMPLEMENTATION \
      -I"$d/common" -- "$d/stubdata/stubdata.cpp"
    mkdir -p "$prefix/include/unicode"
    cp "$d"/common/unicode/*.h "$prefix/include/unicode/"
  }
  build_openssl() {
    # The configuration folder the library reads at run time must be one that only
    # administrators can write on Windows, never a path of this build machine.
    # Ciphers and protocols that neither the program nor curl or libpq use are left out.
    (cd "${dir[openssl]}" && ./Configure mingw64 no-shared no-tests no-module no-legacy \
       no-engine no-aria no-bf no-camellia no-cast no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-seed \
       no-sm2 no-sm3 no-sm4 no-whirlpool no-gost no-srp no-ssl3 no-dtls no-comp \
       --prefix="$prefix" --libdir=lib \
       --openssldir="C:/Program Files/Common Files/SSL" >/dev/null &&
       make -j"$jobs" build_libs >/dev/null 2>&1 && make install_dev >/dev/null 2>&1)
  }
  build_curl() {
    # curl's own makefile for GCC on Windows (lib/config-win32.h): no configure run needed.
    # Only the protocols the program speaks (HTTP and SMTP, with TLS) are built.
    local d=${dir[curl]}
    local off=""
    for p in LDAP LDAPS RTSP DICT TELNET TFTP POP3 IMAP GOPHER MQTT FTP FILE SMB NTLM; do
      off+=" -DCURL_DISABLE_$p"
    done
    # Given in the environment, so that the makefile's own flags are added to them.
    CPPFLAGS="$off" make -C "$d/lib" -f Makefile.mk -j"$jobs" CROSSPREFIX= CC="$CC" AR="$AR" \
      CFG=-ssl-zlib-ipv6 OPENSSL_PATH="$prefix" ZLIB_PATH=/usr/$triple TRIPLET=$triple \
      $triple libcurl.a >/dev/null
    cp "$d/lib/libcurl.a" "$prefix/lib/"
    mkdir -p "$prefix/include/curl"
    cp "$d"/include/curl/*.h "$prefix/include/curl/"
  }
  build_libpq() {
    # The client library alone. On Windows its makefile links a DLL and names the DLL's import
    # library libpq.a, so the static library is made from the compiled objects here.
    local d=${dir[postgresql-15]}
    (cd "$d" && ./configure --host=$triple --prefix="$prefix" --without-readline --without-zlib \
       --without-icu --without-ldap --without-gssapi --with-ssl=openssl \
       CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
       LIBS="-lws2_32 -lcrypt32 -lbcrypt -ladvapi32 -luser32" >/dev/null)
    # Its objects and the two helper libraries' variants it links, not the other two variants of
    # each that its makefile's `all` would build too.
    local objects
    objects=$(make -s -C "$d/src/interfaces/libpq" -f Makefile \
      -f <(printf 'tavro-objects:\n\t@echo $(OBJS)\n') tavro-objects | tail -1)
    make -s -C "$d/src/backend" generated-headers >/dev/null
    make -s -j"$jobs" -C "$d/src/port" libpgport_shlib.a >/dev/null
    make -s -j"$jobs" -C "$d/src/common" libpgcommon_shlib.a >/dev/null
    make -s -j"$jobs" -C "$d/src/interfaces/libpq" $objects >/dev/null
    rm -f "$prefix/lib/libpq.a"
    $AR rcs "$prefix/lib/libpq.a" $(ls "$d"/src/interfaces/libpq/*.o | grep -v win32ver.o)
    # On Windows libpq carries its own small pthread stand-in (a mutex over a critical section),
    # under the same names as the winpthreads library that the C++ runtime's std::mutex uses.
    # Renamed inside libpq, each library keeps its own.
    local renames=()
    for f in self setspecific getspecific mutex_init mutex_lock mutex_unlock; do
      renames+=(--redefine-sym "pthread_$f=pq_pthread_$f")
    done
    $triple-objcopy "${renames[@]}" "$prefix/lib/libpq.a"
    cp "$d/src/common/libpgcommon_shlib.a" "$d/src/port/libpgport_shlib.a" "$prefix/lib/"
    cp "$d/src/interfaces/libpq/libpq-fe.h" "$d/src/include/postgres_ext.h" \
      "$d/src/include/pg_config_ext.h" "$prefix/include/"
  }
  build_fmt() { cmake_lib "${dir[fmtlib]}" -DFMT_DOC=OFF -DFMT_TEST=OFF; }
  build_spdlog() {
    cmake_lib "${dir[spdlog]}" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF \
      -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF
  }
  build_yaml_cpp() {
    cmake_lib "${dir[yaml-cpp]}" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
      -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF
  }
  build_googletest() {
    # The test library comes from Debian's googletest package, which ships its source.
    rm -rf "$work/src/googletest"
    cp -r /usr/src/googletest "$work/src/googletest"
    cmake_lib "$work/src/googletest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
    dpkg-query -W -f='${Version}\n' googletest > "$prefix/versions/googletest"
  }
  for lib in zstd argon2 sqlite icu openssl curl libpq fmt spdlog yaml_cpp googletest; do
    once "$lib"
  done

  # The header-only libraries come from the build machine's Debian headers, each folder alone so
  # that nothing else from /usr/include reaches the cross compiler.
  mkdir -p "$prefix/headers"
  ln -sfn /usr/include/boost "$prefix/headers/boost"
  ln -sfn /usr/include/nlohmann "$prefix/headers/nlohmann"
  rm -rf "$work"
  touch "$prefix/.complete"
fi
exec 9>&-
# Another checkout may still build with another set of versions: a set is removed once no build
# has used it for 30 days.
touch "$prefix/.used"
for other in "$cache_root"/*/.used; do
  [ -e "$other" ] && [ -n "$(find "$other" -mtime +30)" ] || continue
  set_dir=$(dirname "$other")
  rm -rf "$set_dir" "$cache_root/work-${set_dir##*/}" "$cache_root/.lock-${set_dir##*/}"
done
echo "   libraries: $(cd "$prefix/versions" && for f in *; do printf '%s %s; ' "$f" "$(cat "$f")"; done)"
[ "$only" != libraries ] || exit 0

# ---- the program ---------------------------------------------------------------------------------
step "program"
# The web UI packer runs on the build machine.
mkdir -p "$out/host"
# The program is built against a link in its build folder, so that its compile commands (and
# ccache's results, which hash the headers themselves) stay the same when the versions change.
ln -sfn "$prefix" "$out/libraries"
if [ ! -x "$out/host/embed_assets" ] || [ src/http/embed/embed_assets.cpp -nt "$out/host/embed_assets" ]; then
  c++ -O2 -std=c++23 src/http/embed/embed_assets.cpp -lz -lcrypto -o "$out/host/embed_assets"
fi
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DTAVRO_MINGW_PREFIX="$out/libraries" -DTAVRO_HOST_EMBED_ASSETS="$out/host/embed_assets" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTAVRO_PLATFORM=windows-x86_64 -DTAVRO_TESTS=ON -DTAVRO_SANITIZE=OFF -DTAVRO_FUZZ=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 >/dev/null
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# A failed build fails the script (the filter of progress lines never does).
cmake --build "$out" -- -j"$jobs" | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; }
echo "   $out/src/app/tavro-meeting.exe: $(stat -c %s "$out/src/app/tavro-meeting.exe") bytes"
step_done program
