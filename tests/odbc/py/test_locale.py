"""pyodbc in a program that runs in its user's locale, on both drivers:
with de_DE.UTF-8 set (a decimal comma), REAL, FLOAT and NUMERIC values,
literals and parameters give the same answers as in the C locale; with
tr_TR.UTF-8 set (where "i" and "I" are no case pair), keywords, type names,
SQL names, ODBC escapes and connect-string keywords in lower case work as in
the C locale. The test set-up makes the locales into KV_LOCPATH (ctest's
test_locale)."""
import contextlib
import locale
import os
from decimal import Decimal

import pyodbc
import pytest

from kvtest import connect, db, driver_name  # noqa: F401

VARIANTS = ["w", "a"]


@contextlib.contextmanager
def user_locale(name):
    """The process in the locale `name` of the test set-up inside the
    with-block; its locale and LOCPATH as they were afterwards (the
    driver manager converts text by the locale)."""
    where = os.environ.get("KV_LOCPATH")
    assert where, "KV_LOCPATH is not set: ctest's test_locale test makes the locale"
    before = locale.setlocale(locale.LC_ALL)
    path = os.environ.get("LOCPATH")
    os.environ["LOCPATH"] = where
    try:
        try:
            locale.setlocale(locale.LC_ALL, name)
        except locale.Error as e:
            pytest.fail("%s cannot be set from %s: %s" % (name, where, e))
        yield
    finally:
        if path is None:
            del os.environ["LOCPATH"]
        else:
            os.environ["LOCPATH"] = path
        locale.setlocale(locale.LC_ALL, before)


@pytest.fixture
def comma_locale():
    """de_DE.UTF-8, which writes numbers with a decimal comma."""
    with user_locale("de_DE.UTF-8"):
        assert locale.localeconv()["decimal_point"] == ","
        yield


@pytest.fixture
def turkish_locale():
    """tr_TR.UTF-8, whose letter case pairs "i" with a dotted capital."""
    with user_locale("tr_TR.UTF-8"):
        assert "i".upper() == "I"  # Python's own case mapping ignores the locale
        yield


@pytest.mark.parametrize("variant", VARIANTS)
def test_numbers_ignore_the_locale(db, variant, comma_locale):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (k INTEGER, r REAL, f FLOAT, n NUMERIC(10,2), w NUMERIC(30,4))")
    cur.execute("INSERT INTO t VALUES (1, 1.5, 0.25, 1.25, 12.3456)")
    cur.execute("INSERT INTO t (k, n) VALUES (2, 1.257)")
    cur.execute("INSERT INTO t (k, f) VALUES (3, '0.5')")
    cur.execute("INSERT INTO t (k, r, f, n, w) VALUES (4, ?, ?, ?, ?)", 2.5, "0.125", 0.75, Decimal("-7.0625"))
    rows = cur.execute("SELECT k, r, f, n, w FROM t ORDER BY k").fetchall()
    assert [tuple(r) for r in rows] == [
        (1, 1.5, 0.25, Decimal("1.25"), Decimal("12.3456")),
        (2, None, None, Decimal("1.26"), None),
        (3, None, 0.5, None, None),
        (4, 2.5, 0.125, Decimal("0.75"), Decimal("-7.0625")),
    ]
    assert cur.execute("SELECT k FROM t WHERE r = 1.5").fetchall()[0][0] == 1
    assert cur.execute("SELECT COUNT(*) FROM t WHERE r = 1.0").fetchone()[0] == 0
    assert cur.execute("SELECT k FROM t WHERE n = ?", Decimal("0.75")).fetchone()[0] == 4
    assert cur.execute("SELECT CAST(f AS NUMERIC(10,2)) FROM t WHERE k = 1").fetchone()[0] == Decimal("0.25")
    assert cur.execute("SELECT CAST(r AS VARCHAR(20)) FROM t WHERE k = 1").fetchone()[0] == "1.5"
    assert cur.execute("SELECT n * 2 FROM t WHERE k = 1").fetchone()[0] == Decimal("2.50")


