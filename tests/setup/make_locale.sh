#!/bin/sh
# Makes the locales that tests set to check that the driver ignores the
# application's locale, compiled by localedef into the folder given (the
# tests set LOCPATH to it), so that no system locale needs to be installed:
# de_DE.UTF-8 (a decimal comma, for numbers) and tr_TR.UTF-8 (where "i" and
# "I" are no case pair, for keywords and names). Fails when one cannot be
# made: those tests never skip. Debian's package "locales" holds the locale
# sources.
set -eu
dir=$1
mkdir -p "$dir"
tmp=""
trap '[ -z "$tmp" ] || rm -rf "$tmp"' EXIT
for name in de_DE tr_TR; do
  [ -f "$dir/$name.UTF-8/LC_CTYPE" ] && [ -f "$dir/$name.UTF-8/LC_NUMERIC" ] && continue
  tmp=$(mktemp -d "$dir/.make.XXXXXX")
  # localedef answers 1 for warnings about the locale sources; the locale is
  # made all the same and checked below.
  localedef -i "$name" -f UTF-8 "$tmp/$name.UTF-8" || [ $? -eq 1 ]
  if [ ! -f "$tmp/$name.UTF-8/LC_CTYPE" ] || [ ! -f "$tmp/$name.UTF-8/LC_NUMERIC" ]; then
    echo "localedef made no $name.UTF-8 (is the package locales installed?)" >&2
    exit 1
  fi
  rm -rf "${dir:?}/$name.UTF-8"
  mv "$tmp/$name.UTF-8" "$dir/$name.UTF-8"
  rmdir "$tmp"
  tmp=""
done
