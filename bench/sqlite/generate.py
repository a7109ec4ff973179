#!/usr/bin/env python3
"""Writes the SQLite benchmark and example pairs into DATA_DIR, deterministically.

  perf_a.db / perf_b.db          a 200 000-row table, 1 % of the rows changed
  migration_a.db / _b.db         user_version 3 -> 4, table x removed, a added, index i1 -> i2,
                                 column c added to b (so b's rows change)
  onerow_a.db / _b.db            one row added
  vacuum_a.db / _b.db            a VACUUM INTO copy of a database with an INTEGER PRIMARY KEY
  version_a.db / _b.db           only PRAGMA user_version changed
  grow_a.db / _b.db              150 000 rows against 250 000 rows
  edit250k_a.db / _b.db          250 000 rows on both sides, one value changed
"""
import os
import random
import sqlite3
import sys


def fresh(path):
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    return sqlite3.connect(path)


def people(path, count, changed_every=0, seed=1):
    db = fresh(path)
    db.execute("CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, email TEXT, score REAL, visits INTEGER, avatar BLOB)")
    db.execute("CREATE INDEX people_email ON people(email)")
    rows = []
    for i in range(1, count + 1):
        r = random.Random(seed * 1000003 + i)
        name = "name%d" % r.randint(0, 10**9)
        if changed_every and i % changed_every == 0:
            name += " (edited)"
        rows.append((i, name, "user%d@example.com" % i, r.random() * 100, r.randint(0, 10**6), r.randbytes(16)))
    db.executemany("INSERT INTO people VALUES (?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    db.close()


def script(path, sql):
    db = fresh(path)
    db.executescript(sql)
    db.commit()
    db.close()


def numbers(path, count, edit=None):
    db = fresh(path)
    db.executescript(
        "CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
        "INSERT INTO big SELECT i, 'row ' || i FROM n;" % count)
    if edit:
        db.execute("UPDATE big SET v = 'edited' WHERE id = ?", (edit,))
    db.commit()
    db.close()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/drevalon-sqlite"
    os.makedirs(out, exist_ok=True)
    os.chdir(out)
    people("perf_a.db", 200000)
    people("perf_b.db", 200000, changed_every=100)

    script("migration_a.db", "PRAGMA user_version = 3; CREATE TABLE b(id INTEGER PRIMARY KEY, name TEXT);"
           "CREATE TABLE x(q); CREATE INDEX i1 ON b(name); INSERT INTO b(name) VALUES ('ann'), ('bob');")
    script("migration_b.db", "PRAGMA user_version = 4; CREATE TABLE a(z); CREATE TABLE b(id INTEGER PRIMARY KEY, name TEXT, c);"
           "CREATE INDEX i2 ON b(c); INSERT INTO b(name) VALUES ('ann'), ('bob');")

    base = "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t(v) VALUES ('a'), ('b'), ('c');"
    script("onerow_a.db", base)
    script("onerow_b.db", base + "INSERT INTO t(v) VALUES ('d');")

    script("vacuum_a.db", base + "DELETE FROM t WHERE id = 2; CREATE TABLE pad(x);"
           "INSERT INTO pad VALUES (randomblob(50000)); DROP TABLE pad;")
    fresh("vacuum_b.db").close()
    os.remove("vacuum_b.db")
    db = sqlite3.connect("vacuum_a.db")
    db.execute("VACUUM INTO 'vacuum_b.db'")
    db.close()

    script("version_a.db", base + "PRAGMA user_version = 1;")
    script("version_b.db", base + "PRAGMA user_version = 2;")

    numbers("grow_a.db", 150000)
    numbers("grow_b.db", 250000)
    numbers("edit250k_a.db", 250000)
    numbers("edit250k_b.db", 250000, edit=123456)


if __name__ == "__main__":
    main()
