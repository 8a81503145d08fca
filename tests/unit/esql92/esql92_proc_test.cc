// Stored procedures at the library's interface: CREATE/DROP PROCEDURE, CALL
// with IN, OUT and INOUT parameters read from and written back into the input
// descriptor, RESULT rows read through the cursor calls after the execute,
// errors that undo the body's work, and procedures seen from other
// connections and in the catalog.
#include "esql_fixture.h"

namespace esql92_proc_test {

using namespace esqltest;

namespace {

// One input-descriptor item of a CALL, set up from its description.
struct Item {
    int32_t type = 0;
    uint32_t len = 0;
    uint32_t precision = 0;
    int16_t scale = 0;
    int16_t direction = 0;
    std::string name;
    std::vector<unsigned char> data;
    int32_t ind = 0;

    void SetInt(int32_t v)
    {
        memcpy(data.data(), &v, 4);
        ind = 0;
    }
    void SetText(const std::string& s)
    {
        std::fill(data.begin(), data.end(), 0);
        memcpy(data.data(), s.data(), std::min(s.size(), data.size()));
        ind = 0;
    }
    int32_t Int() const
    {
        int32_t v;
        memcpy(&v, data.data(), 4);
        return v;
    }
    // The value as a test reads it ("NULL" for NULL), as a fetch would be read.
    std::string Text() const
    {
        if (ind < 0)
            return "NULL";
        Col c{type, len, precision, scale, 1, 0, true, name, len, data, {ind}};
        return CellText(c, 0);
    }
};

class EsqlProc : public EsqlTest {
protected:
    tpe_cursor_t cur = nullptr;
    std::vector<Item> items;
    PRO_SQLDA* da = nullptr;

    void TearDown() override { PRO_SQLDA_Deallocate(da); }

