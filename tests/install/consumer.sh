#!/usr/bin/env bash
# The installed tree as its users meet it. Each command prints what it does and exits 0 when it
# worked, 77 (skipped) with the reason when a tool it needs is missing.
#   consumer.sh install BUILD PREFIX                  cmake --install into a fresh PREFIX
#   consumer.sh find-package PREFIX CXX CC SRC WORK    a CMake project through find_package
#   consumer.sh pkg-config PREFIX CXX CC SRC WORK      the README's example through pkg-config
#   consumer.sh headers PREFIX CXX WORK                each installed C++ header compiles alone
#   consumer.sh lua PREFIX SRC                         the tool and the Lua example from PREFIX
#   consumer.sh python PREFIX SRC                      the Python example from PREFIX
#   consumer.sh deb BUILD SRC WORK                     cpack -G DEB, unpacked into a throw-away root,
#                                                      the tool and the modules run from there
set -euo pipefail
what=$1
shift
skip() { echo "skipped: $*"; exit 77; }
need() { command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed"; }
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
lua_dir() { echo "$1/lib/${multiarch:+$multiarch/}lua/5.4"; }

# The README's C++ example as a program: its includes, its statements in main, then checks
# that it got the video mode and wrote "Hello" at row 2, column 10.
readme_program() {
  local src=$1 out=$2
  local code
  code=$(awk '/^## Using the library/ {on = 1} on && /^```cpp/ {inside = 1; next} inside && /^```/ {exit} inside' "$src/README.md")
  [ -n "$code" ] || { echo "no C++ example in README.md" >&2; exit 1; }
  {
    grep '^#include' <<<"$code"
    echo '#include <cstdio>'
    echo 'int main() {'
    grep -v '^#include' <<<"$code"
    echo '    std::printf("mode %d, \"%c\" at 2,10\n", mode.asInt(), screen[2 * (80 * 2 + 10)]);'
    echo '    return mode.asInt() == 3 && screen[2 * (80 * 2 + 10)] == '"'H'"' ? 0 : 1;'
    echo '}'
  } >"$out"
}

# Runs a built C example: the live view on a script without pauses, any other as it is.
run_c_example() {
  local src=$1 program=$2
  case $(basename "$program") in
    example_live) "$program" "$src/examples/menu.bk" --fast </dev/null >/dev/null ;;
    *) "$program" >/dev/null ;;
  esac
  echo "the C example $(basename "$program" | sed 's/^example_//').c ran"
}

