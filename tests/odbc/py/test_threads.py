"""pyodbc threads sharing one connection: no crash, no hang, every row."""
import threading

import pytest

from kvtest import connect, db  # noqa: F401

THREADS = 8
ITERATIONS = 1000


@pytest.mark.parametrize("variant", ["w", "a"])
def test_threads_share_one_connection(db, variant):
    cn = connect(db, variant)
    cn.execute("CREATE TABLE t (a INTEGER, b VARCHAR(20))")
    cn.execute("INSERT INTO t VALUES (1, 'one')")
    cn.execute("INSERT INTO t VALUES (2, 'two')")
    failures = []

    def worker():
        try:
            for _ in range(ITERATIONS):
                cur = cn.cursor()
                rows = cur.execute("SELECT a, b FROM t ORDER BY a").fetchall()
                cur.close()
                if [tuple(r) for r in rows] != [(1, "one"), (2, "two")]:
                    failures.append(rows)
                    return
        except Exception as exc:  # any error ends this thread's run
            failures.append(repr(exc))

    threads = [threading.Thread(target=worker, daemon=True) for _ in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads), "a thread hangs"
    assert failures == []
    assert cn.execute("SELECT COUNT(*) FROM t").fetchone()[0] == 2
    cn.close()
