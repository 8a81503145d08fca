"""Transactions through pyodbc: the connection's transactions are controlled
by autocommit and commit()/rollback(), so a BEGIN that a library sends to
open one (Ruby's Sequel does) is refused with 42000 and a message that says
so, and never leaves a ROLLBACK that silently undoes nothing. COMMIT and
ROLLBACK statements end the transaction as the calls do. Both drivers."""
import pyodbc
import pytest

from kvtest import connect, db  # noqa: F401

VARIANTS = ["w", "a"]


@pytest.mark.parametrize("variant", VARIANTS)
def test_begin_is_refused_and_commit_statements_work(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (a INTEGER)")
    for sql in ["BEGIN", "BEGIN WORK", "BEGIN TRANSACTION", "START TRANSACTION", "END", "SAVEPOINT s"]:
        with pytest.raises(pyodbc.Error) as e:
            cur.execute(sql)
        assert e.value.args[0] == "42000", (sql, e.value.args)
        assert "SQL_ATTR_AUTOCOMMIT and SQLEndTran" in e.value.args[1], (sql, e.value.args)
    cur.execute("INSERT INTO t VALUES (1)")
    cur.execute("ROLLBACK")
    assert cur.execute("SELECT COUNT(*) FROM t").fetchone()[0] == 1

    cn.autocommit = False
    cur.execute("INSERT INTO t VALUES (2)")
    with pytest.raises(pyodbc.Error):
        cur.execute("BEGIN")
    cur.execute("ROLLBACK")
    assert cur.execute("SELECT COUNT(*) FROM t").fetchone()[0] == 1
    cur.execute("INSERT INTO t VALUES (3)")
    cur.execute("COMMIT WORK")
    cn.rollback()
    assert [r[0] for r in cur.execute("SELECT a FROM t ORDER BY a").fetchall()] == [1, 3]
    cn.close()
