"""What a Progress server refuses, the embedded database refuses, through
pyodbc on both drivers: each statement gives the server's SQLSTATE and a
message that names what is wrong, nothing of it is written, and the
connection goes on."""
import sqlite3
from decimal import Decimal

import pyodbc
import pytest

from kvtest import connect, db  # noqa: F401

VARIANTS = ["w", "a"]

# (statement, parameters, SQLSTATE, words of the message)
REFUSED = [
    ('INSERT INTO p (id, name) VALUES (8, "x")', (), "42S22", "x"),
    ('SELECT id FROM p WHERE name = "one"', (), "42S22", "one"),
    ("INSERT INTO p VALUES (8)", (), "21S01", "Insert value list does not match column list"),
    ("INSERT INTO p (id, name) VALUES (8, 'a'), (9)", (), "21S01", "2 columns, 1 value"),
    ("SELECT id / 0 FROM p", (), "22012", "Division by zero"),
    ("SELECT r / 0 FROM p", (), "22012", "Division by zero"),
    ("SELECT f / 0.0 FROM p", (), "22012", "Division by zero"),
    ("SELECT id FROM p WHERE 10 / n > 1", (), "22012", "Division by zero"),
    ("UPDATE p SET f = f / ? WHERE id = 1", (0,), "22012", "Division by zero"),
    ("SELECT * FROM p WHERE id = 'abc'", (), "22018", "abc"),
    ("SELECT * FROM p WHERE id = ?", ("abc",), "22018", "id"),
    ("SELECT * FROM p WHERE d = 'soon'", (), "22007", "soon"),
    ("SELECT * FROM p WHERE d = ?", ("soon",), "22007", "d"),
    ("SELECT name FROM p GROUP BY id", (), "42000", "name"),
    ("SELECT name, COUNT(*) FROM p", (), "42000", "name"),
]


def stored_before(db, script):
    """Definitions written by an earlier version, as the file kept them."""
    old = sqlite3.connect(db)
    old.executescript(script)
    old.close()


def rows(cur, sql, *params):
    return [tuple(r) for r in cur.execute(sql, *params).fetchall()]


