#!/usr/bin/env bash
# The package as a user gets it: `npm pack` of the package folder, the tarball installed offline
# into a throw-away project, and the embedding example run there under node.
# Usage: pack-test.sh PACKAGE_DIR SOURCE_DIR
set -euo pipefail
package=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
tarball=$(npm pack --silent --pack-destination "$work" "$package" | tail -n 1)
# The package carries the project's licence, and says which it is.
tar -xzf "$work/$tarball" -C "$work" package/LICENSE package/package.json
cmp -s "$work/package/LICENSE" "$source/LICENSE" || { echo "the package's LICENSE is not the project's" >&2; exit 1; }
grep -q '"license": "MIT"' "$work/package/package.json" || { echo "package.json names no licence" >&2; exit 1; }
mkdir project && cd project
printf '{"name": "boxkit-consumer", "version": "1.0.0", "private": true, "type": "module"}\n' >package.json
npm install --offline --no-audit --no-fund --silent "$work/$tarball"
cp "$source/examples/embed/menu.mjs" .
node menu.mjs >screens.txt 2>waits.txt
grep -q "Choose a report" screens.txt
[ "$(wc -l <screens.txt)" -eq 50 ] || { echo "expected two screens of 25 lines" >&2; exit 1; }
grep -q "turns of waiting" waits.txt
node menu.mjs ascii >ascii.txt 2>/dev/null
grep -q "Choose a report" ascii.txt
! grep -q '░' ascii.txt
echo "$tarball: $(stat -c %s "$work/$tarball") bytes, installed offline, menu.mjs ran"