    // Prepares `sql` and describes its markers into `items` (buffers sized as
    // described, the way the agent binds them).
    int32_t PrepareCall(const std::string& sql)
    {
        PRO_SQLDA_Deallocate(da);
        da = nullptr;
        items.clear();
        if (int32_t rc = c.Prepare(sql, &cur))
            return rc;
        da = PRO_SQLDA_Allocate(8, TPE_DA_INPUT);
        int32_t rc = tpe_sqldescribe_input(c.tm, c.db, cur, da, &c.ca);
        if (rc)
            return rc;
        for (int32_t i = 0; i < da->count; ++i) {
            Item it;
            uint32_t col = static_cast<uint32_t>(i + 1);
            PRO_SQLDA_Get_Col_Attribute_dh_i32_t(da, TPE_COL_TYPE, col, &it.type, &c.ca);
            PRO_SQLDA_Get_Col_Attribute_dh_u32_t(da, TPE_COL_LENGTH, col, &it.len, &c.ca);
            PRO_SQLDA_Get_Col_Attribute_dh_u32_t(da, TPE_COL_PRECISION, col, &it.precision, &c.ca);
            int32_t scale = 0, dir = 0;
            PRO_SQLDA_Get_Col_Attribute_dh_i32_t(da, TPE_COL_SCALE, col, &scale, &c.ca);
            PRO_SQLDA_Get_Col_Attribute_dh_i32_t(da, TPE_COL_DIRECTION, col, &dir, &c.ca);
            it.scale = static_cast<int16_t>(scale);
            it.direction = static_cast<int16_t>(dir);
            it.name = da->cols[i].name ? da->cols[i].name : "";
            it.len = ElemFor(it.type, it.len);
            it.data.assign(it.len, 0xEE);
            it.ind = 7;
            items.push_back(std::move(it));
        }
        return 0;
    }
    // Executes the prepared CALL with `items` as its input descriptor.
    int32_t Run()
    {
        for (size_t i = 0; i < items.size(); ++i) {
            uint32_t col = static_cast<uint32_t>(i + 1);
            PRO_SQLDA_Set_Col_Attribute_dh_u32_t(da, TPE_COL_LENGTH, col, items[i].len, &c.ca);
            PRO_SQLDA_Set_Col_Attribute_void_p(da, TPE_COL_DATA, col, items[i].data.data(), &c.ca);
            PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(da, TPE_COL_INDICATOR, col, &items[i].ind, &c.ca);
        }
        return tpe_sqlexecute(c.tm, c.db, cur, items.empty() ? nullptr : da, &c.ca);
    }
    // Reads the rows of the last execute through declare, open and fetch.
    Rows Result(uint32_t block = 2)
    {
        Rows out;
        std::vector<Col> cols = c.Describe(cur);
        EXPECT_EQ(0, tpe_sqldeclare(c.tm, c.db, cur, nullptr, &c.ca)) << c.ca.sqlerrm;
        EXPECT_EQ(0, tpe_sqlopen(c.tm, c.db, cur, nullptr, &c.ca)) << c.ca.sqlerrm;
        for (;;) {
            uint32_t got = 0;
            int32_t rc = c.FetchBlock(cur, cols, block, &got);
            EXPECT_TRUE(rc == 0 || rc == TPE_NOT_FOUND) << c.ca.sqlerrm;
            for (uint32_t r = 0; r < got; ++r) {
                std::vector<std::string> row;
                for (auto& col : cols)
                    row.push_back(CellText(col, r));
                out.push_back(row);
            }
            if (rc != 0)
                break;
        }
        EXPECT_EQ(0, tpe_sqlclose(c.tm, c.db, cur, &c.ca));
        return out;
    }
};

TEST_F(EsqlProc, InOutAndInoutParametersRoundTrip)
{
    c.Ok("CREATE PROCEDURE addmul (IN a INTEGER, INOUT b INTEGER, OUT s VARCHAR(20), OUT untouched INTEGER) "
         "BEGIN SET b = :a + :b; SET s = 'sum ' || :b; END");
    ASSERT_EQ(0, PrepareCall("CALL addmul(?, ?, ?, ?)")) << c.ca.sqlerrm;
    // Described as declared, with the parameter names and directions.
    ASSERT_EQ(4u, items.size());
    EXPECT_EQ(TPE_TYPE_INTEGER, items[0].type);
    EXPECT_EQ(4u, items[0].len);
    EXPECT_EQ(TPE_TYPE_VARCHAR, items[2].type);
    EXPECT_EQ(21u, items[2].len);
    EXPECT_EQ(20u, items[2].precision);
    EXPECT_EQ("a,b,s,untouched", items[0].name + "," + items[1].name + "," + items[2].name + "," + items[3].name);
    EXPECT_EQ(1, items[0].direction);
    EXPECT_EQ(2, items[1].direction);
    EXPECT_EQ(4, items[2].direction);
    // Nothing to describe as output.
    EXPECT_TRUE(c.Describe(cur).empty());

    items[0].SetInt(2);
    items[1].SetInt(3);
    items[3].SetInt(1234);  // an OUT value sent in is not read: it starts NULL
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ(2, items[0].Int());  // IN is left alone
    EXPECT_EQ("5", items[1].Text());
    EXPECT_EQ("sum 5", items[2].Text());
    EXPECT_EQ("NULL", items[3].Text());

    // NULLs: an IN NULL makes the sum NULL; a NULL INOUT stays NULL.
    items[0].ind = -1;
    items[1].SetInt(1);
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ("NULL", items[1].Text());
    EXPECT_EQ("NULL", items[2].Text());

    // Literals for IN parameters; the markers are numbered over the rest.
    ASSERT_EQ(0, PrepareCall("call PUB.ADDMUL(-4, ?, ?, ?)")) << c.ca.sqlerrm;
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ("b", items[0].name);
    items[0].SetInt(10);
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ("6", items[0].Text());
    EXPECT_EQ("sum 6", items[1].Text());
}

TEST_F(EsqlProc, TypedValuesAreConvertedAsDeclaredAndWrittenAsFetched)
{
    c.Ok("CREATE PROCEDURE conv (INOUT d DATE, OUT n NUMERIC(10,2), IN t VARCHAR(10), OUT r FLOAT) BEGIN "
         "SET d = CAST(:d AS DATE); SET n = 12.345; SET r = :t END");
    ASSERT_EQ(0, PrepareCall("CALL conv(?, ?, ?, ?)")) << c.ca.sqlerrm;
    EXPECT_EQ(TPE_TYPE_DATE, items[0].type);
    EXPECT_EQ(TPE_TYPE_NUMERIC, items[1].type);
    EXPECT_EQ(10u, items[1].precision);
    EXPECT_EQ(2, items[1].scale);
    uint16_t y = 2024;
    memcpy(items[0].data.data(), &y, 2);
    items[0].data[2] = 2;
    items[0].data[3] = 29;
    items[0].ind = 0;
    items[2].SetText("2.5");
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ("2024-02-29", items[0].Text());
    EXPECT_EQ("12.35", items[1].Text());  // rounded to the declared scale
    EXPECT_EQ("2.5", items[3].Text());

    // A value that is not a number for a FLOAT parameter fails the call.
    items[2].SetText("abc");
    EXPECT_EQ(TPE_E_NUMBER, Run());
    EXPECT_STREQ("22018", c.ca.sqlstate);
}

// Every DDL type through a literal IN argument, an assignment and an OUT
// item written as a fetch writes it.
TEST_F(EsqlProc, EveryTypeThroughALiteralAndAnOutItem)
{
    struct Case {
        const char* type;
        const char* literal;
        const char* expect;
    } cases[] = {
        {"CHARACTER(3)", "'ab'", "ab"},
        {"VARCHAR(8)", "'x;y END'", "x;y END"},
        {"NUMERIC(6,3)", "-1.2345", "-1.235"},
        {"INTEGER", "-7", "-7"},
        {"SMALLINT", "300", "300"},
        {"TINYINT", "'12'", "12"},
        {"BIGINT", "9000000000", "9000000000"},
        {"BIT", "1", "1"},
        {"REAL", "0.5", "0.5"},
        {"DOUBLE PRECISION", "1e300", "1e+300"},
        {"DATE", "'2024/02/29'", "2024-02-29"},
        {"TIME", "'23:59:58'", "23:59:58"},
        {"TIMESTAMP", "'2024-01-02 03:04:05.678'", "2024-01-02 03:04:05.678"},
        {"VARBINARY(4)", "'ab'", "0x6162"},
        {"INTEGER", "NULL", "NULL"},
    };
    int n = 0;
    for (const Case& cs : cases) {
        std::string name = "echo" + std::to_string(n++);
        c.Ok("CREATE PROCEDURE " + name + " (IN i " + cs.type + ", OUT o " + cs.type + ") BEGIN SET o = :i END");
        ASSERT_EQ(0, PrepareCall("CALL " + name + "(" + cs.literal + ", ?)")) << cs.type << ": " << c.ca.sqlerrm;
        ASSERT_EQ(1u, items.size());
        ASSERT_EQ(0, Run()) << cs.type << ": " << c.ca.sqlerrm;
        EXPECT_EQ(cs.expect, items[0].Text()) << cs.type;
    }
    // A literal that is no value of the type fails the call, not the prepare.
    c.Ok("CREATE PROCEDURE baddate (IN i DATE) BEGIN END");
    ASSERT_EQ(0, PrepareCall("CALL baddate('2024-02-30')"));
    EXPECT_EQ(TPE_E_DATETIME, Run());
    c.Ok("CREATE PROCEDURE small (IN i SMALLINT) BEGIN END");
    ASSERT_EQ(0, PrepareCall("CALL small(70000)"));
    EXPECT_EQ(TPE_E_RANGE, Run());
}

// CASE ... END, strings holding ";" and UPDATE with parameters inside a body.
TEST_F(EsqlProc, BodyStatementsWithCaseStringsAndUpdate)
{
    c.Ok("CREATE TABLE t (k INTEGER, v VARCHAR(20))");
    c.Ok("INSERT INTO t VALUES (1, 'a')");
    c.Ok("CREATE PROCEDURE \"Mixed Case\" (IN k INTEGER, INOUT v VARCHAR(20), OUT sign VARCHAR(10)) BEGIN "
         "UPDATE t SET v = :v || ';' WHERE k = :k; "
         "SET sign = CASE WHEN :k > 0 THEN 'pos;' ELSE 'neg END' END; "
         "SET v = (SELECT v FROM t WHERE k = :k); END;");
    ASSERT_EQ(0, PrepareCall("CALL \"Mixed Case\"(?, ?, ?)")) << c.ca.sqlerrm;
    items[0].SetInt(1);
    items[1].SetText("b");
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ(1u, c.ca.sqlrows_affected);
    EXPECT_EQ("b;", items[1].Text());
    EXPECT_EQ("pos;", items[2].Text());
    items[0].SetInt(-1);
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ(0u, c.ca.sqlrows_affected);
    EXPECT_EQ("NULL", items[1].Text());  // the subquery found no row
    EXPECT_EQ("neg END", items[2].Text());
}

TEST_F(EsqlProc, BodyInsertsAndSetsFromASubqueryInTheCallersTransaction)
{
    c.Ok("CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(10))");
    c.Ok("CREATE PROCEDURE addrow (IN k INTEGER, IN v VARCHAR(10), OUT n INTEGER) BEGIN "
         "INSERT INTO t VALUES (:k, :v); SET n = (SELECT count(*) FROM PUB.t WHERE v = :v) END");
    c.Commit();
    ASSERT_EQ(0, PrepareCall("CALL addrow(?, ?, ?)")) << c.ca.sqlerrm;
    items[0].SetInt(1);
    items[1].SetText("x");
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ(1u, c.ca.sqlrows_affected);
    EXPECT_EQ("1", items[2].Text());
    items[0].SetInt(2);
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ("2", items[2].Text());
    // A text that looks like SQL is a value, never text of the statement.
    items[0].SetInt(3);
    items[1].SetText("'); --");
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ("1", items[2].Text());
    EXPECT_EQ("3", c.Scalar("SELECT count(*) FROM t"));
    // The rows went with the transaction they were made in.
    c.Rollback();
    EXPECT_EQ("0", c.Scalar("SELECT count(*) FROM t"));
}

TEST_F(EsqlProc, ErrorInsideTheBodyUndoesTheBodyOnly)
{
    c.Ok("CREATE TABLE t (k INTEGER PRIMARY KEY)");
    c.Ok("CREATE PROCEDURE two (IN a INTEGER, IN b INTEGER) BEGIN INSERT INTO t VALUES (:a); "
         "INSERT INTO t VALUES (:b) END");
    c.Commit();
    c.Ok("INSERT INTO t VALUES (100)");  // earlier work of the same transaction
    ASSERT_EQ(0, PrepareCall("CALL two(?, ?)"));
    items[0].SetInt(1);
    items[1].SetInt(1);
    EXPECT_EQ(TPE_E_UNIQUE, Run());
    EXPECT_STREQ("23000", c.ca.sqlstate);
    EXPECT_EQ("100;", [&] {
        std::string s;
        for (auto& r : c.Query("SELECT k FROM t ORDER BY k"))
            s += r[0] + ";";
        return s;
    }());
    // The statement stays usable.
    items[1].SetInt(2);
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ("3", c.Scalar("SELECT count(*) FROM t"));
}

TEST_F(EsqlProc, ValueTooLongForAnOutItemIsRefusedAndUndone)
{
    c.Ok("CREATE TABLE t (k INTEGER)");
    c.Ok("CREATE PROCEDURE longer (OUT s VARCHAR(20)) BEGIN INSERT INTO t VALUES (1); SET s = 'abcdefghij' END");
    ASSERT_EQ(0, PrepareCall("CALL longer(?)"));
    items[0].len = 5;  // the application's buffer is shorter than the value
    items[0].data.assign(5, 0);
    EXPECT_EQ(TPE_E_TOO_LONG, Run());
    EXPECT_STREQ("22001", c.ca.sqlstate);
    EXPECT_EQ("0", c.Scalar("SELECT count(*) FROM t"));
    // Longer than the declared width: refused at the assignment.
    c.Ok("CREATE PROCEDURE wide (OUT s VARCHAR(3)) BEGIN SET s = 'abcd' END");
    ASSERT_EQ(0, PrepareCall("CALL wide(?)"));
    EXPECT_EQ(TPE_E_TOO_LONG, Run());
    EXPECT_NE(nullptr, strstr(c.ca.sqlerrm, "parameter s")) << c.ca.sqlerrm;
}

TEST_F(EsqlProc, ResultRowsAreReadAfterTheExecuteWithoutRunningTheBodyAgain)
{
    c.Ok("CREATE TABLE t (k INTEGER, v VARCHAR(10))");
    c.Ok("INSERT INTO t VALUES (1, 'one')");
    c.Ok("INSERT INTO t VALUES (2, NULL)");
    c.Ok("INSERT INTO t VALUES (3, 'three')");
    c.Ok("CREATE PROCEDURE rows_from (IN lo INTEGER, OUT cnt INTEGER) RESULT (k INTEGER, v VARCHAR(10)) BEGIN "
         "INSERT INTO t VALUES (:lo * 10, 'added'); SELECT k, v FROM t WHERE k >= :lo AND k < 10 ORDER BY k; "
         "SET cnt = (SELECT count(*) FROM t); SELECT 99, 'end' END");
    ASSERT_EQ(0, PrepareCall("CALL rows_from(?, ?)"));
    std::vector<Col> cols = c.Describe(cur);
    ASSERT_EQ(2u, cols.size());
    EXPECT_EQ(TPE_TYPE_INTEGER, cols[0].type);
    EXPECT_EQ("k", cols[0].name);
    EXPECT_EQ(TPE_TYPE_VARCHAR, cols[1].type);
    EXPECT_EQ(11u, cols[1].length);
    // Opening before any execute is an error.
    EXPECT_EQ(TPE_E_CURSOR_STATE, tpe_sqlopen(c.tm, c.db, cur, nullptr, &c.ca));

    items[0].SetInt(2);
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_EQ("4", items[1].Text());
    Rows r = Result();
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ((std::vector<std::string>{"2", "NULL"}), r[0]);
    EXPECT_EQ((std::vector<std::string>{"3", "three"}), r[1]);
    EXPECT_EQ((std::vector<std::string>{"99", "end"}), r[2]);
    // Reading again reads the same rows; the body ran once.
    EXPECT_EQ(3u, Result(7).size());
    EXPECT_EQ("4", c.Scalar("SELECT count(*) FROM t"));

    // Without RESULT: open succeeds and the first fetch ends.
    c.Ok("CREATE PROCEDURE noresult () BEGIN END");
    ASSERT_EQ(0, PrepareCall("CALL noresult()"));
    ASSERT_EQ(0, Run()) << c.ca.sqlerrm;
    EXPECT_TRUE(Result().empty());
}

TEST_F(EsqlProc, StatementErrors)
{
    c.Ok("CREATE TABLE t (k INTEGER)");
    c.Ok("CREATE PROCEDURE p1 (IN a INTEGER, OUT b INTEGER) BEGIN SET b = :a END");
    struct Case {
        const char* sql;
        int32_t code;
        const char* state;
        const char* words;
    } cases[] = {
        {"CALL nosuch(?)", TPE_E_PROCEDURE, "42000", "Procedure not found"},
        {"CALL other.p1(?, ?)", TPE_E_PROCEDURE, "42000", "Procedure not found"},
        {"CALL p1(?)", TPE_E_SYNTAX, "42000", "2 arguments"},
        {"CALL p1(?, ?, ?)", TPE_E_SYNTAX, "42000", "2 arguments"},
        {"CALL p1(1, 2)", TPE_E_SYNTAX, "42000", "OUT or INOUT"},
        {"CALL p1(a, ?)", TPE_E_SYNTAX, "42000", "literal"},
        {"CALL p1(?, ?) extra", TPE_E_SYNTAX, "42000", "after the argument list"},
        {"CREATE PROCEDURE p1 () BEGIN END", TPE_E_EXISTS, "42S01", "already exists"},
        {"CREATE PROCEDURE PUB.P1 () BEGIN END", TPE_E_EXISTS, "42S01", "already exists"},
        {"DROP PROCEDURE nosuch", TPE_E_PROCEDURE, "42000", "nosuch"},
        {"CREATE PROCEDURE q (IN a INTEGER) BEGIN SET a = 1 END", TPE_E_SYNTAX, "42000", "IN parameter a"},
        {"CREATE PROCEDURE q (OUT a INTEGER) BEGIN SET a = :b END", TPE_E_SYNTAX, "42000", "unknown parameter :b"},
        {"CREATE PROCEDURE q (OUT a INTEGER) BEGIN SET a = ? END", TPE_E_SYNTAX, "42000", ":name"},
        {"CREATE PROCEDURE q () BEGIN SELECT k FROM t END", TPE_E_SYNTAX, "42000", "RESULT"},
        {"CREATE PROCEDURE q () RESULT (a INTEGER) BEGIN SELECT k, k FROM t END", TPE_E_SYNTAX, "42000", "2 columns"},
        {"CREATE PROCEDURE q (IN a WIDGET) BEGIN END", TPE_E_SYNTAX, "42000", "data type"},
        {"CREATE PROCEDURE q (IN a INTEGER, IN A INTEGER) BEGIN END", TPE_E_SYNTAX, "42000", "twice"},
        {"CREATE PROCEDURE q () BEGIN COMMIT END", TPE_E_SYNTAX, "42000", "not allowed"},
        {"CREATE PROCEDURE q () BEGIN INSERT INTO nosuch VALUES (1) END", TPE_E_TABLE, "42S02", "nosuch"},
        {"CREATE PROCEDURE q () BEGIN DELETE FROM t", TPE_E_SYNTAX, "42000", "END"},
        {"CREATE PROCEDURE q BEGIN END", TPE_E_SYNTAX, "42000", "("},
    };
    for (const Case& cs : cases) {
        EXPECT_EQ(cs.code, c.Exec(cs.sql)) << cs.sql;
        EXPECT_STREQ(cs.state, c.ca.sqlstate) << cs.sql;
        EXPECT_NE(nullptr, strstr(c.ca.sqlerrm, cs.words)) << cs.sql << ": " << c.ca.sqlerrm;
    }
    // A CALL of parameter rows is refused: one row per call.
    ASSERT_EQ(0, PrepareCall("CALL p1(?, ?)"));
    PRO_SQLDA_Set_DA_Attribute_dh_u32_t(da, TPE_DA_ARRAYSIZE, 2, &c.ca);
    items[0].data.resize(8);
    EXPECT_EQ(TPE_E_BAD_ARG, Run());
    // Too few items for the markers.
    PRO_SQLDA_Set_DA_Attribute_dh_u32_t(da, TPE_DA_ARRAYSIZE, 1, &c.ca);
    PRO_SQLDA_Set_DA_Attribute_dh_u32_t(da, TPE_DA_COUNT, 1, &c.ca);
    EXPECT_EQ(TPE_E_PARAMS, tpe_sqlexecute(c.tm, c.db, cur, da, &c.ca));
    EXPECT_EQ(TPE_E_PARAMS, tpe_sqlexecute(c.tm, c.db, cur, nullptr, &c.ca));
}

TEST_F(EsqlProc, ProceduresPersistAcrossConnectionsAndFollowTheTransaction)
{
    c.Ok("CREATE PROCEDURE twice (IN a INTEGER, OUT b INTEGER) BEGIN SET b = :a * 2 END");
    c.Rollback();  // CREATE went back with the transaction
    EXPECT_EQ(TPE_E_PROCEDURE, c.Exec("CALL twice(1, ?)"));
    c.Ok("CREATE PROCEDURE twice (IN a INTEGER, OUT b INTEGER) BEGIN SET b = :a * 2 END");
    c.Commit();

    Conn other;
    ASSERT_EQ(0, other.Connect(path, "other-" + std::to_string(reinterpret_cast<uintptr_t>(this))));
    tpe_cursor_t oc;
    ASSERT_EQ(0, other.Prepare("CALL twice(21, ?)", &oc)) << other.ca.sqlerrm;
    std::vector<Param> ps{Param::Fixed<int32_t>(TPE_TYPE_INTEGER, {0})};
    PRO_SQLDA* in = Conn::BindParams(ps);
    ASSERT_EQ(0, tpe_sqlexecute(other.tm, other.db, oc, in, &other.ca)) << other.ca.sqlerrm;
    int32_t b;
    memcpy(&b, ps[0].rows[0].data(), 4);
    EXPECT_EQ(42, b);
    other.Commit();
    EXPECT_EQ("PUB,twice,N;", [&] {
        std::string s;
        for (auto& r : other.Query("SELECT OWNER, PROC_NAME, HAS_RETURN_VAL FROM SYSPROGRESS.SYSPROCEDURES"))
            s += r[0] + "," + r[1] + "," + r[2] + ";";
        return s;
    }());

    // Dropped in the first connection: gone for the other once committed, and
    // a statement prepared there before runs no more: prepared again, it
    // finds the procedure missing.
    c.Current();
    c.Ok("DROP PROCEDURE twice");
    c.Commit();
    other.Current();
    EXPECT_EQ(TPE_E_CHANGED, tpe_sqlexecute(other.tm, other.db, oc, in, &other.ca));
    EXPECT_EQ(TPE_E_PROCEDURE, tpe_sqlprepare(other.tm, other.db, oc, &other.ca));
    EXPECT_EQ("0", other.Scalar("SELECT count(*) FROM SYSPROGRESS.SYSPROCEDURES"));
    PRO_SQLDA_Deallocate(in);
    // The hidden store of the procedures is no user table.
    c.Current();
    EXPECT_EQ("0", c.Scalar("SELECT count(*) FROM PUB.\"_File\" WHERE \"_File-Name\" LIKE 'esql%'"));
}

TEST_F(EsqlProc, CatalogListsProceduresAndTheirColumns)
{
    c.Ok("CREATE PROCEDURE PUB.lister (IN a INTEGER, OUT b VARCHAR(30), INOUT c NUMERIC(10,2)) "
         "RESULT (x DATE, y BIGINT) BEGIN SELECT CURDATE(), 1 END");
    c.Ok("CREATE PROCEDURE empty_one () BEGIN END");
    Rows r = c.Query("SELECT OWNER, PROC_NAME, PROC_ID FROM SYSPROGRESS.SYSPROCEDURES ORDER BY PROC_NAME");
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ("empty_one", r[0][1]);
    EXPECT_EQ("lister", r[1][1]);
    std::string id = r[1][2];
    std::string s;
    for (auto& row : c.Query("SELECT PROC_ID, COL, ARGTYPE, DATATYPE, WIDTH, SCALE, NULLFLAG, DFLT_VALUE, ID FROM "
                             "SYSPROGRESS.SYSPROCCOLUMNS ORDER BY ARGTYPE = 'result', ID")) {
        EXPECT_EQ(id, row[0]);
        for (size_t i = 1; i < row.size(); ++i)
            s += row[i] + (i + 1 < row.size() ? "," : ";");
    }
    EXPECT_EQ("a,in,integer,4,0,Y,NULL,1;b,out,varchar,30,0,Y,NULL,2;c,inout,numeric,10,2,Y,NULL,3;"
              "x,result,date,4,0,Y,NULL,1;y,result,bigint,8,0,Y,NULL,2;",
              s);
}

}  // namespace

}  // namespace esql92_proc_test
