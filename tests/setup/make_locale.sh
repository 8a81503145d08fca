#!/bin/sh
# Makes the locale that tests set to check that numbers ignore the
# application's locale: de_DE.UTF-8 (a decimal comma), compiled by localedef
# into the folder given (the tests set LOCPATH to it), so that no system
# locale needs to be installed. Fails when it cannot be made: those tests
# never skip. Debian's package "locales" holds the locale sources.
set -eu
dir=$1
[ -f "$dir/de_DE.UTF-8/LC_NUMERIC" ] && exit 0
mkdir -p "$dir"
tmp=$(mktemp -d "$dir/.make.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# localedef answers 1 for warnings about the locale sources; the locale is
# made all the same and checked below.
localedef -i de_DE -f UTF-8 "$tmp/de_DE.UTF-8" || [ $? -eq 1 ]
[ -f "$tmp/de_DE.UTF-8/LC_NUMERIC" ] || { echo "localedef made no de_DE.UTF-8 (is the package locales installed?)" >&2; exit 1; }
rm -rf "$dir/de_DE.UTF-8"
mv "$tmp/de_DE.UTF-8" "$dir/de_DE.UTF-8"
