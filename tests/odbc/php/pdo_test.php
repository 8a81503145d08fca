<?php
// PHP's PDO_ODBC as a new user drives it: default options (the driver
// manager's cursor library when needed), prepare, execute with parameters,
// fetch, transactions, and a scrollable cursor. Run once per driver:
//   php pdo_test.php "<driver description>"
// Prints "ok" and exits 0, or names the first failed check and exits 1.

function check($cond, $what) {
    if (!$cond) {
        fwrite(STDERR, "FAILED: $what\n");
        exit(1);
    }
}

$driver = $argv[1] ?? getenv('KV_DRIVER_W');
$db = tempnam(sys_get_temp_dir(), 'kvphp');
try {
    $pdo = new PDO("odbc:DRIVER={" . $driver . "};DATABASENAME=" . $db);
    $pdo->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
    $pdo->exec("CREATE TABLE item (id INTEGER, name VARCHAR(40), price NUMERIC(8,2))");

    $ins = $pdo->prepare("INSERT INTO item VALUES (?, ?, ?)");
    check($ins !== false, "prepare returns a statement");
    foreach ([[1, 'alpha', '1.50'], [2, 'bêta', '22.25'], [3, 'gamma', '3.00']] as $row)
        check($ins->execute($row), "execute with parameters");

    $sel = $pdo->prepare("SELECT id, name, price FROM item WHERE id >= ? ORDER BY id");
    check($sel->execute([2]), "execute a query with a parameter");
    $rows = $sel->fetchAll(PDO::FETCH_ASSOC);
    check(count($rows) == 2, "two rows from id 2 on, got " . count($rows));
    check($rows[0]['ID'] ?? $rows[0]['id'] ?? null, "a column by name");
    $first = array_change_key_case($rows[0]);
    check($first['id'] == 2 && $first['name'] === 'bêta' && (float)$first['price'] == 22.25,
          "values of the first row: " . json_encode($first));

    // Named parameters and a statement executed again.
    $one = $pdo->prepare("SELECT name FROM item WHERE id = :id");
    $one->execute([':id' => 3]);
    check($one->fetchColumn() === 'gamma', "named parameter");
    $one->execute([':id' => 1]);
    check($one->fetchColumn() === 'alpha', "statement executed again");

    // Changes of no row count 0 (the driver answers SQL_NO_DATA for them).
    check($pdo->exec("UPDATE item SET name = 'x' WHERE id > 100") === 0, "exec of an UPDATE of no row");
    $del = $pdo->prepare("DELETE FROM item WHERE id = ?");
    check($del->execute([100]), "execute of a DELETE of no row");
    check($del->rowCount() === 0, "rowCount of a DELETE of no row, got " . $del->rowCount());
    check($pdo->exec("UPDATE item SET name = 'alpha' WHERE id = 1") === 1, "exec of an UPDATE of one row");

    // Transactions.
    $pdo->beginTransaction();
    $pdo->exec("INSERT INTO item VALUES (4, 'delta', 4)");
    $pdo->rollBack();
    check($pdo->query("SELECT COUNT(*) FROM item")->fetchColumn() == 3, "rollback drops the row");
    $pdo->beginTransaction();
    $pdo->exec("INSERT INTO item VALUES (4, 'delta', 4)");
    $pdo->commit();
    check($pdo->query("SELECT COUNT(*) FROM item")->fetchColumn() == 4, "commit keeps the row");

    // A scrollable cursor.
    $scroll = $pdo->prepare("SELECT id FROM item ORDER BY id", [PDO::ATTR_CURSOR => PDO::CURSOR_SCROLL]);
    $scroll->execute();
    $last = $scroll->fetch(PDO::FETCH_NUM, PDO::FETCH_ORI_LAST);
    check($last[0] == 4, "last row, got " . json_encode($last));
    $prior = $scroll->fetch(PDO::FETCH_NUM, PDO::FETCH_ORI_PRIOR);
    check($prior[0] == 3, "prior row, got " . json_encode($prior));
    $abs = $scroll->fetch(PDO::FETCH_NUM, PDO::FETCH_ORI_ABS, 1);
    check($abs[0] == 1, "absolute row 1, got " . json_encode($abs));
    check($scroll->fetch(PDO::FETCH_NUM, PDO::FETCH_ORI_PRIOR) === false, "prior before the first row");
} catch (PDOException $e) {
    check(false, $e->getMessage());
} finally {
    @unlink($db);
}
echo "ok\n";
