// Node's odbc package as a real client of one driver (its description in
// odbcinst.ini is the first argument): results read in rowsets of several
// rows. The package positions on each row of a rowset with SQLSetPos before
// it reads the row, since the driver reports SQL_GD_BLOCK, on the
// forward-only cursors it asks for. Changes of no row count 0. Prints "ok"
// when every check holds.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const odbc = require('odbc');

const rowCount = 8;
const want = [];
for (let id = 1; id <= rowCount; ++id)
  want.push({ id, name: `n${id}`, amount: id + 0.5, day: `2024-01-0${id}` });

// Every row of a cursor over `total` rows, checking that each fetch but the
// last brings `size` rows.
async function readCursor(cursor, size, total) {
  const rows = [];
  for (;;) {
    const part = await cursor.fetch();
    if (part.length === 0)
      break;
    assert.ok(part.length === size || rows.length + part.length === total, `a rowset of ${part.length}`);
    rows.push(...part.map((r) => ({ ...r })));
  }
  await cursor.close();
  return rows;
}

async function main() {
  const driver = process.argv[2];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvnode.'));
  try {
    const db = path.join(dir, 'node.db');
    fs.writeFileSync(db, '');
    const conn = await odbc.connect(`DRIVER={${driver}};DATABASENAME=${db};`);
    await conn.query('CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), amount NUMERIC(8,2), day DATE)');
    for (const r of want)
      await conn.query('INSERT INTO t VALUES (?, ?, ?, ?)', [r.id, r.name, r.amount, r.day]);
    // Changes of no row count 0 (the driver answers SQL_NO_DATA for them).
    assert.equal((await conn.query("UPDATE t SET name = 'x' WHERE id > 100")).count, 0);
    assert.equal((await conn.query('DELETE FROM t WHERE id = ?', [100])).count, 0);
    const sql = 'SELECT id, name, amount, day FROM t ORDER BY id';

    // Row by row, then a cursor handing out rowsets of 3, the last one
    // short.
    const all = await conn.query(sql);
    assert.deepEqual(Array.from(all, (r) => ({ ...r })), want);
    assert.deepEqual(await readCursor(await conn.query(sql, { cursor: true, fetchSize: 3 }), 3, rowCount), want);

    // A prepared statement with a parameter, as a cursor of rowsets of 4.
    const stmt = await conn.createStatement();
    await stmt.prepare('SELECT id, name, amount, day FROM t WHERE id > ? ORDER BY id');
    await stmt.bind([2]);
    const rest = await readCursor(await stmt.execute({ cursor: true, fetchSize: 4 }), 4, rowCount - 2);
    assert.deepEqual(rest, want.slice(2));
    await stmt.close();
    await conn.close();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().then(
  () => console.log('ok'),
  (e) => {
    console.log(`failed: ${e.message}${e.odbcErrors ? ' ' + JSON.stringify(e.odbcErrors) : ''}`);
    process.exitCode = 1;
  },
);
