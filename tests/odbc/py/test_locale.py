"""Numbers through pyodbc in a program that runs in its user's locale: with
de_DE.UTF-8 set (a decimal comma), REAL, FLOAT and NUMERIC values, literals
and parameters give the same answers as in the C locale, on both drivers.
The test set-up makes the locale into KV_LOCPATH (ctest's test_locale)."""
import locale
import os
from decimal import Decimal

import pytest

from kvtest import connect, db  # noqa: F401

VARIANTS = ["w", "a"]


@pytest.fixture
def comma_locale():
    """The process in de_DE.UTF-8 for the test; its locale and LOCPATH as
    they were afterwards (the driver manager converts text by the locale)."""
    where = os.environ.get("KV_LOCPATH")
    assert where, "KV_LOCPATH is not set: ctest's test_locale test makes the locale"
    before = locale.setlocale(locale.LC_ALL)
    path = os.environ.get("LOCPATH")
    os.environ["LOCPATH"] = where
    try:
        try:
            locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
        except locale.Error as e:
            pytest.fail("de_DE.UTF-8 cannot be set from %s: %s" % (where, e))
        assert locale.localeconv()["decimal_point"] == ","
        yield
    finally:
        if path is None:
            del os.environ["LOCPATH"]
        else:
            os.environ["LOCPATH"] = path
        locale.setlocale(locale.LC_ALL, before)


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
