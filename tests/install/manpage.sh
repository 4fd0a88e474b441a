#!/usr/bin/env bash
# The manual page: every section a reader looks for, a date, no line wider than 80 columns, in its
# source or as man shows it at 80 columns, and no warning from groff.
#   manpage.sh PAGE
set -euo pipefail
page=$1
status=0
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -q -x "\.SH \"*$section\"*" "$page" || { echo "no $section section" >&2; status=1; }
done
grep -q -E '^\.TH BOXKIT 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}" ' "$page" || { echo "no date in .TH" >&2; status=1; }
wide=$(awk 'length > 80' "$page")
[ -z "$wide" ] || { echo "source lines wider than 80 columns:" >&2; echo "$wide" >&2; status=1; }
if command -v man >/dev/null; then
  shown=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>"$page.warnings")
  [ ! -s "$page.warnings" ] || { echo "groff warns:" >&2; cat "$page.warnings" >&2; status=1; }
  rm -f "$page.warnings"
  wide=$(awk 'length > 80' <<<"$shown")
  [ -z "$wide" ] || { echo "lines wider than 80 columns as shown:" >&2; echo "$wide" >&2; status=1; }
  # Every option of `boxkit run --help` is described.
  for option in --format --out --live --keys --machine --drive; do
    grep -q -e "$option" <<<"$shown" || { echo "$option is not described" >&2; status=1; }
  done
fi
[ "$status" = 0 ] && echo "$(wc -l <"$page") lines, all sections, within 80 columns"
exit "$status"
