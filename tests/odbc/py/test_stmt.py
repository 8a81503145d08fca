"""Statements through pyodbc: DDL, DML with parameters, row counts, the
shape of a result (cursor.description) and database errors, in both drivers.
Values are checked without fetching rows: a row written through parameters is
found again by a DELETE with literal values, whose row count must be 1."""
import datetime
import decimal

import pyodbc
import pytest

from kvtest import connect, db  # noqa: F401

VARIANTS = ["w", "a"]


@pytest.mark.parametrize("variant", VARIANTS)
def test_create_insert_with_parameters_and_rowcount(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (i INTEGER, c VARCHAR(40), d FLOAT, n NUMERIC(10,2), "
                "dt DATE, ts TIMESTAMP, big BIGINT)")
    rows = [
        (1, "one", 1.5, decimal.Decimal("10.25"), datetime.date(2001, 2, 3),
         datetime.datetime(2020, 1, 2, 3, 4, 5), 9000000000),
        (2, "d\u00e9j\u00e0 vu", -2.0, decimal.Decimal("-0.50"), datetime.date(1999, 12, 31),
         datetime.datetime(1999, 12, 31, 23, 59, 59), -1),
        (3, None, None, None, None, None, None),
    ]
    for r in rows:
        cur.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)", *r)
        assert cur.rowcount == 1
    cur.execute("UPDATE t SET d = d * 2 WHERE i < 3")

    checks = [
        "i = 1 AND c = 'one' AND d = 3.0 AND n = 10.25 AND dt = '2001-02-03' "
        "AND ts = '2020-01-02 03:04:05' AND big = 9000000000",
        "i = 2 AND c = 'd\u00e9j\u00e0 vu' AND d = -4.0 AND n = -0.5 AND big = -1",
        "i = 3 AND c IS NULL AND d IS NULL AND n IS NULL AND dt IS NULL AND big IS NULL",
    ]
    for where in checks:
        cur.execute("DELETE FROM t WHERE " + where)
        assert cur.rowcount == 1, where
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_description_after_execute(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (i INTEGER NOT NULL, c VARCHAR(20), n NUMERIC(8,3), dt DATE)")
    cur.execute("SELECT i, c, n, dt, i + 1 FROM t")
    desc = cur.description
    assert desc is not None
    assert [d[0] for d in desc] == ["i", "c", "n", "dt", "EXPR_4"]
    assert desc[0][1] is int
    assert desc[1][1] is str
    assert desc[2][1] is decimal.Decimal
    assert desc[1][3] == 20            # internal size: the column size
    assert desc[2][4:6] == (8, 3)      # precision, scale
    assert desc[0][6] is False and desc[1][6] is True   # nullable
    cur.close()
    # A statement without a result has no description.
    cur = cn.cursor()
    cur.execute("INSERT INTO t (i) VALUES (5)")
    assert cur.description is None
    assert cur.rowcount == 1
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_executemany_and_prepared_reuse(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (i INTEGER, c VARCHAR(10))")
    cur.executemany("INSERT INTO t VALUES (?, ?)", [(k, "v%d" % k) for k in range(20)])
    cur.execute("DELETE FROM t WHERE i >= 10")
    assert cur.rowcount == 10
    cur.execute("DELETE FROM t WHERE c = 'v3' AND i = 3")
    assert cur.rowcount == 1
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
@pytest.mark.parametrize("fast", [False, True])
def test_changes_of_no_row_count_zero(db, variant, fast):
    # The driver answers SQL_NO_DATA for these under ODBC 3: pyodbc reads it
    # as no row changed, not as an error.
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.fast_executemany = fast
    cur.execute("CREATE TABLE t (i INTEGER, c VARCHAR(10))")
    cur.execute("CREATE TABLE u (i INTEGER)")
    cur.execute("INSERT INTO t VALUES (1, 'a')")
    for sql, params in [("UPDATE t SET c = 'x' WHERE i > 100", ()),
                        ("DELETE FROM t WHERE i = ?", (7,)),
                        ("INSERT INTO u SELECT i FROM t WHERE i > ?", (100,))]:
        cur.execute(sql, *params)
        assert cur.rowcount == 0, sql
    cur.executemany("UPDATE t SET c = ? WHERE i = ?", [("y", 5), ("z", 6)])
    cur.execute("UPDATE t SET c = 'b' WHERE i = ?", 1)
    assert cur.rowcount == 1
    cur.execute("SELECT c FROM t")
    assert cur.fetchall()[0][0] == "b"
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_database_errors_and_recovery(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (i INTEGER PRIMARY KEY)")
    cur.execute("INSERT INTO t VALUES (1)")
    with pytest.raises(pyodbc.Error) as err:
        cur.execute("SELECT * FROM nosuchtable")
    assert "42S02" in str(err.value)
    with pytest.raises(pyodbc.IntegrityError):
        cur.execute("INSERT INTO t VALUES (?)", 1)
    cur.execute("INSERT INTO t VALUES (?)", 2)
    assert cur.rowcount == 1
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_transactions_with_prepared_statements(db, variant):
    cn = connect(db, variant, autocommit=False)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (i INTEGER)")
    cn.commit()
    cur.execute("INSERT INTO t VALUES (?)", 1)
    cn.commit()
    cur.execute("INSERT INTO t VALUES (?)", 2)
    cn.rollback()
    cur.execute("INSERT INTO t VALUES (?)", 3)
    cn.commit()
    cur.execute("DELETE FROM t")
    cn.commit()
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_parameters_round_trip_through_a_query(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (i INTEGER, c VARCHAR(40), n NUMERIC(10,2), dt DATE)")
    row = (7, "caf\u00e9 \U0001f600", decimal.Decimal("-12.50"), datetime.date(2024, 2, 29))
    cur.execute("INSERT INTO t VALUES (?, ?, ?, ?)", *row)
    cur.execute("SELECT i, c, n, dt FROM t WHERE i = ? AND c = ?", 7, row[1])
    assert [d[0] for d in cur.description] == ["i", "c", "n", "dt"]
    assert cur.rowcount == -1   # not known for a query (not 0: rows follow)
    assert [tuple(r) for r in cur.fetchall()] == [row]
    cn.close()


SQL_ATTR_ASYNC_ENABLE = 4


@pytest.mark.parametrize("variant", VARIANTS)
@pytest.mark.parametrize("how", ["before connect", "after connect"])
def test_statements_work_on_a_connection_set_asynchronous(db, variant, how):
    # Every call completes before it returns, so pyodbc, which never polls,
    # works as on any connection.
    if how == "before connect":
        cn = connect(db, variant, attrs_before={SQL_ATTR_ASYNC_ENABLE: 1})
    else:
        cn = connect(db, variant)
        cn.set_attr(SQL_ATTR_ASYNC_ENABLE, 1)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (i INTEGER PRIMARY KEY, c VARCHAR(10))")
    cur.executemany("INSERT INTO t VALUES (?, ?)", [(1, "a"), (2, "b")])
    cur.fast_executemany = True
    cur.executemany("INSERT INTO t VALUES (?, ?)", [(3, "c"), (4, "d")])
    assert [tuple(r) for r in cur.execute("SELECT i, c FROM t ORDER BY i")] == [
        (1, "a"), (2, "b"), (3, "c"), (4, "d")]
    assert [r.table_name for r in cur.tables(table="t")] == ["t"]
    cn.close()
