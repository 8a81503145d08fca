"""Catalog functions through pyodbc and unixODBC's isql, on both drivers."""
import os
import subprocess

import pytest

from kvtest import connect, db, driver_name  # noqa: F401 (db is a fixture)

SCHEMA = [
    "CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30) NOT NULL UNIQUE)",
    "CREATE TABLE emp (eno INTEGER NOT NULL, dno INTEGER NOT NULL, nm VARCHAR(40), "
    "PRIMARY KEY (eno, dno), FOREIGN KEY (dno) REFERENCES dept (id))",
    "CREATE TABLE assign (task INTEGER NOT NULL PRIMARY KEY, a_eno INTEGER, a_dno INTEGER, "
    "FOREIGN KEY (a_eno, a_dno) REFERENCES emp (eno, dno))",
    "CREATE VIEW v_emp AS SELECT eno, nm FROM emp",
    "CREATE TABLE a_b (x INTEGER)",
    "CREATE TABLE axb (x INTEGER)",
    "CREATE TABLE \"it's_100%\" (\"col_'q'\" INTEGER NOT NULL PRIMARY KEY)",
]


@pytest.fixture(params=["w", "a"])
def cur(request, db):  # noqa: F811
    cn = connect(db, request.param)
    c = cn.cursor()
    for sql in SCHEMA:
        c.execute(sql)
    yield c
    cn.close()


def test_tables_and_columns(cur):
    names = [r.table_name for r in cur.tables(schema="PUB", tableType="TABLE,VIEW")]
    assert names == ["a_b", "assign", "axb", "dept", "emp", "it's_100%", "v_emp"]
    assert [r.table_name for r in cur.tables(table="a\\_b")] == ["a_b"]
    assert [r.table_name for r in cur.tables(table="it's\\_100\\%")] == ["it's_100%"]
    assert [r.table_type for r in cur.tables(table="v_emp")] == ["VIEW"]
    cols = [(r.column_name, r.data_type, r.type_name, r.column_size, r.nullable, r.ordinal_position)
            for r in cur.columns(table="emp")]
    assert cols[0] == ("eno", 4, "integer", 10, 0, 1)
    assert cols[2][0] == "nm" and cols[2][3:] == (40, 1, 3)
    assert [r.column_name for r in cur.columns(table="it's_100%")] == ["col_'q'"]


def test_keys_statistics_and_row_id(cur):
    assert [(r.column_name, r.key_seq, r.pk_name) for r in cur.primaryKeys("emp")] == \
        [("eno", 1, "PK_emp"), ("dno", 2, "PK_emp")]
    assert [(r.pkcolumn_name, r.fkcolumn_name, r.key_seq) for r in cur.foreignKeys(table="emp")] == \
        [("eno", "a_eno", 1), ("dno", "a_dno", 2)]
    assert [(r.pktable_name, r.fkcolumn_name) for r in cur.foreignKeys(foreignTable="emp")] == [("dept", "dno")]
    stats = [(r.index_name, r.ordinal_position, r.column_name, r.non_unique) for r in cur.statistics("dept")]
    assert stats == [("PK_dept", 1, "id", 0), ("UQ_dept_1", 1, "name", 0)]
    assert [(r.column_name, r.data_type) for r in cur.rowIdColumns("dept")][0] == ("id", 4)
    assert cur.rowVerColumns("dept").fetchall() == []


def test_type_info(cur):
    rows = cur.getTypeInfo().fetchall()
    assert [r.type_name for r in rows][:3] == ["character", "varchar", "bit"]
    assert [r.data_type for r in rows if r.type_name == "date"] == [91]
    row = cur.getTypeInfo(4).fetchone()
    assert (row.type_name, row.data_type, row.column_size) == ("integer", 4, 10)
    assert cur.getTypeInfo(-1).fetchall() == []


@pytest.mark.parametrize("tool", ["isql", "iusql"])
def test_isql_help_lists_tables_and_columns(db, tool, tmp_path):  # noqa: F811
    cn = connect(db)
    for sql in SCHEMA:
        cn.cursor().execute(sql)
    cn.close()
    name = "cat_%s_%d" % (tool, os.getpid())
    ini = tmp_path / "odbc.ini"
    ini.write_text("[%s]\nDriver = %s\nDatabaseName = %s\n" % (name, driver_name("w"), db))
    env = dict(os.environ, ODBCINI=str(ini))
    out = subprocess.run([tool, "-v", name], input="help\nhelp emp\n", capture_output=True, text=True, env=env,
                         timeout=60)
    tables, _, columns = out.stdout.partition("SQL> help emp")
    for table in ["dept", "emp", "assign", "v_emp", "it's_100%"]:
        assert "| %s " % table in tables, out.stdout
    rows = [line for line in columns.splitlines() if line.startswith("|") and "| emp " in line]
    assert [line.split("|")[4].strip() for line in rows] == ["eno", "dno", "nm"], out.stdout