@pytest.mark.parametrize("variant", VARIANTS)
def test_refused_as_a_server_refuses(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE p (id INTEGER, name VARCHAR(20), r REAL, f FLOAT, n NUMERIC(10,2), d DATE)")
    cur.execute("INSERT INTO p VALUES (1, 'one', 1.5, 2.5, 0, '2024-01-02')")
    for sql, params, state, words in REFUSED:
        with pytest.raises(pyodbc.Error) as e:
            cur.execute(sql, *params)
            cur.fetchall()
        assert e.value.args[0] == state, (sql, e.value.args)
        assert words in e.value.args[1], (sql, e.value.args)
    # Nothing was written; the connection goes on.
    assert rows(cur, "SELECT id, name, r, f FROM p") == [(1, "one", 1.5, 2.5)]
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_what_a_server_accepts_keeps_its_answers(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE p (id INTEGER, name VARCHAR(20), d DATE)")
    cur.execute("INSERT INTO p VALUES (1, 'one', '2024-01-02'), (2, 'two', '2024-02-03')")
    assert rows(cur, 'SELECT "ID", "name" FROM "PUB"."P" WHERE id = ?', 1) == [(1, "one")]
    assert rows(cur, "SELECT id FROM p WHERE id = ' 2 ' AND d = ?", "2024-02-03") == [(2,)]
    assert rows(cur, "SELECT 7 / 2, id / id FROM p WHERE id = 1") == [(3, 1)]
    assert rows(cur, "SELECT id, COUNT(*), MAX(name), 'k' FROM p GROUP BY id ORDER BY id") == [
        (1, 1, "one", "k"), (2, 1, "two", "k")]
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_views_divide_as_statements_do(db, variant):
    # A view made before views were guarded.
    stored_before(db, "CREATE TABLE a (k INTEGER, v INTEGER); INSERT INTO a VALUES (1, 0), (2, 5);"
                      "CREATE VIEW vold AS SELECT k, 10 / v AS d FROM a;")
    cn = connect(db, variant, autocommit=True)
    cur = cn.cursor()
    cur.execute("CREATE VIEW vz AS SELECT k, 10 / v AS d FROM a")
    cur.execute("CREATE VIEW vzz AS SELECT k, d + 1 AS e FROM vz")
    for sql, params in [("SELECT * FROM vz", ()), ("SELECT * FROM vold", ()), ("SELECT e FROM vzz", ()),
                        ("SELECT a.k, vz.d FROM a JOIN vz ON vz.k = a.k", ()),
                        ("SELECT d FROM vz WHERE k = ?", (1,))]:
        with pytest.raises(pyodbc.Error) as e:
            cur.execute(sql, *params)
            cur.fetchall()
        assert e.value.args[0] == "22012", (sql, e.value.args)
        assert "Division by zero" in e.value.args[1], (sql, e.value.args)
    # The values stay, whatever type the columns are described with.
    def texts(sql, *params):
        return [tuple(str(v) for v in r) for r in rows(cur, sql, *params)]
    assert texts("SELECT d FROM vz WHERE k = ?", 2) == [("2",)]
    assert texts("SELECT * FROM vold WHERE k = 2") == [("2", "2")]
    assert texts("SELECT e FROM vzz WHERE k = 2") == [("3",)]
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_view_columns_keep_the_types_of_their_expressions(db, variant):
    # A view made before its columns were typed.
    stored_before(db, "CREATE TABLE t (a INTEGER, b VARCHAR(10), d NUMERIC(10,2)); INSERT INTO t VALUES (1, 'x', 2.5);"
                      "CREATE VIEW vold AS SELECT a + 1 AS x FROM t;")
    cn = connect(db, variant, autocommit=True)
    cur = cn.cursor()
    cur.execute("CREATE VIEW v1 AS SELECT a + 1 AS x, b || 'z' AS s, d * 2 AS dd, COUNT(*) AS n FROM t "
                "GROUP BY a, b, d")
    cur.execute("CREATE VIEW v2 (p, q) AS SELECT 2, 'lit' FROM t")
    cur.execute("CREATE VIEW v3 AS SELECT t.*, x + 1 AS z FROM t JOIN v1 ON v1.x = t.a + 1")
    for sql, types, row in [
            ("SELECT * FROM v1", [int, str, Decimal, int], (2, "xz", Decimal("5.00"), 1)),
            ("SELECT p, q FROM v2", [int, str], (2, "lit")),
            ("SELECT * FROM v3", [int, str, Decimal, int], (1, "x", Decimal("2.50"), 3)),
            ("SELECT x FROM vold", [str], ("2",))]:
        cur.execute(sql)
        assert [d[1] for d in cur.description] == types, sql
        assert tuple(cur.fetchone()) == row, sql
    # The catalog and the type checks see the same types.
    assert [(c.column_name, c.type_name, c.decimal_digits) for c in cur.columns(table="v1")] == [
        ("x", "integer", 0), ("s", "varchar", None), ("dd", "numeric", 2), ("n", "integer", 0)]
    with pytest.raises(pyodbc.Error) as e:
        cur.execute("SELECT x FROM v1 WHERE x = 'abc'")
    assert e.value.args[0] == "22018"
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_a_view_answers_as_its_query_does(db, variant):
    cn = connect(db, variant, autocommit=True)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (k INTEGER, d NUMERIC(30,2), name VARCHAR(10))")
    cur.execute("CREATE TABLE u (k INTEGER, y INTEGER)")
    cur.execute("INSERT INTO t VALUES (1, 9.50, 'a'), (2, 10.25, 'b'), (3, NULL, 'c')")
    cur.execute("INSERT INTO u VALUES (1, 100)")
    # A view whose query would be refused is refused when it is made.
    for sql, state in [("CREATE VIEW bad AS SELECT k, nosuch FROM t", "42S22"),
                       ("CREATE VIEW bad AS SELECT name FROM t GROUP BY k", "42000"),
                       ("CREATE VIEW bad AS SELECT k FROM t WHERE k = 'abc'", "22018")]:
        with pytest.raises(pyodbc.Error) as e:
            cur.execute(sql)
        assert e.value.args[0] == state, (sql, e.value.args)
    cur.execute("CREATE VIEW ok1 AS SELECT 1 AS k FROM t")  # the name "bad" is still free
    cur.execute("CREATE VIEW bad AS SELECT k FROM t")
    # Exact numbers compare and sort by value, outer-join markers and special
    # values work, as in the same query.
    cur.execute("CREATE VIEW w AS SELECT k, COALESCE(d, 0) AS c FROM t")
    cur.execute("CREATE VIEW oj AS SELECT t.k, u.y FROM t, u WHERE t.k = u.k (+)")
    cur.execute("CREATE VIEW sd AS SELECT k, SYSDATE AS today FROM t")
    for view, query in [
            ("SELECT k FROM w WHERE c > 9 ORDER BY c DESC", None),
            ("SELECT k, y FROM oj ORDER BY k", "SELECT t.k, u.y FROM t, u WHERE t.k = u.k (+) ORDER BY t.k"),
            ("SELECT COUNT(*) FROM sd WHERE today = SYSDATE", "SELECT COUNT(*) FROM t")]:
        got = rows(cur, view)
        assert got == (rows(cur, query) if query else [(2,), (1,)]), view
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_a_value_of_several_branches_keeps_every_branch(db, variant):
    # CASE results, COALESCE arguments and UNION branches are described with
    # a type that holds each of them: nothing is cut or refused as too long.
    cn = connect(db, variant, autocommit=True)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (k INTEGER, n INTEGER, s VARCHAR(3), d NUMERIC(10,3), m SMALLINT)")
    cur.execute("INSERT INTO t VALUES (2, NULL, 'abc', 1.125, 7)")
    for sql, want in [
            ("SELECT CASE WHEN k = 1 THEN 1 ELSE 2.5 END FROM t", [(Decimal("2.5"),)]),
            ("SELECT COALESCE(n, 2.5), COALESCE(n, d), IFNULL(n, NULL) FROM t", [(Decimal("2.5"), Decimal("1.125"), None)]),
            ("SELECT CASE WHEN k = 1 THEN s ELSE 'longer text' END FROM t", [("longer text",)]),
            ("SELECT DECODE(k, 1, s, 2, 'two and more') FROM t", [("two and more",)]),
            ("SELECT s FROM t UNION SELECT 'longer text' FROM t ORDER BY 1", [("abc",), ("longer text",)]),
            ("SELECT k FROM t UNION ALL SELECT d FROM t ORDER BY 1", [(Decimal("1.125"),), (Decimal("2.000"),)]),
            ("SELECT 1 FROM t UNION SELECT 2.5 FROM t UNION SELECT NULL FROM t ORDER BY 1",
             [(Decimal("1.0"),), (Decimal("2.5"),), (None,)])]:
        assert rows(cur, sql) == want, sql
    # A small integer literal keeps a SMALLINT a SMALLINT.
    cur.execute("SELECT CASE WHEN k = 1 THEN m ELSE 0 END FROM t")
    assert cur.description[0][1] is int and rows(cur, "SELECT COALESCE(m, -1) FROM t") == [(7,)]
    cn.close()
