#!/bin/sh
# cmake --install into a temporary prefix, as the README's Install section
# says: both drivers stripped and with a versioned SONAME, and the
# odbcinst.ini template; odbcinst -i -d -f registers them (a temporary
# ODBCSYSINI); each connects through unixODBC and runs statements; then the
# README's Uninstall removes the registration, every file any install under
# the prefix put in place (a later install adds to the record of an earlier
# one) and the folders they made. A staged install (DESTDIR) records and
# names the final paths, and records as made only the project's own folder.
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

# An earlier install left a driver this one does not put in place (another
# version's); installing again keeps it in the record beside this install's
# files.
share=$(dirname "$tpl")
record=$share/install_manifest.txt
[ -x "$share/uninstall" ] || fail "no uninstall script in $share"
grep -qx "$dir/libkavrondelw.so" "$record" || fail "the record does not list $dir/libkavrondelw.so"
old=$dir/libkavrondelw.so.1.0.0
: > "$old"
echo "$old" >>"$record"
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install again"; }
grep -qx "$old" "$record" || fail "installing again dropped $old from the record"
grep -qx "$tpl" "$record" || fail "the record does not list $tpl"

# Uninstall: unregister both, then the script removes what every install
# put in place and the folders they made; the prefix is left empty.
for name in "$KV_DRIVER_W" "$KV_DRIVER_A"; do
  odbcinst -u -d -n "$name" >/dev/null || fail "odbcinst -u -d -n $name"
done
drivers=$(odbcinst -q -d 2>&1 || true)  # fails when no driver is left
for name in "$KV_DRIVER_W" "$KV_DRIVER_A"; do
  case $drivers in *"[$name]"*) fail "still registered: $name" ;; esac
done
"$share/uninstall" || fail "uninstall"
left=$(find "$prefix" -mindepth 1)
[ -z "$left" ] || fail "left after uninstall: $left"

# A folder that was there before the install stays; so does a file of the
# user's in a folder the install made.
mkdir -p "$prefix/${template%%/*}"
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install (3)"; }
: > "$dir/mine"
"$share/uninstall" || fail "uninstall (2)"
[ -f "$dir/mine" ] || fail "the uninstall removed a file it did not install"
[ -d "$prefix/${template%%/*}" ] || fail "the uninstall removed $prefix/${template%%/*}, there before"
rm "$dir/mine"

# Staged: the record and the template name the final paths, not the stage.
stage=$tmp/stage
DESTDIR=$stage "$cmake" --install "$build" --prefix "$tmp/final" >"$tmp/install.log" ||
  { cat "$tmp/install.log"; fail "DESTDIR cmake --install"; }
srecord=$stage$tmp/final/${record#"$prefix/"}
[ -f "$srecord" ] || fail "no staged record $srecord"
if grep -q "$stage" "$srecord" "$stage$tmp/final/$template"; then fail "a staged file names the stage"; fi
grep -qx "$tmp/final/$driverdir/libkavrondel.so" "$srecord" || fail "the staged record does not list the final driver path"
# The stage starts empty, but the system the package goes to has lib/, share/
# and the driver folder, shared with other packages: the staged record names
# only the project's own folder as made.
made=$(grep '/$' "$srecord" | tr '\n' ' ')
[ "$made" = "$tmp/final/${template%/*}/ " ] || fail "the staged record names folders that are not the project's: $made"
[ ! -e "$tmp/final" ] || fail "the staged install wrote outside the stage"
echo "ok"
