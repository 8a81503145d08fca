#!/bin/sh
# Every dynamic symbol a deliverable defines must be in its export list, and
# every entry of the list must be defined: nothing else leaks out.
set -eu
lib=$1; map=$2
want=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$map" | sort -u)
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWDBRVi]$/ {print $3}' | sed 's/@.*//' | sort -u)
extra=$(comm -13 "$(printf '%s\n' "$want" > /tmp/want.$$; echo /tmp/want.$$)" "$(printf '%s\n' "$have" > /tmp/have.$$; echo /tmp/have.$$)")
missing=$(comm -23 /tmp/want.$$ /tmp/have.$$)
rm -f /tmp/want.$$ /tmp/have.$$
[ -z "$extra" ] || { echo "exported but not in $map:"; echo "$extra"; exit 1; }
[ -z "$missing" ] || { echo "listed in $map but not defined:"; echo "$missing"; exit 1; }
echo "$(printf '%s\n' "$have" | wc -l) exports, as listed"
