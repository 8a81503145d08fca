#!/usr/bin/env python3
"""Writes corpus.sql: the SQL statements that the tests spell out as string
literals (tests/**/*.cc and tests/**/*.py), one a line, sorted, each once.
The corpus is kept as made, so that a run of fuzz_sqltext with its seed is
the same run every time; remaking it (from the repository's root,
    python3 tests/odbc/fuzz/make_corpus.py > tests/odbc/fuzz/corpus.sql
) gives the fuzzer new statements and a new run.
"""
import pathlib
import re

STARTS = re.compile(r"^\s*(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|WITH|GRANT|REVOKE|SET|CALL|\{\s*(call|\?\s*=|oj|fn))\b",
                    re.IGNORECASE)
C_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
PY_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"|\'((?:[^\'\\\n]|\\.)*)\'')


def unescape(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            out.append({"n": " ", "t": " ", "r": " ", "\\": "\\", '"': '"', "'": "'"}.get(n, "\\" + n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def main():
    root = pathlib.Path("tests")
    found = set()
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cc", ".py") or "fuzz" in path.parts:
            continue
        text = path.read_text(errors="replace")
        pattern = C_LITERAL if path.suffix == ".cc" else PY_LITERAL
        for m in pattern.finditer(text):
            lit = unescape(next(g for g in m.groups() if g is not None) if path.suffix == ".py" else m.group(1))
            lit = " ".join(lit.split())
            if 8 <= len(lit) <= 400 and STARTS.match(lit) and all(0x20 <= ord(ch) < 0x7F for ch in lit):
                found.add(lit)
    for s in sorted(found):
        print(s)


if __name__ == "__main__":
    main()
