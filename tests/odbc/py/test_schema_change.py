"""A statement pyodbc keeps prepared (the same text run again on a cursor)
after its table was made anew with other columns: it runs against the table
as it is, with the new description, or answers what a fresh statement
answers. Both drivers."""
import pyodbc
import pytest

from kvtest import connect, db  # noqa: F401

VARIANTS = ["w", "a"]


@pytest.mark.parametrize("variant", VARIANTS)
def test_kept_statement_follows_the_schema(db, variant):
    cn = connect(db, variant)
    cur, ddl = cn.cursor(), cn.cursor()
    ddl.execute("CREATE TABLE t (a INTEGER, b VARCHAR(10))")
    insert = "INSERT INTO t VALUES (?, ?)"
    cur.execute(insert, 1, "one")
    ddl.execute("DROP TABLE t")
    ddl.execute("CREATE TABLE t (a INTEGER, b VARCHAR(10), c DATE)")
    with pytest.raises(pyodbc.Error) as e:
        cur.execute(insert, 2, "two")
    assert e.value.args[0] == "21S01", e.value.args
    ddl.execute("DROP TABLE t")
    ddl.execute("CREATE TABLE t (b VARCHAR(10), a INTEGER)")
    cur.execute(insert, "3", 3)
    select = "SELECT * FROM t"
    cur.execute(select)
    assert [d[0] for d in cur.description] == ["b", "a"]
    assert [tuple(r) for r in cur.fetchall()] == [("3", 3)]
    ddl.execute("DROP TABLE t")
    ddl.execute("CREATE TABLE t (a INTEGER, z INTEGER, y VARCHAR(5))")
    ddl.execute("INSERT INTO t VALUES (4, 5, 'six')")
    cur.execute(select)
    assert [d[0] for d in cur.description] == ["a", "z", "y"]
    assert [tuple(r) for r in cur.fetchall()] == [(4, 5, "six")]
    cn.close()
