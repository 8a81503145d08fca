"""Fetching through pyodbc: fetchall and fetchmany of mixed types."""
import datetime
import decimal

import pytest

from kvtest import connect, db  # noqa: F401

VARIANTS = ["w", "a"]


def _rows(n):
    out = []
    for i in range(n):
        out.append((
            i,
            "text %d \u00e9\u4e2d\U0001F600" % i if i % 7 else None,
            i * 1.25,
            decimal.Decimal("%d.%02d" % (i, i % 100)),
            datetime.date(2000 + i % 30, 1 + i % 12, 1 + i % 28),
            datetime.datetime(2020, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60),
            bytes([i % 256, (i * 3) % 256, 0, 255]),
        ))
    return out


@pytest.mark.parametrize("variant", VARIANTS)
def test_fetchall_mixed_types(db, variant):
    cn = connect(db, variant, autocommit=False)
    cur = cn.cursor()
    cur.execute("CREATE TABLE m (i INTEGER, s VARCHAR(60), d DOUBLE PRECISION, n NUMERIC(10,2), "
                "dt DATE, ts TIMESTAMP, b VARBINARY(10))")
    rows = _rows(300)
    cur.executemany("INSERT INTO m VALUES (?, ?, ?, ?, ?, ?, ?)", rows)
    cn.commit()
    cur.execute("SELECT i, s, d, n, dt, ts, b FROM m ORDER BY i")
    got = cur.fetchall()
    assert len(got) == 300
    for want, row in zip(rows, got):
        assert tuple(row) == want
    # fetchmany in blocks, then the end of the result.
    cur.execute("SELECT i, s FROM m ORDER BY i")
    seen = 0
    while True:
        block = cur.fetchmany(64)
        if not block:
            break
        for row in block:
            assert row[0] == seen
            seen += 1
    assert seen == 300
    assert cur.fetchone() is None
    cn.close()
