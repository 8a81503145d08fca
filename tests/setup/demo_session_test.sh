#!/bin/sh
# scripts/demo-session on configurations of its own, one per way a demo can
# go wrong: each must exit 1 and name the driver and the step; a sound one
# must exit 0.
#   demo_session_test.sh SESSION_SCRIPT LIB_W LIB_A   (KV_DRIVER_W/_A: driver names)
set -eu
session=$1 lib_w=$2 lib_a=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# setup CASE LIB_A DB_A DSN_A: a configuration in $tmp/CASE whose Unicode DSN
# is sound, and whose ANSI DSN uses LIB_A on DB_A ("" for DSN_A: no ANSI DSN).
setup() {
  d=$tmp/$1
  mkdir -p "$d"
  : > "$d/demo.db"
  cat > "$d/odbcinst.ini" <<INI
[$KV_DRIVER_W]
Driver = $lib_w
Threading = 2

[$KV_DRIVER_A]
Driver = $2
Threading = 2
INI
  cat > "$d/odbc.ini" <<INI
[kavrondel]
Driver = $KV_DRIVER_W
DatabaseName = $d/demo.db
INI
  if [ -n "$4" ]; then
    cat >> "$d/odbc.ini" <<INI

[$4]
Driver = $KV_DRIVER_A
DatabaseName = $3
INI
  fi
}

# expect CASE STATUS TEXT...: the session on $tmp/CASE exits with STATUS and
# its output holds every TEXT.
expect() {
  name=$1 want=$2
  shift 2
  got=0
  out=$(ODBCSYSINI=$tmp/$name ODBCINI=$tmp/$name/odbc.ini "$session" 2>&1) || got=$?
  ok=yes
  [ "$got" -eq "$want" ] || ok=no
  for text in "$@"; do
    case $out in *"$text"*) ;; *) ok=no ;; esac
  done
  if [ $ok = no ]; then
    echo "FAIL $name: exit $got (want $want), output:"
    printf '%s\n' "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

ansi="driver \"$KV_DRIVER_A\" (DSN kavrondel_a)"

setup sound "$lib_a" "$tmp/sound/demo.db" kavrondel_a
expect sound 0 "beta" "done"

setup no_dsn "$lib_a" "" ""
expect no_dsn 1 "FAILED: DSN kavrondel_a: the driver manager does not know the data source"

setup no_library "$tmp/missing/libkavrondel.so" "$tmp/no_library/demo.db" kavrondel_a
expect no_library 1 "FAILED: $ansi: the driver manager could not load the driver" "Can't open lib"

# A file that is not a library at all.
setup not_a_library "$tmp/not_a_library/odbc.ini" "$tmp/not_a_library/demo.db" kavrondel_a
expect not_a_library 1 "FAILED: $ansi: the driver manager could not load the driver"

setup no_database "$lib_a" "$tmp/no_database/missing.db" kavrondel_a
expect no_database 1 "FAILED: $ansi: the driver loaded but did not connect"

# The table of the session exists already: its CREATE TABLE fails.
setup session_fails "$lib_a" "$tmp/session_fails/demo.db" kavrondel_a
echo "CREATE TABLE demo (id INTEGER)" | ODBCSYSINI=$tmp/session_fails ODBCINI=$tmp/session_fails/odbc.ini \
  isql -b kavrondel >/dev/null 2>&1
expect session_fails 1 "FAILED: driver \"$KV_DRIVER_W\" (DSN kavrondel): the sample session failed"

[ $failures -eq 0 ]
