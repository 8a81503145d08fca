"""Long text read by pyodbc, which fetches a long value in pieces of 4096
bytes and joins them taking each cut piece as the buffer less its terminator:
"é€😀abc" repeated comes back unchanged, whatever character straddles a
piece boundary, as UTF-8 (SQL_C_CHAR) and as UTF-16 (SQL_C_WCHAR), in both
drivers."""
import pyodbc
import pytest

from kvtest import connect, db  # noqa: F401

UNIT = "\u00e9\u20ac\U0001F600abc"  # 2 + 3 + 4 + 1 + 1 + 1 bytes, 7 UTF-16 units


@pytest.mark.parametrize("variant", ["w", "a"])
@pytest.mark.parametrize("ctype", ["char", "wchar"])
def test_long_text_survives_pieces(db, variant, ctype):
    cn = connect(db, variant)
    if ctype == "char":
        for sqltype in (pyodbc.SQL_CHAR, pyodbc.SQL_WCHAR):
            cn.setdecoding(sqltype, encoding="utf-8", ctype=pyodbc.SQL_CHAR)
    else:
        for sqltype in (pyodbc.SQL_CHAR, pyodbc.SQL_WCHAR):
            cn.setdecoding(sqltype, encoding="utf-16le", ctype=pyodbc.SQL_WCHAR)
    cur = cn.cursor()
    cur.execute("CREATE TABLE t (id INTEGER, v VARCHAR(31995))")
    # Prefixes of 0 to 11 bytes move every byte of every character across
    # the boundaries of the 4096-byte pieces.
    values = ["x" * k + UNIT * 1500 for k in range(12)]
    cur.executemany("INSERT INTO t VALUES (?, ?)", list(enumerate(values)))
    for i, want in enumerate(values):
        got = cur.execute("SELECT v FROM t WHERE id = ?", i).fetchone()[0]
        assert len(got) == len(want), "prefix %d" % i
        assert got == want, "prefix %d: first difference at %d" % (
            i, next(k for k in range(len(want)) if got[k] != want[k]))
    cn.close()
