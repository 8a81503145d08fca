"""Both drivers are registered with unixODBC, load, and answer pyodbc
themselves: a connect that fails fails the test."""
import pyodbc
import pytest

from kvtest import connect, db, driver_name  # noqa: F401  (db is a fixture)


@pytest.mark.parametrize("variant,library", [("w", "libkavrondelw.so"), ("a", "libkavrondel.so")])
def test_driver_loads_connects_and_answers(db, variant, library):
    assert driver_name(variant) in pyodbc.drivers()
    cn = connect(db, variant)
    try:
        # The driver manager reached this driver, not another one.
        assert cn.getinfo(pyodbc.SQL_DRIVER_NAME) == library
        assert cn.getinfo(pyodbc.SQL_DRIVER_ODBC_VER) == "03.50"
        cur = cn.cursor()
        cur.execute("CREATE TABLE t (n INTEGER)")
        cur.execute("INSERT INTO t VALUES (41)")
        assert cur.execute("SELECT n + 1 FROM t").fetchone()[0] == 42
    finally:
        cn.close()
