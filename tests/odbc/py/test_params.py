"""Parameters through pyodbc: executemany with and without fast_executemany
inserts every row exactly; long values and NULLs; a procedure call is
refused cleanly."""
import datetime
import decimal

import pyodbc
import pytest

from kvtest import db, connect  # noqa: F401


ROWS = [
    (i,
     None if i % 11 == 5 else "text %d \u00e9\u20ac" % i,
     None if i % 13 == 7 else decimal.Decimal("%d.%04d" % (i * 1000003, i % 10000)),
     datetime.date(2000 + i % 30, 1 + i % 12, 1 + i % 28),
     bytes([i % 256, 0, 255]) * (1 + i % 5),
     i * 0.25)
    for i in range(1, 1201)
]


@pytest.mark.parametrize("variant", ["w", "a"])
@pytest.mark.parametrize("fast", [False, True])
def test_executemany_inserts_every_row_exactly(db, variant, fast):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (i INTEGER PRIMARY KEY, c VARCHAR(40), n NUMERIC(20,4), d DATE, "
                "b VARBINARY(20), x DOUBLE PRECISION)")
    cur.fast_executemany = fast
    cur.executemany("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", ROWS)
    got = cur.execute("SELECT i, c, n, d, b, x FROM t ORDER BY i").fetchall()
    assert len(got) == len(ROWS)
    for want, row in zip(ROWS, got):
        assert row[0] == want[0]
        if variant == "w":
            assert row[1] == want[1]
        assert (row[2] is None) == (want[2] is None)
        if want[2] is not None:
            assert decimal.Decimal(str(row[2])) == want[2]
        assert row[3] in (want[3], want[3].isoformat())
        assert bytes(row[4]) == want[4]
        assert row[5] == want[5]
    cn.close()


def test_long_values_and_nulls_round_trip(db):
    cn = connect(db)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (i INTEGER, c VARCHAR(4000), b VARBINARY(4000))")
    text = "".join(chr(0x41 + k % 26) for k in range(4000))
    blob = bytes(k % 256 for k in range(4000))
    cur.execute("INSERT INTO t VALUES (?, ?, ?)", 1, text, blob)
    cur.execute("INSERT INTO t VALUES (?, ?, ?)", 2, None, None)
    cur.execute("INSERT INTO t VALUES (?, ?, ?)", 3, "", b"")
    rows = cur.execute("SELECT c, b FROM t ORDER BY i").fetchall()
    assert rows[0][0] == text and bytes(rows[0][1]) == blob
    assert rows[1][0] is None and rows[1][1] is None
    assert rows[2][0] == ""
    cn.close()


def test_procedure_call_is_refused_and_cursor_stays_usable(db):
    cn = connect(db)
    cur = cn.cursor()
    with pytest.raises(pyodbc.Error):
        cur.execute("{call proc(?, ?)}", 1, 2)
    assert cur.execute("SELECT 1").fetchone()[0] == 1
    cn.close()


@pytest.mark.parametrize("variant", ["w", "a"])
def test_one_prepared_insert_takes_every_parameter_shape(db, variant):
    # pyodbc keeps the statement prepared while the text stays the same and
    # binds each execute's values by their Python types.
    cn = connect(db, variant)
    cur, ddl = cn.cursor(), cn.cursor()
    ddl.execute("CREATE TABLE t (i INTEGER NOT NULL PRIMARY KEY, c VARCHAR(5), x DOUBLE PRECISION, s SMALLINT)")
    sql = "INSERT INTO t (i, c, x, s) VALUES (?, ?, ?, ?)"
    steps = [
        ((1, "ab", 1.5, 7), None),
        ((5, "toolong", 1.0, 1), "22001"),
        (("2", "cd", 2, None), None),
        ((1, "dup", 1.0, 1), "23000"),
        ((6, "x", 1.0, 70000), "HY019"),  # the state the driver gives TPE_E_RANGE
        (("x7", "y", 1.0, 1), "22018"),
        ((3, None, None, 8), None),
        ((4, "e", 1e300, -3), None),
    ]
    for row, state in steps:
        if state is None:
            cur.execute(sql, *row)
        else:
            with pytest.raises(pyodbc.Error) as e:
                cur.execute(sql, *row)
            # As a statement prepared for this row alone refuses it.
            with pytest.raises(pyodbc.Error) as fresh:
                cn.cursor().execute(sql, *row)
            assert (e.value.args[0], str(e.value).split("(SQL")[0]) == (state, str(fresh.value).split("(SQL")[0])
    assert [tuple(r) for r in ddl.execute("SELECT i, c, x, s FROM t ORDER BY i").fetchall()] == [
        (1, "ab", 1.5, 7), (2, "cd", 2.0, None), (3, None, None, 8), (4, "e", 1e300, -3)]
    # The table made anew under the prepared statement: its values are bound
    # by the new columns.
    ddl.execute("DROP TABLE t")
    ddl.execute("CREATE TABLE t (i INTEGER, c DATE, x DOUBLE PRECISION, s SMALLINT)")
    cur.execute(sql, 8, "2024-02-29", 1.0, 1)
    with pytest.raises(pyodbc.Error) as e:
        cur.execute(sql, 9, "2024-02-30", 1.0, 1)
    assert e.value.args[0] == "22007"
    assert [str(r[0]) for r in ddl.execute("SELECT c FROM t").fetchall()] == ["2024-02-29"]
    cn.close()
