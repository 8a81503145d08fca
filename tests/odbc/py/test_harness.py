"""The pyodbc harness itself: both drivers are registered and load."""
import pyodbc

from kvtest import connect, db, driver_name  # noqa: F401  (db is a fixture)


def test_driver_manager_loads_both_drivers(db):
    assert {driver_name("w"), driver_name("a")} <= set(pyodbc.drivers())
    for variant in ("w", "a"):
        try:
            connect(db, variant).close()
        except pyodbc.Error as e:
            # Whatever the driver answers, the driver manager found and loaded it.
            assert "Can't open lib" not in str(e)
            assert "not found" not in str(e)
