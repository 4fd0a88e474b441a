#!/usr/bin/env bash
# The installed tree as its users meet it. Each command prints what it does and exits 0 when it
# worked, 77 (skipped) with the reason when a tool it needs is missing.
#   consumer.sh install BUILD PREFIX                  cmake --install into a fresh PREFIX
#   consumer.sh find-package PREFIX CXX CC SRC WORK    a CMake project through find_package
#   consumer.sh pkg-config PREFIX CXX CC SRC WORK      the README's example through pkg-config
#   consumer.sh headers PREFIX CXX WORK                each installed C++ header compiles alone
#   consumer.sh lua PREFIX SRC                         the tool and the Lua example from PREFIX
#   consumer.sh python PREFIX SRC                      the Python example from PREFIX
#   consumer.sh deb BUILD SRC WORK                     cpack -G DEB from a build for /usr, and the
#                                                      packages checked by tests/install/debs.sh
set -euo pipefail
what=$1
shift
skip() { echo "skipped: $*"; exit 77; }
need() { command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed"; }
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
# Where the Lua module goes: the multiarch folder below /usr, lib/lua/5.4 below other prefixes.
lua_dir() {
  case $1 in
    */usr) echo "$1/lib/${multiarch:+$multiarch/}lua/5.4" ;;
    *) echo "$1/lib/lua/5.4" ;;
  esac
}
# The folder holding the Python package (boxkit/) or module (boxkit.py) below a prefix.
python_dir() {
  local found
  found=$(find "$1/lib" \( -path '*-packages/boxkit/__init__.py' -o -path '*-packages/boxkit.py' \) 2>/dev/null | head -n 1)
  [ -n "$found" ] || return 1
  case $found in
    */boxkit/__init__.py) dirname "$(dirname "$found")" ;;
    *) dirname "$found" ;;
  esac
}

# The README's C++ example as a program: its includes, its statements in main, then checks
# that it got the video mode and wrote "Hello" at row 2, column 10.
readme_program() {
  local src=$1 out=$2
  local code
  code=$(awk '/^```cpp/ {inside = 1; next} inside && /^```/ {exit} inside' "$src/README.md")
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
      "$work/version_c_static"
      # COMPONENTS c with the C++ interface's packages made unfindable.
      cmake --no-warn-unused-cli -S "$src/tests/install/consumer_c" -B "$work/c-only" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON >/dev/null
      cmake --build "$work/c-only" >/dev/null
      "$work/c-only/version_c"
      echo "find_package(boxkit COMPONENTS c) needed no other package and refused 0.1"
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
    # The language standard is the consumer's choice, C++20 or later: boxkit.pc sets none.
    ! pkg-config --cflags boxkit | grep -q -e '-std=' || { echo "boxkit.pc sets a language standard" >&2; exit 1; }
    "$cxx" -std=c++20 -o "$work/readme" "$work/readme.cpp" $(pkg-config --cflags --libs boxkit)
    "$work/readme"
    # shellcheck disable=SC2046
    "$cxx" -std=c++2b -o "$work/readme23" "$work/readme.cpp" $(pkg-config --cflags --libs boxkit)
    "$work/readme23"
    # --static: the same, linked whole; the standard library's warnings about dlopen and the
    # user database in a static program are expected.
    # shellcheck disable=SC2046
    "$cxx" -std=c++20 -static -o "$work/readme_static" "$work/readme.cpp" $(pkg-config --static --cflags --libs boxkit) 2>"$work/static.log" ||
      { cat "$work/static.log" >&2; exit 1; }
    "$work/readme_static"
    echo "the README's example ran, linked through boxkit.pc and through boxkit.pc --static"
    if [ -e "$prefix/include/boxkit.h" ]; then
      need "$cc"
      # shellcheck disable=SC2046
      "$cc" -std=c99 -o "$work/version_c" "$src/tests/install/consumer/version.c" $(pkg-config --cflags --libs boxkit-c)
      LD_LIBRARY_PATH="$prefix/lib:$prefix/lib/$multiarch" "$work/version_c"
      # shellcheck disable=SC2046
      "$cc" -std=c99 -static -o "$work/version_c_static" "$src/tests/install/consumer/version.c" \
        $(pkg-config --static --cflags --libs boxkit-c) 2>"$work/static.log" || { cat "$work/static.log" >&2; exit 1; }
      if objdump -p "$work/version_c_static" | grep 'NEEDED.*libboxkit' >/dev/null; then
        echo "the static C program needs libboxkit.so" >&2; exit 1
      fi
      "$work/version_c_static"
      echo "the C program ran, linked through boxkit-c.pc and through boxkit-c.pc --static"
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
    "$prefix/bin/boxkit" run "$src/examples/hello.bk" | grep "Hello, world" >/dev/null
    echo "the installed tool ran"
    out=$(LUA_CPATH="$(lua_dir "$prefix")/?.so" lua5.4 "$src/examples/embed/menu.lua")
    grep -q "Customers" <<<"$out" || { echo "the Lua example showed no menu:" >&2; echo "$out" >&2; exit 1; }
    echo "the Lua example ran against the installed module"
    ;;
  python)
    prefix=$1 src=$2
    need python3
    [ -e "$src/examples/embed/menu.py" ] || skip "no Python example in examples/embed"
    dir=$(python_dir "$prefix") || { echo "no Python module installed below $prefix" >&2; exit 1; }
    [ -e "$dir/boxkit/_libpath.py" ] || { echo "no _libpath.py in the installed package" >&2; exit 1; }
    # The package finds its own library through _libpath.py, with no library path set.
    env -u LD_LIBRARY_PATH -u BOXKIT_LIBRARY PYTHONPATH="$dir" python3 "$src/examples/embed/menu.py" >/dev/null
    echo "the Python example ran against the installed module in $dir"
    ;;
  deb)
    build=$1 src=$2 work=$3
    need cpack
    need dpkg-deb
    need dpkg-shlibdeps
    grep -q '^CMAKE_INSTALL_PREFIX:PATH=/usr$' "$build/CMakeCache.txt" ||
      skip "the packages come from a build configured for /usr (scripts/build-deb)"
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >cpack.log 2>&1) ||
      { cat "$work/cpack.log" >&2; exit 1; }
    "$src/tests/install/debs.sh" check "$work" "$src"
    ;;
  *)
    echo "unknown command $what" >&2
    exit 2
    ;;
esac
