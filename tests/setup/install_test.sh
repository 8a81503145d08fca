#!/bin/sh
# cmake --install into a temporary prefix, as the README's Install section
# says: both drivers stripped and with a versioned SONAME, and the
# odbcinst.ini template; odbcinst -i -d -f registers them (a temporary
# ODBCSYSINI); each connects through unixODBC and runs statements; then the
# README's Uninstall removes the registration and every installed file.
#   install_test.sh CMAKE BUILD_DIR DRIVERDIR TEMPLATE   (KV_DRIVER_W/_A: driver names)
set -eu
cmake=$1 build=$2 driverdir=$3 template=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
dir=$prefix/$driverdir
tpl=$prefix/$template
[ -f "$tpl" ] || fail "no template $tpl"
for lib in libkavrondelw libkavrondel; do
  [ -L "$dir/$lib.so" ] || fail "$dir/$lib.so is not a link"
  real=$(readlink -f "$dir/$lib.so")
  case $real in "$dir/$lib.so.1."*) ;; *) fail "$lib.so points at $real" ;; esac
  soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$lib.so.1" ] || fail "$lib: SONAME '$soname'"
  [ "$(readlink -f "$dir/$soname")" = "$real" ] || fail "$dir/$soname does not lead to $real"
  if readelf -S "$real" | grep -q -e '\.symtab' -e '\.debug_'; then fail "$real is not stripped"; fi
  grep -q "^Driver = $dir/$lib.so\$" "$tpl" || fail "the template does not name $dir/$lib.so"
done
if grep -q '^Setup' "$tpl"; then fail "the template names a setup library"; fi

# Register from the template, in a system folder of this test only.
export ODBCSYSINI=$tmp/etc ODBCINI=$tmp/odbc.ini
mkdir "$ODBCSYSINI"
odbcinst -i -d -f "$tpl" >/dev/null || fail "odbcinst -i -d -f"
drivers=$(odbcinst -q -d)
for name in "$KV_DRIVER_W" "$KV_DRIVER_A"; do
  case $drivers in *"[$name]"*) ;; *) fail "not registered: $name ($drivers)" ;; esac
done

# A data source per driver on one database; each connects and sees the other's row.
: > "$tmp/t.db"
cat > "$ODBCINI" <<INI
[inst_w]
Driver = $KV_DRIVER_W
DatabaseName = $tmp/t.db

[inst_a]
Driver = $KV_DRIVER_A
DatabaseName = $tmp/t.db
INI
run() {  # run DSN: statements on stdin; fails on any isql error
  out=$(isql -v -b "$1" 2>&1) || fail "isql $1: $out"
  case $out in *ERROR*) fail "isql $1: $out" ;; esac
  printf '%s\n' "$out"
}
run inst_w <<'SQL' >/dev/null
CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))
INSERT INTO t VALUES (1, 'installed')
SQL
case $(echo "SELECT name FROM t WHERE id = 1" | run inst_a) in
  *installed*) ;;
  *) fail "the ANSI driver does not read the row the Unicode driver wrote" ;;
esac

# Uninstall: unregister both, remove what the manifest lists.
for name in "$KV_DRIVER_W" "$KV_DRIVER_A"; do
  odbcinst -u -d -n "$name" >/dev/null || fail "odbcinst -u -d -n $name"
done
drivers=$(odbcinst -q -d 2>&1 || true)  # fails when no driver is left
for name in "$KV_DRIVER_W" "$KV_DRIVER_A"; do
  case $drivers in *"[$name]"*) fail "still registered: $name" ;; esac
done
xargs rm -f <"$build/install_manifest.txt"
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "ok"