case $what in
  install)
    build=$1 prefix=$2
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    echo "installed into $prefix"
    ;;
  find-package)
    prefix=$1 cxx=$2 cc=$3 src=$4 work=$5
    need "$cxx"
    rm -rf "$work" && mkdir -p "$work"
    readme_program "$src" "$work/readme.cpp"
    examples_c=$(ls "$src"/examples/embed/*.c 2>/dev/null | tr '\n' ';' || true)
    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$src/tests/install/consumer" -B "$work" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DEXAMPLES_C="$examples_c" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$work" >/dev/null
    "$work/readme"
    "$work/everything"
    if [ -e "$prefix/include/boxkit.h" ]; then
      "$work/version_c"
      for example in "$work"/example_*; do
        [ -x "$example" ] || continue
        run_c_example "$src" "$example"
      done
    fi
    ;;
  pkg-config)
    prefix=$1 cxx=$2 cc=$3 src=$4 work=$5
    need "$cxx"
    need pkg-config
    rm -rf "$work" && mkdir -p "$work"
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/$multiarch/pkgconfig"
    # The prefix comes from where the file is, not from where it was built for.
    [ "$(pkg-config --variable=includedir boxkit)" -ef "$prefix/include" ] ||
      { echo "boxkit.pc does not name $prefix/include" >&2; exit 1; }
    readme_program "$src" "$work/readme.cpp"
    # shellcheck disable=SC2046
    "$cxx" -o "$work/readme" "$work/readme.cpp" $(pkg-config --cflags --libs boxkit)
    "$work/readme"
    if [ -e "$prefix/include/boxkit.h" ]; then
      need "$cc"
      # shellcheck disable=SC2046
      "$cc" -std=c99 -o "$work/version_c" "$src/tests/install/consumer/version.c" $(pkg-config --cflags --libs boxkit-c)
      LD_LIBRARY_PATH="$prefix/lib:$prefix/lib/$multiarch" "$work/version_c"
      for example in "$src"/examples/embed/*.c; do
        [ -e "$example" ] || continue
        name=$(basename "$example" .c)
        # shellcheck disable=SC2046
        "$cc" -std=c99 -o "$work/example_$name" "$example" $(pkg-config --cflags --libs boxkit-c)
        LD_LIBRARY_PATH="$prefix/lib:$prefix/lib/$multiarch" run_c_example "$src" "$work/example_$name"
      done
    fi
    ;;
  headers)
    prefix=$(realpath "$1") cxx=$2 work=$3
    need "$cxx"
    rm -rf "$work" && mkdir -p "$work"
    cd "$prefix/include/boxkit"
    find . -name '*.hpp' | sed 's|^\./|boxkit/|' | sort >"$work/headers"
    [ -s "$work/headers" ] || { echo "no headers installed" >&2; exit 1; }
    # Internal headers stay out, and no installed header needs nlohmann-json.
    for internal in boxkit/script/code.hpp boxkit/screen/paint.hpp; do
      ! grep -qx "$internal" "$work/headers" || { echo "internal header $internal installed" >&2; exit 1; }
    done
    ! grep -rl nlohmann . >&2 || { echo "installed headers above include nlohmann-json" >&2; exit 1; }
    # Four compilers at a time; each header's errors go to a file named after it.
    export cxx prefix work
    export png_flags=$(pkg-config --cflags-only-I libpng 2>/dev/null || true)
    if ! xargs -P 4 -I{} bash -c 'printf "#include <%s>\n" "$1" | "$cxx" -std=c++20 -fsyntax-only \
        -I"$prefix/include" $png_flags -x c++ - 2>"$work/$(tr / _ <<<"$1").err" ||
        { echo "$1 does not compile on its own:" >&2; head -n 5 "$work/$(tr / _ <<<"$1").err" >&2; exit 1; }' _ {} \
        <"$work/headers"; then
      exit 1
    fi
    echo "$(wc -l <"$work/headers") headers compile on their own"
    ;;
  lua)
    prefix=$1 src=$2
    need lua5.4
    [ -e "$(lua_dir "$prefix")/boxkit.so" ] || { echo "no Lua module in $(lua_dir "$prefix")" >&2; exit 1; }
    "$prefix/bin/boxkit" run "$src/examples/hello.bk" | grep -q "Hello, world"
    echo "the installed tool ran"
    out=$(LUA_CPATH="$(lua_dir "$prefix")/?.so" lua5.4 "$src/examples/embed/menu.lua")
    grep -q "Customers" <<<"$out" || { echo "the Lua example showed no menu:" >&2; echo "$out" >&2; exit 1; }
    echo "the Lua example ran against the installed module"
    ;;
  python)
    prefix=$1 src=$2
    need python3
    [ -e "$src/examples/embed/menu.py" ] || skip "no Python example in examples/embed"
    [ -e "$prefix/lib/python3/dist-packages/boxkit/__init__.py" ] || { echo "no Python module installed" >&2; exit 1; }
    PYTHONPATH="$prefix/lib/python3/dist-packages" LD_LIBRARY_PATH="$prefix/lib:$prefix/lib/$multiarch" \
      python3 "$src/examples/embed/menu.py" >/dev/null
    echo "the Python example ran against the installed module"
    ;;
  deb)
    build=$1 src=$2 work=$3
    need cpack
    need dpkg-deb
    need dpkg-shlibdeps
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >cpack.log 2>&1) ||
      { cat "$work/cpack.log" >&2; exit 1; }
    deb=$(ls "$work"/boxkit_*.deb)
    echo "made $(basename "$deb")"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for lib in libc6 libstdc++6 libx11-6 libpng16-16 libedit2; do
      grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib" >&2; exit 1; }
    done
    # The print system's library is loaded at run time, which dpkg-shlibdeps cannot see.
    dpkg-deb -f "$deb" Recommends | grep -q libcups2 || { echo "Recommends lacks libcups2" >&2; exit 1; }
    root="$work/root"
    dpkg -x "$deb" "$root"
    "$root/usr/bin/boxkit" run "$src/examples/hello.bk" | grep -q "Hello, world"
    echo "the packaged tool ran"
    if [ "${BOXKIT_EXPECT_LUA:-}" = 1 ] && [ ! -e "$(lua_dir "$root/usr")/boxkit.so" ]; then
      echo "the package lacks the Lua module" >&2
      exit 1
    fi
    if [ "${BOXKIT_EXPECT_LUA:-}" = 1 ] && command -v lua5.4 >/dev/null; then
      LUA_CPATH="$(lua_dir "$root/usr")/?.so" lua5.4 -e '
        local boxkit = require "boxkit"
        assert(boxkit.PRNT(0, 0, "packaged", 0x1F) == 3)
        assert(boxkit.default:screen():sub(1, 2) == "p\31")'
      echo "the packaged Lua module ran"
    fi
    if [ -e "$src/python/boxkit/__init__.py" ] && command -v python3 >/dev/null; then
      PYTHONPATH="$root/usr/lib/python3/dist-packages" BOXKIT_LIBRARY="$root/usr/lib/libboxkit.so.0" \
        python3 "$src/examples/embed/menu.py" >/dev/null
      echo "the packaged Python module ran"
    fi
    [ -e "$root/usr/lib/pkgconfig/boxkit.pc" ] && [ -e "$root/usr/share/man/man1/boxkit.1" ] &&
      [ -e "$root/usr/include/boxkit/pc/simpc.hpp" ] || { echo "the package lacks files" >&2; exit 1; }
    ;;
  *)
    echo "unknown command $what" >&2
    exit 2
    ;;
esac
