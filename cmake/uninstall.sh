#!/bin/sh
# Installed as <prefix>/share/kavrondel/uninstall: removes what the installs
# under this prefix put in place, as the record install_manifest.txt beside
# it lists them (the drivers of every version installed here, the template,
# the record and this script), then the folders those installs made, when
# they are empty. Unregister the drivers first (odbcinst -u -d -n NAME).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
record=$here/install_manifest.txt
[ -f "$record" ] || { echo "uninstall: no record $record" >&2; exit 1; }
files=$(grep -v -e '^#' -e '/$' "$record" || true)
# The deepest folder first: each is removed only when it is empty.
dirs=$(grep -e '/$' "$record" | sort -r || true)
set -f
IFS='
'
status=0
for f in $files; do
  rm -f -- "$f" || status=1
done
for d in $dirs; do
  rmdir -- "$d" 2>/dev/null || true
done
exit $status
