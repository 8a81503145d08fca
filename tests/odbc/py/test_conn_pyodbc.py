"""Connecting through unixODBC with pyodbc, isql and iusql."""
import os
import subprocess

import pyodbc
import pytest

from kvtest import conn_str, db, driver_name  # noqa: F401

VARIANTS = ["w", "a"]


@pytest.mark.parametrize("variant", VARIANTS)
def test_manual_commit_stays_manual(db, variant):
    cn = pyodbc.connect(conn_str(db, variant), autocommit=False)
    assert cn.autocommit is False
    cn.close()
    cn = pyodbc.connect(conn_str(db, variant), autocommit=False,
                        attrs_before={pyodbc.SQL_ATTR_AUTOCOMMIT: 0})
    assert cn.autocommit is False
    assert cn.getinfo(pyodbc.SQL_DBMS_NAME) == "PROGRESS"
    cn.commit()
    cn.rollback()
    cn.close()
    cn = pyodbc.connect(conn_str(db, variant), autocommit=True)
    assert cn.autocommit is True
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_switching_to_autocommit_keeps_the_open_work(db, variant):
    cn = pyodbc.connect(conn_str(db, variant), autocommit=True)
    cn.execute("CREATE TABLE p (id INTEGER PRIMARY KEY)")
    cn.close()
    cn = pyodbc.connect(conn_str(db, variant), autocommit=False)
    cn.execute("INSERT INTO p VALUES (1)")
    cn.execute("INSERT INTO p VALUES (2)")
    cn.autocommit = True
    cn.close()
    cn = pyodbc.connect(conn_str(db, variant), autocommit=True)
    assert [tuple(r) for r in cn.execute("SELECT id FROM p ORDER BY id")] == [(1,), (2,)]
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_file_dsn(db, variant, tmp_path):
    path = tmp_path / "conn.dsn"
    path.write_text("[ODBC]\nDRIVER = %s\nDATABASENAME = %s\n" % (driver_name(variant), db))
    cn = pyodbc.connect("FILEDSN=%s" % path)
    assert cn.getinfo(pyodbc.SQL_DATABASE_NAME) == db
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_missing_initial_sql_file_named_whole_in_the_trace(db, variant, tmp_path):
    # A fresh process: the driver opens its trace when it loads.
    name = "/nonexistent" + ("/" + "d" * 200) * 15 + "/init"
    trace = tmp_path / "initsql.trc"
    script = ("import pyodbc, sys; pyodbc.connect(sys.argv[1]).close()")
    env = dict(os.environ, BDX_DEBUGFILE=str(trace))
    out = subprocess.run(["/usr/bin/python3", "-c", script, conn_str(db, variant, "INITSQL=" + name)],
                         capture_output=True, text=True, env=env, timeout=60)
    assert out.returncode == 0, out.stderr
    text = trace.read_text()
    assert ("unable to read from initial SQL file %s.sql (No such file or directory)" % name) in text


def test_missing_database_is_a_clear_error(tmp_path):
    with pytest.raises(pyodbc.Error) as err:
        pyodbc.connect(conn_str(str(tmp_path / "nope" / "x.db")))
    assert "08001" in str(err.value)


@pytest.mark.parametrize("tool", ["isql", "iusql"])
def test_isql_connects_through_a_dsn(db, tool, tmp_path):
    name = "conn_%s_%d" % (tool, os.getpid())
    ini = tmp_path / "odbc.ini"
    ini.write_text("[%s]\nDriver = %s\nDatabaseName = %s\n" % (name, driver_name("w"), db))
    env = dict(os.environ, ODBCINI=str(ini))
    out = subprocess.run([tool, "-v", name], input="", capture_output=True, text=True, env=env, timeout=60)
    assert "Connected!" in out.stdout, out.stdout + out.stderr
