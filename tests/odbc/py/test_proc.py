"""Procedure calls through pyodbc (which binds input parameters only): a
{call p(?)} with an input parameter and a result set, run again with another
input, and a call that changes rows under autocommit and in a transaction."""
import pyodbc
import pytest

from kvtest import db, connect  # noqa: F401


@pytest.mark.parametrize("variant", ["w", "a"])
def test_call_with_input_and_result_set(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE item (k INTEGER, name VARCHAR(20))")
    cur.executemany("INSERT INTO item VALUES (?, ?)", [(1, "alpha"), (2, "b\u00eata"), (3, None)])
    cur.execute("CREATE PROCEDURE items_from (IN lo INTEGER) RESULT (k INTEGER, name VARCHAR(20)) "
                "BEGIN SELECT k, name FROM item WHERE k >= :lo ORDER BY k END")
    rows = cur.execute("{call items_from(?)}", 2).fetchall()
    assert [tuple(r) for r in rows] == [(2, "b\u00eata"), (3, None)]
    assert [d[0].lower() for d in cur.description] == ["k", "name"]
    assert [tuple(r) for r in cur.execute("{call items_from(?)}", 1).fetchall()][0] == (1, "alpha")
    assert not cur.nextset()
    cn.close()


def test_call_changes_rows_in_the_callers_transaction(db):
    cn = connect(db, autocommit=False)
    cur = cn.cursor()
    cur.execute("CREATE TABLE log (msg VARCHAR(40))")
    cur.execute("CREATE PROCEDURE note (IN m VARCHAR(40)) BEGIN INSERT INTO log VALUES (:m) END")
    cn.commit()
    cur.execute("{call note(?)}", "kept")
    cn.commit()
    cur.execute("{call note(?)}", "undone")
    cn.rollback()
    assert [r[0] for r in cur.execute("SELECT msg FROM log").fetchall()] == ["kept"]
    # An unknown procedure is an error; the cursor goes on working.
    with pytest.raises(pyodbc.Error):
        cur.execute("{call nosuch(?)}", 1)
    assert cur.execute("SELECT count(*) FROM log").fetchone()[0] == 1
    cn.close()

