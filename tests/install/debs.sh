#!/usr/bin/env bash
# The Debian packages that cpack made, checked as a Debian maintainer and their users would.
#   debs.sh check DIR SRC     each package's fields and files, then all unpacked into a throw-away
#                             root and the tool and the modules run from there
#   debs.sh lintian DIR       lintian on each package: no error, no warning (overrides have reasons)
#   debs.sh apt DIR SRC       as root: installed with apt-get in order and used alone, each with
#                             only what it depends on; then removed and purged, nothing left behind
# Exits 0 when it worked, 77 (skipped) with the reason when a tool it needs is missing.
set -euo pipefail
what=$1 dir=$(realpath "$2")
skip() { echo "skipped: $*"; exit 77; }
need() { command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed"; }
fail() { echo "$*" >&2; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=usr/lib/$multiarch
packages=(libboxkit0 libboxkit-dev lua-boxkit python3-boxkit boxkit)
deb() { ls "$dir"/"$1"_*.deb 2>/dev/null | head -n 1; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
files() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | sed 's|^\./|/|'; }
# A file of the package matching an extended regular expression, or a failure naming it.
has() { grep -q -E "$2" <<<"$(files "$1")" || fail "$1 lacks $2"; }
lacks() { ! grep -q -E "$2" <<<"$(files "$1")" || fail "$1 holds $2: $(files "$1" | grep -E "$2" | head -n 3)"; }

case $what in
  check)
    src=$(realpath "$3")
    need dpkg-deb
    for p in "${packages[@]}"; do
      [ -n "$(deb "$p")" ] || fail "no package $p in $dir"
      has "$p" "^/usr/share/doc/$p/copyright$"
      has "$p" "^/usr/share/doc/$p/changelog.gz$"
      grep -q -v -e localhost -e '^$' <<<"$(field "$p" Maintainer)" || fail "$p: maintainer $(field "$p" Maintainer)"
    done
    version=$(sed -n 's/^#define BOXKIT_VERSION "\(.*\)"$/\1/p' "$src/capi/boxkit.h")
    [ "$(field libboxkit0 Version)" = "$version" ] || fail "libboxkit0 is $(field libboxkit0 Version), not $version"
    # libboxkit0: the shared library and its soname link, nothing for development.
    has libboxkit0 "^/$libdir/libboxkit\.so\.0$"
    lacks libboxkit0 '\.a$|\.h$|/libboxkit\.so$|pkgconfig|cmake'
    [ "$(field libboxkit0 Section)" = libs ] || fail "libboxkit0 is in section $(field libboxkit0 Section)"
    dpkg-deb --ctrl-tarfile "$(deb libboxkit0)" | tar -t | grep -x ./symbols >/dev/null || fail "libboxkit0 has no symbols file"
    ! grep -q ldconfig <<<"$(dpkg-deb -I "$(deb libboxkit0)" postinst 2>/dev/null)" || fail "libboxkit0 calls ldconfig itself"
    # libboxkit-dev: headers, static libraries, the development link, CMake and pkg-config files.
    has libboxkit-dev '^/usr/include/boxkit\.h$'
    has libboxkit-dev '^/usr/include/boxkit/pc/simpc\.hpp$'
    has libboxkit-dev "^/$libdir/libboxkit\.so$"
    has libboxkit-dev "^/$libdir/libboxkit\.a$"
    has libboxkit-dev "^/$libdir/libboxkit_core\.a$"
    has libboxkit-dev "^/$libdir/pkgconfig/boxkit-c\.pc$"
    has libboxkit-dev "^/$libdir/cmake/boxkit/boxkitConfig\.cmake$"
    for dep in "libboxkit0 (= $version)" libdeflate-dev zlib1g-dev nlohmann-json3-dev; do
      grep -q -F "$dep" <<<"$(field libboxkit-dev Depends)" || fail "libboxkit-dev does not depend on $dep"
    done
    # lua-boxkit and python3-boxkit.
    has lua-boxkit "^/$libdir/lua/5\.4/boxkit\.so$"
    grep -q lua5.4-boxkit <<<"$(field lua-boxkit Provides)" || fail "lua-boxkit does not provide lua5.4-boxkit"
    has python3-boxkit '^/usr/lib/python3/dist-packages/boxkit'
    # With its compiled calls the package is for this architecture and one python3; without, for all.
    if grep -q '_fast\.cpython' <<<"$(dpkg-deb -c "$(deb python3-boxkit)")"; then
      [ "$(field python3-boxkit Architecture)" = "$(dpkg --print-architecture)" ] ||
        fail "python3-boxkit carries compiled calls but is not Architecture: $(dpkg --print-architecture)"
      grep -q 'python3 (<<' <<<"$(field python3-boxkit Depends)" || fail "python3-boxkit does not name its python3"
    else
      [ "$(field python3-boxkit Architecture)" = all ] || fail "python3-boxkit is not Architecture: all"
    fi
    grep -q libboxkit0 <<<"$(field python3-boxkit Depends)" || fail "python3-boxkit does not depend on libboxkit0"
    # boxkit: the tool, its compressed manual page, the documents and BOXKIT.COM; no library.
    has boxkit '^/usr/bin/boxkit$'
    has boxkit '^/usr/share/man/man1/boxkit\.1\.gz$'
    has boxkit '^/usr/share/doc/boxkit/README\.md$'
    # BOXKIT.COM is built where g++ can target real mode (g++-multilib).
    if dpkg -s g++-multilib >/dev/null 2>&1; then
      has boxkit '^/usr/share/boxkit/BOXKIT\.COM$'
    fi
    lacks boxkit '\.a$|\.h$|\.hpp$|\.so'
    grep -q -v -e 'libboxkit-dev' <<<"$(field boxkit Depends)" || fail "boxkit depends on libboxkit-dev"
    # The libraries loaded at run time, which dpkg-shlibdeps cannot see, are recommended.
    for lib in libcups2 libx11-6 libedit2; do
      grep -q "$lib" <<<"$(field boxkit Recommends)" || fail "boxkit does not recommend $lib"
    done
    # Stripped, and hardened: stack protector, fortified functions, full RELRO and bind now.
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    for p in "${packages[@]}"; do dpkg -x "$(deb "$p")" "$root"; done
    for elf in "$root/usr/bin/boxkit" "$root/$libdir/libboxkit.so.0" "$root/$libdir/lua/5.4/boxkit.so"; do
      [ -e "$elf" ] || continue
      ! grep -q -e '\.debug_' -e '\.symtab' <<<"$(readelf -S "$elf")" || fail "$elf is not stripped"
      grep -q -E 'BIND_NOW|FLAGS.*NOW' <<<"$(readelf -d "$elf")" || fail "$elf is not linked with -z now"
      grep -q GNU_RELRO <<<"$(readelf -l "$elf")" || fail "$elf has no RELRO"
      grep -q __stack_chk_fail <<<"$(nm -D "$elf")" || fail "$elf has no stack protector"
    done
    grep -q '__[a-z]*_chk@' <<<"$(nm -D "$root/usr/bin/boxkit")" || fail "the tool has no fortified calls"
    # The symbols file says what dpkg-gensymbols finds in the packaged library, no more, no less.
    if command -v dpkg-gensymbols >/dev/null; then
      mkdir -p "$root/gensymbols/debian"
      dpkg-deb --ctrl-tarfile "$(deb libboxkit0)" | tar -x -O ./symbols >"$root/gensymbols/symbols"
      printf 'Source: boxkit\n\nPackage: libboxkit0\nArchitecture: any\n' >"$root/gensymbols/debian/control"
      (cd "$root/gensymbols" && dpkg-gensymbols -v"$version" -plibboxkit0 -e"$root/$libdir/libboxkit.so.0" \
        -I"$root/gensymbols/symbols" -O"$root/gensymbols/found" -c4 >"$root/gensymbols/log" 2>&1) ||
        { cat "$root/gensymbols/log" >&2; fail "the symbols file differs from the library's symbols"; }
    fi
    echo "the $(ls "$dir"/*.deb | wc -l) packages hold what they should, stripped and hardened"
    # Unpacked together, the tool and the modules run.
    LD_LIBRARY_PATH="$root/$libdir" "$root/usr/bin/boxkit" run "$src/examples/hello.bk" | grep "Hello, world" >/dev/null
    if command -v lua5.4 >/dev/null; then
      LUA_CPATH="$root/$libdir/lua/5.4/?.so" lua5.4 -e '
        local boxkit = require "boxkit"
        local pc = boxkit.new()
        assert(pc:PRNT(0, 0, "packaged", 0x1F) == 3)'
    fi
    PYTHONPATH="$root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$root/$libdir" \
      PYTHONDONTWRITEBYTECODE=1 python3 "$src/examples/embed/menu.py" >/dev/null
    echo "the unpacked tool, Lua module and Python module ran"
    ;;
  lintian)
    need lintian
    status=0
    for p in "${packages[@]}"; do
      # Errors and warnings fail; info and pedantic tags are shown.
      out=$(lintian --fail-on error,warning --display-info "$(deb "$p")" 2>&1) || status=1
      [ -z "$out" ] || echo "$out"
    done
    [ "$status" = 0 ] || fail "lintian found errors or warnings"
    echo "lintian: no errors or warnings in ${#packages[@]} packages"
    ;;
  apt)
    src=$(realpath "$3")
    need apt-get
    [ "$(id -u)" = 0 ] || skip "installing packages needs root"
    for p in "${packages[@]}"; do
      ! dpkg -s "$p" >/dev/null 2>&1 || fail "$p is installed already"
    done
    work=$(mktemp -d)
    # A failure leaves no package of ours installed.
    trap 'dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    for p in "${packages[@]}"; do dpkg-deb -c "$(deb "$p")" | awk '{print $6}' | sed 's|^\./|/|'; done |
      grep -v '/$' | sort -u >"$work/files"
    install() { apt-get install -y -q "$@" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }; }
    remove() { apt-get purge -y -q "$@" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }; }
    # The tool with the library alone: no development package comes with it.
    install "$(deb libboxkit0)" "$(deb boxkit)"
    ! dpkg -s libboxkit-dev >/dev/null 2>&1 || fail "installing boxkit brought libboxkit-dev"
    (cd "$work" && boxkit run "$src/examples/hello.bk" | grep "Hello, world" >/dev/null)
    [ -e /usr/share/man/man1/boxkit.1.gz ] || fail "no manual page"
    echo "boxkit ran with libboxkit0 alone"
    remove boxkit
    # The Lua module, by Debian's lua5.4 without LUA_CPATH.
    install "$(deb lua-boxkit)"
    env -u LUA_CPATH -u LUA_CPATH_5_4 lua5.4 -e '
      local boxkit = require "boxkit"
      local pc = boxkit.new()
      assert(pc:PRNT(0, 0, "installed", 0x1F) == 3)'
    env -u LUA_CPATH -u LUA_CPATH_5_4 lua5.4 "$src/examples/embed/menu.lua" | grep Customers >/dev/null
    echo "lua5.4 required the installed module and ran the Lua example"
    remove lua-boxkit
    # The Python package, by Debian's python3 without PYTHONPATH, as root (so byte code is written).
    install "$(deb python3-boxkit)"
    (cd "$work" && env -u PYTHONPATH -u BOXKIT_LIBRARY -u LD_LIBRARY_PATH /usr/bin/python3 -c 'import boxkit' &&
      env -u PYTHONPATH -u BOXKIT_LIBRARY -u LD_LIBRARY_PATH /usr/bin/python3 "$src/examples/embed/menu.py" >/dev/null)
    echo "/usr/bin/python3 imported the installed package and ran the Python example"
    remove python3-boxkit
    # The development package: C and C++ consumers through pkg-config and find_package.
    install "$(deb libboxkit-dev)"
    for how in pkg-config find-package; do
      "$src/tests/install/consumer.sh" "$how" /usr g++ gcc "$src" "$work/$how"
    done
    echo "C and C++ consumers built against the installed development package"
    remove libboxkit-dev libboxkit0
    # Nothing is left: no file of any package, no byte code, no folder of ours.
    left=$(while read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done <"$work/files" || true)
    [ -z "$left" ] || fail "files left after purging: $left"
    for d in /usr/lib/python3/dist-packages/boxkit /usr/include/boxkit /usr/share/boxkit /usr/share/doc/boxkit \
             "/$libdir/cmake/boxkit"; do
      [ ! -e "$d" ] || fail "$d is left after purging"
    done
    for p in "${packages[@]}"; do
      ! dpkg -s "$p" >/dev/null 2>&1 || fail "$p is still known to dpkg"
    done
    echo "installed, used alone, removed and purged: nothing left"
    ;;
  *)
    echo "unknown command $what" >&2
    exit 2
    ;;
esac
