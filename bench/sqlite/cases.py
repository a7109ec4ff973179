#!/usr/bin/env python3
"""Small SQLite pairs that each show one behaviour of the comparison, run through drevalon-bench.

    python3 bench/sqlite/cases.py DATA_DIR BENCH [BASELINE_BENCH]

Makes the pairs in DATA_DIR (each case a folder with a.db and b.db), runs BENCH (and BASELINE_BENCH,
say a build of an earlier commit, for a before/after table) on each, and prints per case and build:
whether `cmp` finds the two files equal, the verdict's identical and truncated flags, its headline,
its reasons and the kinds of its changes (or the error). It ends by checking every result against
one promise: no result gives "Their contents match byte for byte." while `cmp` says the files
differ. Exit status 1 when a result of BENCH breaks it.
"""
import os
import shutil
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import promise_cases  # noqa: E402


def make(path, sql):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(sql)
    db.commit()
    db.close()
    return path


def hot_journal(folder):
    """A database left by a writer stopped mid-transaction: the database file with the
    uncommitted pages written into it, and the journal that holds the pages they replaced."""
    committed = "CREATE TABLE t(x); INSERT INTO t VALUES ('committed 1'), ('committed 2'); CREATE TABLE filler(y);"
    live = make(os.path.join(folder, "live.db"), committed)
    make(os.path.join(folder, "a.db"), committed)
    db = sqlite3.connect(live, isolation_level=None)
    # A tiny page cache: the filler's pages push the changed page of t out into the database file.
    db.execute("PRAGMA cache_size = 2")
    db.execute("BEGIN")
    db.execute("INSERT INTO t VALUES ('uncommitted')")
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO filler SELECT printf('%.500c', 'x') FROM n")
    shutil.copyfile(live + "-journal", os.path.join(folder, "b.db-journal"))
    shutil.copyfile(live, os.path.join(folder, "b.db"))
    db.execute("ROLLBACK")
    db.close()
    os.remove(live)


def cases(root):
    base = "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');"
    simple = {
        "36.1 same rows, other storage (VACUUM)": None,
        "36.2 index definition changed": (base + "CREATE INDEX iv ON t(v);", base + "CREATE INDEX iv ON t(v, id);"),
        "36.2 trigger changed": (base + "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;",
                                 base + "CREATE TRIGGER tr AFTER DELETE ON t BEGIN SELECT 1; END;"),
        "36.2 view changed": (base + "CREATE VIEW w AS SELECT v FROM t;", base + "CREATE VIEW w AS SELECT id FROM t;"),
        "36.2 column type changed": (base, base.replace("v TEXT", "v BLOB")),
        "36.3 INTEGER 1 against REAL 1.0": ("CREATE TABLE n(x); INSERT INTO n VALUES (1);",
                                            "CREATE TABLE n(x); INSERT INTO n VALUES (1.0);"),
        "42.6 columns named rowid, oid and _rowid_": (
            "CREATE TABLE r(rowid, oid, _rowid_); INSERT INTO r VALUES (1, 2, 3), (4, 5, 6);",
            "CREATE TABLE r(rowid, oid, _rowid_); INSERT INTO r VALUES (1, 2, 3), (4, 5, 7);"),
    }
    wide = "CREATE TABLE wide(id INTEGER PRIMARY KEY" + "".join(f", c{i}" for i in range(1, 2000)) + ");"
    simple["42.6 a table of 2000 columns"] = (wide + "INSERT INTO wide(id, c1) VALUES (1, 'x');",
                                              wide + "INSERT INTO wide(id, c1) VALUES (1, 'y');")
    for name, pair in simple.items():
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        if pair is None:
            a = make(os.path.join(folder, "a.db"),
                     base + "CREATE TABLE filler(x); INSERT INTO filler VALUES (randomblob(20000)); DROP TABLE filler;")
            b = os.path.join(folder, "b.db")
            if os.path.exists(b):
                os.remove(b)
            sqlite3.connect(a).execute(f"VACUUM INTO '{b}'").connection.close()
        else:
            make(os.path.join(folder, "a.db"), pair[0])
            make(os.path.join(folder, "b.db"), pair[1])

    folder = os.path.join(root, "36.4 above the row limit, equal counts, one row changed")
    os.makedirs(folder, exist_ok=True)
    fill = ("CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
            "SELECT i + 1 FROM n WHERE i < 250000) INSERT INTO big SELECT i, 'row ' || i FROM n;")
    make(os.path.join(folder, "a.db"), fill)
    make(os.path.join(folder, "b.db"), fill + "UPDATE big SET v = 'edited' WHERE id = 123456;")

    folder = os.path.join(root, "36.11 a hot rollback journal")
    os.makedirs(folder, exist_ok=True)
    for leftover in ("b.db", "b.db-journal"):
        if os.path.exists(os.path.join(folder, leftover)):
            os.remove(os.path.join(folder, leftover))
    hot_journal(folder)

    folder = os.path.join(root, "42.8 a file that only looks like a database")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "a.db"), "wb") as f:
        f.write(b"SQLite format 3\0" + b"\x55" * 4080)
    make(os.path.join(folder, "b.db"), base)
    return sorted(os.listdir(root))


if __name__ == "__main__":
    promise_cases.main(cases, "a.db", "b.db", reasons_shown=None)