def sqlstate(cur, sql, *params):
    """SQLSTATE of a statement that must fail ("<success>" when it ran)."""
    try:
        cur.execute(sql, *params)
    except pyodbc.Error as e:
        return e.args[0]
    return "<success>"


def autocommit(cn):
    """cn with autocommit on. pyodbc's own matching of its connect() keyword
    "autocommit" follows the C library's letter case, so under tr_TR it
    never sees it: the attribute is set here instead."""
    cn.autocommit = True
    return cn


@pytest.mark.parametrize("variant", VARIANTS)
def test_letter_case_ignores_the_locale(db, variant, turkish_locale, tmp_path):
    cn = autocommit(connect(db, variant))
    cur = cn.cursor()
    assert sqlstate(cur, "begin") == "42000"
    assert sqlstate(cur, "Begin Work") == "42000"
    cur.execute("create table liste (id integer not null primary key, isim varchar(20), sira smallint, tarih date)")
    cur.execute("CREATE TABLE REF (ID INTEGER NOT NULL PRIMARY KEY, ISIM VARCHAR(20), SIRA SMALLINT, TARIH DATE)")
    lower = cur.execute("select id, isim, sira, tarih from liste").description
    upper = cur.execute("SELECT ID, ISIM, SIRA, TARIH FROM REF").description
    assert [d[1:] for d in lower] == [d[1:] for d in upper]
    assert lower[0][1] is int
    assert sqlstate(cur, "insert into liste values ('abc', 'x', 1, null)") == "22018"
    assert sqlstate(cur, "insert into LISTE (ID, ISIM) values ('iki', 'x')") == "22018"
    assert sqlstate(cur, "insert into liste (id, sira) values (?, ?)", 9, "bir") == "22018"
    assert cur.execute("select count(*) from liste").fetchone()[0] == 0
    cur.execute("insert into liste values (1, 'izmir', 1, {d '2024-02-29'})")
    cur.execute("INSERT INTO LISTE (ID, ISIM) VALUES (2, 'Istanbul')")
    cur.execute("Insert Into Liste (Id, Isim, Sira) Values (?, ?, ?)", 3, "izmir", 3)
    assert cur.execute("SELECT ISIM FROM LISTE WHERE ID = 2").fetchone()[0] == "Istanbul"
    assert cur.execute("select iSiM from Liste where Id = ?", 1).fetchone()[0] == "izmir"
    row = cur.execute(
        "select {fn ucase(isim)}, {fn lcase('ISPARTA')}, {fn right(isim, 3)}, {fn ifnull(sira, 7)}, tarih "
        "from liste where id = 1 and tarih = {d '2024-02-29'}").fetchone()
    assert tuple(row)[:4] == ("IZMIR", "isparta", "mir", 1)
    assert str(row[4]) == "2024-02-29"
    assert cur.execute("select count(*) from liste where {fn ucase(isim)} like 'I%'").fetchone()[0] == 3
    cur.close()

    # Connect-string keywords and their values in lower case.
    init = tmp_path / "ilk.sql"
    init.write_text("create table ilk (i integer)")
    start = "DRIVER={%s};databasename=%s;" % (driver_name(variant), db)
    other = autocommit(pyodbc.connect(start + "initsql=" + str(tmp_path / "ilk")))
    assert other.cursor().execute("select count(*) from ilk").fetchone()[0] == 0
    other.close()
    ro = autocommit(pyodbc.connect(start + "readonly=yes;iv=yes"))
    assert ro.getinfo(pyodbc.SQL_DATA_SOURCE_READ_ONLY) is True
    assert ro.cursor().execute("select count(*) from liste").fetchone()[0] == 3
    assert sqlstate(ro.cursor(), "insert into ilk values (1)") != "<success>"
    ro.close()
