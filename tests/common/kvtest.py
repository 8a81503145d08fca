"""Shared helpers of the pyodbc end-to-end tests (tests/odbc/py).

ctest sets ODBCSYSINI/ODBCINI to the project-local ini files and names the two
drivers in KV_DRIVER_W / KV_DRIVER_A; a test gets a fresh database file from
the `db` fixture (an empty file is an empty database):

    from kvtest import db, connect

    def test_something(db):
        cn = connect(db)
"""
import os

import pyodbc
import pytest


def driver_name(variant="w"):
    """Description of the Unicode ('w') or ANSI ('a') driver in odbcinst.ini."""
    return os.environ["KV_DRIVER_W" if variant == "w" else "KV_DRIVER_A"]


def conn_str(db_path, variant="w", extra=""):
    """DSN-less connect string for a driver on a database file."""
    return "DRIVER={%s};DATABASENAME=%s;%s" % (driver_name(variant), db_path, extra)


def connect(db_path, variant="w", extra="", **kwargs):
    kwargs.setdefault("autocommit", True)
    return pyodbc.connect(conn_str(db_path, variant, extra), **kwargs)


@pytest.fixture
def db(tmp_path):
    """Path of a fresh, empty database file."""
    path = tmp_path / "test.db"
    path.touch()
    return str(path)
