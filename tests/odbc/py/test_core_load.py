"""Both drivers load through unixODBC and answer pyodbc themselves."""
import os

import pyodbc
import pytest


@pytest.mark.parametrize("driver", ["KV_DRIVER_W", "KV_DRIVER_A"])
def test_connect_reaches_the_driver(driver, tmp_path):
    db = tmp_path / "core.db"
    db.write_bytes(b"")
    conn_str = "DRIVER={%s};DATABASENAME=%s;PWD=x;" % (os.environ[driver], db)
    try:
        pyodbc.connect(conn_str, autocommit=True).close()
    except pyodbc.Error as e:
        state, message = e.args[0], e.args[1]
        # The driver's own diagnostic, not a load failure of the manager.
        assert state not in ("IM002", "IM003"), message
        assert "[Brindlex][ODBC]" in message, message
