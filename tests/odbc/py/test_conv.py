"""Values through pyodbc: a SELECT of each column type gives back the Python
value that was inserted through parameters, in both drivers (Decimal exactly,
datetime to the milliseconds the database keeps, bytes, str with characters
outside the BMP, integer limits, NULLs)."""
import datetime
import decimal

import pyodbc
import pytest

from kvtest import connect, db  # noqa: F401

VARIANTS = ["w", "a"]

D = decimal.Decimal

# (column type, values inserted, values expected back (None: the same))
CASES = [
    ("VARCHAR(60)", ["", "plain", "d\u00e9j\u00e0 \u4e2d\u6587 \U0001F600\U00010348 end"], None),
    ("VARCHAR(31995)", ["\u00e9\u4e2d\U0001F600z" * 2500], None),
    ("CHAR(8)", ["ab\u00e9d"], None),  # blank-padded: compared without the blanks
    ("NUMERIC(10,2)", [D("12345678.90"), D("-0.05"), D("0.00")], None),
    ("DECIMAL(15,3)", [D("123456789012.345"), D("-999999999999.999")], None),
    ("NUMERIC(18,0)", [D("999999999999999"), D("-1")], None),
    ("TINYINT", [-128, 127, 0], None),
    ("SMALLINT", [-32768, 32767], None),
    ("INTEGER", [-2147483648, 2147483647], None),
    ("BIGINT", [-9223372036854775808, 9223372036854775807, 0], None),
    ("REAL", [1.5, -0.25, 2.0 ** 100], None),  # exact in single precision
    ("DOUBLE PRECISION", [0.1, -1e300, 2.0 ** 53 + 2], None),
    ("FLOAT", [1.0 / 3], None),
    ("BIT", [True, False], None),
    ("DATE", [datetime.date(2024, 2, 29), datetime.date(1, 1, 1), datetime.date(9999, 12, 31)], None),
    ("TIME", [datetime.time(13, 45, 7), datetime.time(0, 0, 0)], None),
    ("TIMESTAMP", [datetime.datetime(2024, 2, 29, 13, 45, 7, 123000),
                   datetime.datetime(2024, 2, 29, 13, 45, 7, 123456),
                   datetime.datetime(1999, 12, 31, 23, 59, 59)],
     [datetime.datetime(2024, 2, 29, 13, 45, 7, 123000),
      datetime.datetime(2024, 2, 29, 13, 45, 7, 123000),
      datetime.datetime(1999, 12, 31, 23, 59, 59)]),
    ("VARBINARY(300)", [b"", b"\x00\xff\x10", bytes(range(256))], None),
    ("VARBINARY(31995)", [bytes((k * 131) & 0xFF for k in range(30011))], None),
]


@pytest.mark.parametrize("variant", VARIANTS)
def test_each_type_round_trips(db, variant):
    cn = connect(db, variant)
    cur = cn.cursor()
    for k, (ctype, values, expected) in enumerate(CASES):
        table = "t%d" % k
        cur.execute("CREATE TABLE %s (id INTEGER, v %s)" % (table, ctype))
        rows = list(enumerate(values)) + [(len(values), None)]
        cur.executemany("INSERT INTO %s VALUES (?, ?)" % table, rows)
        cur.execute("SELECT v FROM %s ORDER BY id" % table)
        got = [r[0] for r in cur.fetchall()]
        want = list(expected or values) + [None]
        for w, g in zip(want, got):
            assert type(g) is type(w), (ctype, w, g)
            if isinstance(w, str) and ctype.startswith("CHAR"):
                g = g.rstrip(" ")
            assert g == w, (ctype, w, g)
        assert len(got) == len(want), ctype
    cn.close()


@pytest.mark.parametrize("variant", VARIANTS)
def test_decimal_beyond_double_precision(db, variant):
    """Decimals wider than a double, up to 38 digits, come back exactly and
    compare and sort as numbers, by literal and by parameter."""
    cn = connect(db, variant)
    cur = cn.cursor()
    cur.execute("CREATE TABLE d (k INTEGER, v DECIMAL(38,4))")
    values = [D("123456789012345678.90"), D("-1234567890123456789012345678901234.5678"),
              D("12345678901234567.0101"), D("12345678901234567.0102"), D("0.0001")]
    cur.executemany("INSERT INTO d VALUES (?, ?)", list(enumerate(values)))
    # Rounded to the scale, this one has a digit too many.
    with pytest.raises(pyodbc.Error) as err:
        cur.execute("INSERT INTO d VALUES (9, ?)", D("9999999999999999999999999999999999.99995"))
    assert err.value.args[0] in ("22003", "HY019")
    cur.execute("SELECT v FROM d ORDER BY k")
    got = [r[0] for r in cur.fetchall()]
    assert got == values
    assert all(g.as_tuple().exponent == -4 for g in got)
    cur.execute("SELECT k FROM d ORDER BY v DESC")
    assert [r[0] for r in cur.fetchall()] == [0, 3, 2, 4, 1]
    cur.execute("SELECT k FROM d WHERE v > ?", D("12345678901234567.0101"))
    assert sorted(r[0] for r in cur.fetchall()) == [0, 3]
    cur.execute("SELECT k FROM d WHERE v = 12345678901234567.0102")
    assert [r[0] for r in cur.fetchall()] == [3]
    cn.close()
