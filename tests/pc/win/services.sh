#!/usr/bin/env bash
# The Windows machine services under wine, against the real thing: a private print scheduler
# (Debian's cupsd under a temporary folder, on its own socket, which wine's spooler lists), a
# drive Q: mapped to a folder of the test's own, and the keyboard state of a fresh wine server.
# Usage: services.sh WINE_RUN TEST_EXE WINEPREFIX
set -euo pipefail
wine_run=$1 exe=$2 prefix=$3
for tool in cupsd lpadmin; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian: cups-daemon, cups-client)"; exit 77; }
done
dir=$(mktemp -d)
cupsd_pid=
cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -f "$prefix/dosdevices/q:"
  rm -rf "$dir"
  # The other tests find the wine server running again.
  "$wine_run" --start
}
trap cleanup EXIT

for sub in spool tmp cache state log lib lib/backend lib/daemon; do mkdir -p "$dir/cups/$sub"; done
ln -s /usr/lib/cups/daemon/cups-exec "$dir/cups/lib/daemon/cups-exec"
cat >"$dir/cups/cups-files.conf" <<CONF
ServerRoot $dir/cups
RequestRoot $dir/cups/spool
TempDir $dir/cups/tmp
CacheDir $dir/cups/cache
StateDir $dir/cups/state
ServerBin $dir/cups/lib
DataDir /usr/share/cups
AccessLog $dir/cups/log/access_log
ErrorLog $dir/cups/log/error_log
PageLog $dir/cups/log/page_log
FileDevice Yes
SystemGroup root
User lp
Group lp
CONF
export CUPS_SERVER=$dir/cups/cups.sock
printf 'Listen %s\nBrowsing No\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n' "$CUPS_SERVER" \
  >"$dir/cups/cupsd.conf"
cupsd -f -c "$dir/cups/cupsd.conf" -s "$dir/cups/cups-files.conf" </dev/null >"$dir/cups/log/out" 2>&1 &
cupsd_pid=$!
for _ in $(seq 100); do [ -S "$CUPS_SERVER" ] && lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
lpstat -r >/dev/null 2>&1 || { echo "cupsd did not start"; cat "$dir/cups/log/"*; exit 1; }
# Two queues, the second the default: the PC's first printer is the default one.
lpadmin -p first -E -v file:///dev/null
lpadmin -p second -E -v file:///dev/null
lpadmin -d second

# Drive Q: on a folder of the test's own, with folders to move through.
mkdir -p "$dir/q/Reports/2026" "$dir/q/Data"
rm -f "$prefix/dosdevices/q:"
ln -s "$dir/q" "$prefix/dosdevices/q:"

# A fresh wine server: one that ran before may keep a caps lock turned on that a new process
# reads as off.
"$wine_run" --stop
"$wine_run" --start
BOXKIT_TEST_PRINTERS="second first" "$wine_run" "$exe"
