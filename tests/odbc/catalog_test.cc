// Catalog functions and type information through unixODBC, on a fixture
// database with tables of every type, a view, a composite primary key, a
// unique index, a two-column foreign key and names holding "_", "%" and "'".
// Each result is compared row by row with what the catalog must hold.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kvstmt.h"

namespace catalog_test {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// SetUp runs these in order, and the order matters: emp refers to dept, assign to both key columns
// of emp, and v_emp reads emp. Tests assert whole lists, so a new table, column or index here
// shows up in them. The pair a_b and axb differs only at the underscore, so the pattern a_b finds
// both and the escaped form finds one. Column order in alltypes gives the ordinals 1 to 15 that
// ColumnsRowByRow expects.
const std::vector<std::string> kSchema = {
    "CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30) NOT NULL UNIQUE, "
    "budget NUMERIC(12,2) DEFAULT 0)",
    "CREATE TABLE emp (eno INTEGER NOT NULL, dno INTEGER NOT NULL, nm VARCHAR(40), hired DATE, "
    "PRIMARY KEY (eno, dno), FOREIGN KEY (dno) REFERENCES dept (id))",
    "CREATE UNIQUE INDEX emp_nm ON emp (nm DESC)",
    "CREATE TABLE assign (task INTEGER NOT NULL PRIMARY KEY, a_eno INTEGER, a_dno INTEGER, "
    "FOREIGN KEY (a_eno, a_dno) REFERENCES emp (eno, dno))",
    "CREATE VIEW v_emp AS SELECT eno, nm FROM emp",
    "CREATE TABLE alltypes (c_char CHARACTER(5), c_varchar VARCHAR(10), c_num NUMERIC(10,2), c_int INTEGER, "
    "c_small SMALLINT, c_tiny TINYINT, c_big BIGINT, c_bit BIT, c_real REAL, c_float FLOAT, c_date DATE, "
    "c_time TIME, c_ts TIMESTAMP, c_bin BINARY(4), c_varbin VARBINARY(8))",
    "CREATE TABLE a_b (x INTEGER)",
    "CREATE TABLE axb (x INTEGER)",
    "CREATE TABLE \"it's_100%\" (\"col_'q'\" INTEGER NOT NULL PRIMARY KEY, \"col%x\" VARCHAR(4))",
};

// ODBC declares its text arguments as non-const SQLCHAR*, though the catalog calls only read them.
// A null pointer stays null, which the Tables helper relies on to pass "no restriction".
SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }

// Every row of the statement's result, each cell read as text.
Rows All(SQLHSTMT h)
{
    // Needs an executed statement with an open result and leaves it closed, so the next call can
    // reuse the same handle. A null cell becomes the text "NULL", which cannot be told from a
    // string of that spelling. Text beyond 511 bytes is cut without a failure, because truncation
    // still counts as success.
    Rows out;
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLNumResultCols(h, &n));
    SQLRETURN rc;
    while ((rc = SQLFetch(h)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        std::vector<std::string> row;
        for (SQLUSMALLINT c = 1; c <= n; ++c) {
            char buf[512] = {0};
            SQLLEN ind = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(h, c, SQL_C_CHAR, buf, sizeof buf, &ind)));
            row.push_back(ind == SQL_NULL_DATA ? "NULL" : buf);
        }
        out.push_back(row);
    }
    // The loop ends on an error as well as at the end of the rows, so this check keeps a fetch
    // that failed midway from passing as a shorter result.
    EXPECT_EQ(SQL_NO_DATA, rc);
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
}

// Flattens the chosen cells into one string: commas between cells, ";" after each row, "?" for a
// cell the row lacks, and "" for no rows. The indexes count from 0 while ODBC columns count from
// 1, so {2} is column 3. Rows {a,b} and {c,d} with cols {1,0} give "b,a;d,c;". Nothing is escaped,
// so a comma inside a cell looks like a separator.
std::string Keys(const Rows& rows, std::initializer_list<size_t> cols)
{
    std::string s;
    for (const auto& r : rows) {
        bool first = true;
        for (size_t i : cols) {
            s += (first ? "" : ",") + (i < r.size() ? r[i] : "?");
            first = false;
        }
        s += ";";
    }
    return s;
}

// Reads only the description of the result, so no row is consumed and the cursor stays open: call
// it before All, which closes it, or close the statement afterwards.
std::vector<std::string> ColumnNames(SQLHSTMT h)
{
    SQLSMALLINT n = 0;
    SQLNumResultCols(h, &n);
    std::vector<std::string> names;
    for (SQLUSMALLINT c = 1; c <= n; ++c) {
        SQLCHAR name[64] = {0};
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(h, c, name, sizeof name, &len, &type, &size, &digits, &nullable);
        names.push_back(reinterpret_cast<char*>(name));
    }
    return names;
}

// The column number counts from 1 here, unlike the indexes given to Keys. The cursor stays open,
// and the type starts as 0, so a describe call that sets nothing returns 0.
SQLSMALLINT ColType(SQLHSTMT h, SQLUSMALLINT c)
{
    SQLCHAR name[64];
    SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(h, c, name, sizeof name, &len, &type, &size, &digits, &nullable);
    return type;
}

// Googletest builds a new fixture object for each test, so each has its own session and runs the
// schema again. The statements have no IF NOT EXISTS, so the session must start on a database
// without these tables. Within a test the steps share s.stmt, so each result must be read to the
// end or closed before the next step.
struct Catalog : ::testing::Test {
    kv::Session s;
    void SetUp() override
    {
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.ExecAll(kSchema));
        // Ends any transaction the schema was created in, so that a second connection on s.db,
        // such as the one in ColumnsOnAnOdbc2Environment, can see the tables.
        SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT);
    }
    // A nullptr argument goes out as a null pointer with length 0, meaning no restriction, while
    // "" goes out as an empty string, which ODBC treats differently. A result other than
    // SQL_SUCCESS is recorded as a failure without stopping the test, and an outright error yields
    // no rows.
    Rows Tables(const char* cat, const char* schem, const char* table, const char* types)
    {
        SQLRETURN rc = SQLTables(s.stmt, S(cat), cat ? SQL_NTS : 0, S(schem), schem ? SQL_NTS : 0, S(table),
                                 table ? SQL_NTS : 0, S(types), types ? SQL_NTS : 0);
        EXPECT_EQ(SQL_SUCCESS, rc) << s.Diag().message;
        return SQL_SUCCEEDED(rc) ? All(s.stmt) : Rows{};
    }
};

TEST_F(Catalog, TablesByPatternEscapeAndExactName)
{
    const char* tv = "TABLE, VIEW";
    // All eight objects of kSchema, tables before the view, names in byte order: "_" sorts before
    // "l", so a_b comes ahead of alltypes. Index 2 is TABLE_NAME and index 3 is TABLE_TYPE.
    EXPECT_EQ("a_b,TABLE;alltypes,TABLE;assign,TABLE;axb,TABLE;dept,TABLE;emp,TABLE;it's_100%,TABLE;v_emp,VIEW;",
              Keys(Tables(nullptr, "PUB", "%", tv), {2, 3}));
    // A backslash makes the next "_" or "%" literal, so "%\\%" asks for names ending in a percent
    // sign and finds only it's_100%. The pattern with OR must be taken as characters of a name and
    // match nothing; read as SQL, its condition would hold for every table.
    struct Case {
        const char* table;
        const char* expect;
    } cases[] = {
        {"a_b", "a_b;axb;"},    {"a\\_b", "a_b;"},
        {"'a_b'", "a_b;axb;"},  // quotes around a name are dropped
        {"x' OR '1'='1", ""},   {"it's\\_100\\%", "it's_100%;"},
        {"%\\%", "it's_100%;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, Keys(Tables(nullptr, "PUB", c.table, tv), {2})) << c.table;
    // With schema and table null, only the type list restricts the result. The type is quoted here
    // and unquoted in tv, and both spellings must be accepted.
    EXPECT_EQ("v_emp;", Keys(Tables(nullptr, nullptr, nullptr, "'VIEW'"), {2}));
    std::vector<std::string> names = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
    // Called directly because the Tables helper reads and closes the result, which would leave
    // nothing to describe.
    ASSERT_EQ(SQL_SUCCESS, SQLTables(s.stmt, nullptr, 0, nullptr, 0, S("dept"), SQL_NTS, nullptr, 0));
    EXPECT_EQ(names, ColumnNames(s.stmt));
    EXPECT_EQ(kv::Unicode() ? SQL_WVARCHAR : SQL_VARCHAR, ColType(s.stmt, 3));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

TEST_F(Catalog, TablesListsOfSchemasTypesAndCatalogs)
{
    // The listing forms need empty strings, not nulls, in the other arguments, with "%" in the one
    // to be listed. Only the matching column is compared: index 1, TABLE_SCHEM, for schemas and
    // index 3, TABLE_TYPE, for types.
    EXPECT_EQ("PUB;SYSPROGRESS;", Keys(Tables("", SQL_ALL_SCHEMAS, "", ""), {1}));
    // A null schema with an empty table name asks for tables (none has that
    // name), not for the schemas.
    EXPECT_EQ("", Keys(Tables(nullptr, nullptr, "", nullptr), {1, 2}));
    EXPECT_EQ("SYSTEM TABLE;TABLE;VIEW;", Keys(Tables("", "", "", SQL_ALL_TABLE_TYPES), {3}));
    // The catalog list is not supported.
    EXPECT_EQ(SQL_ERROR, SQLTables(s.stmt, S(SQL_ALL_CATALOGS), SQL_NTS, S(""), 0, S(""), 0, S(""), 0));
    // HYC00 is the ODBC state for an optional feature that is not implemented. It has to be read
    // before the next call on this statement, which clears the diagnostics.
    EXPECT_EQ("HYC00", s.Diag().state);
    // The statement stays usable.
    EXPECT_EQ("dept;", Keys(Tables(nullptr, "PUB", "dept", nullptr), {2}));
}

// A null name matches every name; an empty one ('', "" or a zero length)
// matches only empty names, and no table, schema or column has one.
TEST_F(Catalog, EmptyNamesMatchOnlyEmptyNames)
{
    using Call = std::function<SQLRETURN(SQLHSTMT)>;
    // The lambdas below capture this pointer by reference, so it must outlive the table of cases
    // and the loop that runs them.
    SQLCHAR* e = S("");
    // Each case pairs two calls that differ in one argument. The first, with null or a real name,
    // must return rows, which shows that the empty result of the second comes from the empty name
    // and not from a call that finds nothing anyway. The second spells the empty name in different
    // ways: "", a quoted pair, or a length of 0, where the text "dept" behind the pointer must be
    // ignored.
    struct Case {
        const char* what;
        Call any, empty;
    } cases[] = {
        {"SQLTables table", [&](SQLHSTMT h) { return SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         [&](SQLHSTMT h) { return SQLTables(h, nullptr, 0, nullptr, 0, e, SQL_NTS, nullptr, 0); }},
        {"SQLTables schema",
         [&](SQLHSTMT h) { return SQLTables(h, nullptr, 0, nullptr, 0, S("dept"), SQL_NTS, nullptr, 0); },
         [&](SQLHSTMT h) { return SQLTables(h, nullptr, 0, e, SQL_NTS, S("dept"), SQL_NTS, nullptr, 0); }},
        {"SQLColumns table", [&](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         [&](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, nullptr, 0, S("''"), SQL_NTS, nullptr, 0); }},
        {"SQLColumns zero-length table",
         [&](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, nullptr, 0, S("dept"), SQL_NTS, nullptr, 0); },
         [&](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, nullptr, 0, S("dept"), 0, nullptr, 0); }},
        {"SQLColumns column",
         [&](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, S("PUB"), SQL_NTS, S("dept"), SQL_NTS, nullptr, 0); },
         [&](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, S("PUB"), SQL_NTS, S("dept"), SQL_NTS, e, SQL_NTS); }},
        {"SQLPrimaryKeys schema",
         [&](SQLHSTMT h) { return SQLPrimaryKeys(h, nullptr, 0, nullptr, 0, S("dept"), SQL_NTS); },
         [&](SQLHSTMT h) { return SQLPrimaryKeys(h, nullptr, 0, S("\"\""), SQL_NTS, S("dept"), SQL_NTS); }},
        {"SQLPrimaryKeys table",
         [&](SQLHSTMT h) { return SQLPrimaryKeys(h, nullptr, 0, S("PUB"), SQL_NTS, S("dept"), SQL_NTS); },
         [&](SQLHSTMT h) { return SQLPrimaryKeys(h, nullptr, 0, S("PUB"), SQL_NTS, e, SQL_NTS); }},
        {"SQLStatistics schema",
         [&](SQLHSTMT h) {
             return SQLStatistics(h, nullptr, 0, nullptr, 0, S("emp"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
         },
         [&](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, e, 0, S("emp"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); }},
        {"SQLStatistics table",
         [&](SQLHSTMT h) {
             return SQLStatistics(h, nullptr, 0, S("PUB"), SQL_NTS, S("emp"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
         },
         [&](SQLHSTMT h) {
             return SQLStatistics(h, nullptr, 0, S("PUB"), SQL_NTS, e, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
         }},
        {"SQLForeignKeys table",
         [&](SQLHSTMT h) {
             return SQLForeignKeys(h, nullptr, 0, nullptr, 0, S("emp"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
         },
         [&](SQLHSTMT h) {
             // With a null foreign key table the call above finds the tables referring to emp,
             // which is assign. An empty name here is a further restriction that no referring
             // table meets.
             return SQLForeignKeys(h, nullptr, 0, nullptr, 0, S("emp"), SQL_NTS, nullptr, 0, nullptr, 0, e, SQL_NTS);
         }},
        {"SQLTablePrivileges table",
         [&](SQLHSTMT h) { return SQLTablePrivileges(h, nullptr, 0, nullptr, 0, S("dept"), SQL_NTS); },
         [&](SQLHSTMT h) { return SQLTablePrivileges(h, nullptr, 0, nullptr, 0, e, SQL_NTS); }},
    };
    // Both calls use the same statement, which works because All closes the first result. An empty
    // name must give SQL_SUCCESS with no rows, not an error; comparing through Keys shows the
    // offending names if rows do come back.
    for (const Case& c : cases) {
        ASSERT_EQ(SQL_SUCCESS, c.any(s.stmt)) << c.what << ": " << s.Diag().message;
        EXPECT_FALSE(All(s.stmt).empty()) << c.what;
        ASSERT_EQ(SQL_SUCCESS, c.empty(s.stmt)) << c.what << ": " << s.Diag().message;
        EXPECT_EQ("", Keys(All(s.stmt), {1, 2})) << c.what;
    }
}

TEST_F(Catalog, ColumnsRowByRow)
{
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(s.stmt, nullptr, 0, S("PUB"), SQL_NTS, S("alltypes"), SQL_NTS, nullptr, 0));
    // The Unicode driver reports character columns with the wide type codes, so these two codes
    // depend on the driver under test while the rest of the expected text is fixed.
    const int wideChar = kv::Unicode() ? SQL_WCHAR : SQL_CHAR, wideVar = kv::Unicode() ? SQL_WVARCHAR : SQL_VARCHAR;
    Rows r = All(s.stmt);
    // Each row is name, type code, type name, size, decimal digits and ordinal. NUMERIC(10,2) as
    // the third column gives "c_num,3,numeric,10,2,3". A timestamp is 23 wide: 19 characters to
    // the seconds, a point and 3 fraction digits. The codes for numeric and real are 3 and 7 here
    // but 2 and 6 in the SQLGetTypeInfo test, so do not copy values between the two.
    std::string expect = "c_char," + std::to_string(wideChar) + ",character,5,NULL,1;" + "c_varchar," +
                         std::to_string(wideVar) +
                         ",varchar,10,NULL,2;"
                         "c_num,3,numeric,10,2,3;c_int,4,integer,10,0,4;c_small,5,smallint,5,0,5;"
                         "c_tiny,-6,tinyint,3,0,6;c_big,-5,bigint,19,0,7;c_bit,-7,bit,1,0,8;c_real,7,real,7,NULL,9;"
                         "c_float,8,float,15,NULL,10;c_date,91,date,10,NULL,11;c_time,92,time,8,0,12;"
                         "c_ts,93,timestamp,23,3,13;c_bin,-2,binary,4,NULL,14;c_varbin,-3,varbinary,8,NULL,15;";
    EXPECT_EQ(expect, Keys(r, {3, 4, 5, 6, 8, 16}));
    // Column patterns, escapes and a name with a quote.
    ASSERT_EQ(SQL_SUCCESS,
              SQLColumns(s.stmt, nullptr, 0, nullptr, 0, S("it's\\_100\\%"), SQL_NTS, S("col\\_%"), SQL_NTS));
    // The escaped underscore must stand fourth in the name, which keeps "col%x" out. Index 17 is
    // IS_NULLABLE, "NO" because the column is declared NOT NULL.
    EXPECT_EQ("col_'q',NO;", Keys(All(s.stmt), {3, 17}));
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(s.stmt, nullptr, 0, nullptr, 0, S("%"), SQL_NTS, S("a\\_%"), SQL_NTS));
    // Rows follow the order of declaration, not the alphabet: a_eno comes before a_dno.
    EXPECT_EQ("assign,a_eno;assign,a_dno;", Keys(All(s.stmt), {2, 3}));
}

TEST_F(Catalog, ColumnsOnAnOdbc2Environment)
{
    // A second connection to the same database that declares itself an ODBC 2 application. The
    // declared version decides the datetime codes: time is 10 and timestamp 11, where the ODBC 3
    // session gets 92 and 93. The code of tinyint does not change.
    kv::Session two(SQL_OV_ODBC2, s.db);
    ASSERT_TRUE(two.ok);
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(two.stmt, nullptr, 0, nullptr, 0, S("alltypes"), SQL_NTS, S("c\\_t%"), SQL_NTS));
    EXPECT_EQ("c_tiny,-6;c_time,10;c_ts,11;", Keys(All(two.stmt), {3, 4}));
}

TEST_F(Catalog, KeysAndIndexes)
{
    ASSERT_EQ(SQL_SUCCESS, SQLPrimaryKeys(s.stmt, nullptr, 0, nullptr, 0, S("emp"), SQL_NTS));
    // The schema names no constraints, so PK_emp is a name the catalog supplies. Index 4 is
    // KEY_SEQ, the place of the column within the key.
    EXPECT_EQ("emp,eno,1,PK_emp;emp,dno,2,PK_emp;", Keys(All(s.stmt), {2, 3, 4, 5}));
    ASSERT_EQ(SQL_SUCCESS, SQLPrimaryKeys(s.stmt, nullptr, 0, nullptr, 0, S("dept"), SQL_NTS));
    EXPECT_EQ("id,1;", Keys(All(s.stmt), {3, 4}));  // not the unique constraint
    // SQLPrimaryKeys takes a plain name and not a pattern, so "_" and "%" go unescaped here,
    // unlike in the SQLColumns and SQLTables calls.
    ASSERT_EQ(SQL_SUCCESS, SQLPrimaryKeys(s.stmt, nullptr, 0, nullptr, 0, S("it's_100%"), SQL_NTS));
    EXPECT_EQ("col_'q';", Keys(All(s.stmt), {3}));
    // Unlike the pattern functions, this one requires a table name, so null is an error, not
    // "every table".
    EXPECT_EQ(SQL_ERROR, SQLPrimaryKeys(s.stmt, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("HY009", s.Diag().state);

    // The two-column foreign key: one row per key column, KEY_SEQ from 1.
    ASSERT_EQ(SQL_SUCCESS,
              SQLForeignKeys(s.stmt, nullptr, 0, nullptr, 0, S("emp"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("emp,eno,assign,a_eno,1,FK_assign_1,PK_emp;emp,dno,assign,a_dno,2,FK_assign_1,PK_emp;",
              Keys(All(s.stmt), {2, 3, 6, 7, 8, 11, 12}));
    ASSERT_EQ(SQL_SUCCESS,
              SQLForeignKeys(s.stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, S("emp"), SQL_NTS));
    // With emp in the foreign table position the question is reversed: which keys emp points to,
    // rather than which tables point to emp. That is its single-column key on dept.
    EXPECT_EQ("dept,id,dno,1;", Keys(All(s.stmt), {2, 3, 7, 8}));

    ASSERT_EQ(SQL_SUCCESS, SQLStatistics(s.stmt, nullptr, 0, nullptr, 0, S("emp"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK));
    // The leading 0 is NON_UNIQUE, so all these indexes are unique. The composite primary key
    // takes one row per column, numbered 1 and 2, and the D comes from "nm DESC" in the schema. No
    // row with table statistics is expected among the index rows.
    EXPECT_EQ("0,PK_emp,1,eno,A;0,PK_emp,2,dno,A;0,emp_nm,1,nm,D;", Keys(All(s.stmt), {3, 5, 7, 8, 9}));

    ASSERT_EQ(SQL_SUCCESS, SQLSpecialColumns(s.stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, S("emp"), SQL_NTS,
                                             SQL_SCOPE_SESSION, SQL_NULLABLE));
    // The row identifier is expected to hold the columns of the primary key and then the column of
    // the unique index emp_nm.
    EXPECT_EQ("eno,4,integer;dno,4,integer;nm," + std::to_string(kv::Unicode() ? SQL_WVARCHAR : SQL_VARCHAR) +
                  ",varchar;",
              Keys(All(s.stmt), {1, 2, 3}));
    ASSERT_EQ(SQL_SUCCESS, SQLSpecialColumns(s.stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, S("emp"), SQL_NTS,
                                             SQL_SCOPE_SESSION, SQL_NULLABLE));
    // An empty answer must still describe its full set of columns. The count comes first because
    // All closes the cursor.
    EXPECT_EQ(8u, ColumnNames(s.stmt).size());
    EXPECT_TRUE(All(s.stmt).empty());
}

TEST_F(Catalog, PrivilegesAndProcedures)
{
    // The table name is a pattern here and needs its escapes. SQLColumnPrivileges below takes a
    // plain table name and a pattern only for the column, where i% picks out id.
    ASSERT_EQ(SQL_SUCCESS, SQLTablePrivileges(s.stmt, nullptr, 0, nullptr, 0, S("it's\\_100\\%"), SQL_NTS));
    EXPECT_EQ("it's_100%,DELETE;it's_100%,INSERT;it's_100%,REFERENCES;it's_100%,SELECT;it's_100%,UPDATE;",
              Keys(All(s.stmt), {2, 5}));
    ASSERT_EQ(SQL_SUCCESS, SQLColumnPrivileges(s.stmt, nullptr, 0, nullptr, 0, S("dept"), SQL_NTS, S("i%"), SQL_NTS));
    EXPECT_EQ("id,REFERENCES;id,SELECT;id,UPDATE;", Keys(All(s.stmt), {3, 6}));
    ASSERT_EQ(SQL_SUCCESS, SQLProcedures(s.stmt, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(8u, ColumnNames(s.stmt).size());
    EXPECT_TRUE(All(s.stmt).empty());
    ASSERT_EQ(SQL_SUCCESS, SQLProcedureColumns(s.stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(19u, ColumnNames(s.stmt).size());
    EXPECT_TRUE(All(s.stmt).empty());
}

// A stored procedure made through the driver is listed with its parameters
// (by direction) and its result columns, in declaration order.
TEST_F(Catalog, ProceduresAndTheirColumns)
{
    ASSERT_EQ(SQL_SUCCESS,
              s.Exec("CREATE PROCEDURE PUB.p_list (IN a INTEGER, OUT b VARCHAR(30), INOUT c NUMERIC(10,2)) "
                     "RESULT (x DATE, y INTEGER) BEGIN SET b = 'n' || :a; SET c = :c * 2; "
                     "SELECT hired, eno FROM emp WHERE eno > :a END"))
        << s.Diag().message;
    ASSERT_EQ(SQL_SUCCESS, s.Exec("CREATE PROCEDURE p_none () BEGIN DELETE FROM a_b END")) << s.Diag().message;
    // "pan" matches p_n% but not the escaped p\_n%.
    ASSERT_EQ(SQL_SUCCESS, s.Exec("CREATE PROCEDURE pan () BEGIN DELETE FROM a_b END")) << s.Diag().message;
    ASSERT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT));

    ASSERT_EQ(SQL_SUCCESS, SQLProcedures(s.stmt, nullptr, 0, S("PUB"), SQL_NTS, S("p%"), SQL_NTS));
    // The catalog is null, and all three procedures appear under PUB although only p_list was
    // created with that schema. The last value is PROCEDURE_TYPE, 1 for a procedure that returns
    // no value.
    EXPECT_EQ("NULL,PUB,p_list,1;NULL,PUB,p_none,1;NULL,PUB,pan,1;", Keys(All(s.stmt), {0, 1, 2, 7}));
    ASSERT_EQ(SQL_SUCCESS, SQLProcedures(s.stmt, nullptr, 0, nullptr, 0, S("p\\_n%"), SQL_NTS));
    EXPECT_EQ("p_none;", Keys(All(s.stmt), {2}));
    ASSERT_EQ(SQL_SUCCESS, SQLProcedures(s.stmt, nullptr, 0, nullptr, 0, S("p_n%"), SQL_NTS));
    EXPECT_EQ("p_none;pan;", Keys(All(s.stmt), {2}));

    ASSERT_EQ(SQL_SUCCESS, SQLProcedureColumns(s.stmt, nullptr, 0, nullptr, 0, S("p_list"), SQL_NTS, nullptr, 0));
    const std::string var = std::to_string(kv::Unicode() ? SQL_WVARCHAR : SQL_VARCHAR);
    // Ordinals are counted separately for the two groups: parameters a, b and c get 1 to 3, then
    // result columns x and y start again at 1. COLUMN_TYPE at index 4 tells the groups apart.
    EXPECT_EQ("p_list,a," + std::to_string(SQL_PARAM_INPUT) + ",4,integer,1;" + "p_list,b," +
                  std::to_string(SQL_PARAM_OUTPUT) + "," + var + ",varchar,2;" + "p_list,c," +
                  std::to_string(SQL_PARAM_INPUT_OUTPUT) + ",3,numeric,3;" + "p_list,x," +
                  std::to_string(SQL_RESULT_COL) + ",91,date,1;" + "p_list,y," + std::to_string(SQL_RESULT_COL) +
                  ",4,integer,2;",
              Keys(All(s.stmt), {2, 3, 4, 5, 6, 17}));
    ASSERT_EQ(SQL_SUCCESS, SQLProcedureColumns(s.stmt, nullptr, 0, nullptr, 0, S("p_list"), SQL_NTS, S("c"), SQL_NTS));
    // For NUMERIC(10,2) the size is 10 and the decimal digits 2; 1 and YES both say the parameter
    // may be null.
    EXPECT_EQ("c,10,2,1,YES;", Keys(All(s.stmt), {3, 7, 9, 11, 18}));
    ASSERT_EQ(SQL_SUCCESS, SQLProcedureColumns(s.stmt, nullptr, 0, nullptr, 0, S("p_none"), SQL_NTS, nullptr, 0));
    EXPECT_TRUE(All(s.stmt).empty());

    // Dropped: gone from both lists.
    ASSERT_EQ(SQL_SUCCESS, s.Exec("DROP PROCEDURE p_list")) << s.Diag().message;
    ASSERT_EQ(SQL_SUCCESS, SQLProcedures(s.stmt, nullptr, 0, nullptr, 0, S("%"), SQL_NTS));
    EXPECT_EQ("p_none;pan;", Keys(All(s.stmt), {2}));
    ASSERT_EQ(SQL_SUCCESS, SQLProcedureColumns(s.stmt, nullptr, 0, nullptr, 0, S("p_list"), SQL_NTS, nullptr, 0));
    EXPECT_TRUE(All(s.stmt).empty());
}

TEST_F(Catalog, CatalogCallClosesAnOpenCursor)
{
    ASSERT_EQ(SQL_SUCCESS, s.Exec("SELECT id FROM dept"));
    // The cursor of the SELECT is still open here, since nothing has fetched from it or closed it.
    // The catalog call must succeed on the same statement and return its own rows, not those of
    // the query.
    EXPECT_EQ("dept;", Keys(Tables(nullptr, "PUB", "dept", nullptr), {2}));
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(s.stmt, SQL_INTEGER));
    EXPECT_EQ("integer,4;", Keys(All(s.stmt), {0, 1}));
}

TEST(CatalogRemarks, ShownRemarksKeepTheirDescribedLength)
{
    // Each session makes the same table, so only the extra connection option differs between the
    // two passes. The described size of REMARKS must be 1 without the option and larger with it.
    for (const char* extra : {"", "SHOWREMARKS=YES;"}) {
        kv::Session s(SQL_OV_ODBC3, "", extra);
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(SQL_SUCCESS, s.Exec("CREATE TABLE t (a INTEGER)"));
        for (int call = 0; call < 2; ++call) {
            SQLRETURN rc = call == 0 ? SQLTables(s.stmt, nullptr, 0, nullptr, 0, S("t"), SQL_NTS, nullptr, 0)
                                     : SQLColumns(s.stmt, nullptr, 0, nullptr, 0, S("t"), SQL_NTS, nullptr, 0);
            ASSERT_EQ(SQL_SUCCESS, rc);
            // Position of REMARKS counted from 1, as SQLDescribeCol needs: fifth in the SQLTables
            // result, twelfth in that of SQLColumns.
            SQLUSMALLINT remarks = call == 0 ? 5 : 12;
            SQLCHAR name[32];
            SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQL_SUCCESS,
                      SQLDescribeCol(s.stmt, remarks, name, sizeof name, &len, &type, &size, &digits, &nullable));
            EXPECT_STREQ("REMARKS", reinterpret_cast<char*>(name));
            if (*extra == 0)
                EXPECT_EQ(1u, size);
            else
                EXPECT_GT(size, 1u);
            // The one table has one column, so both calls return a single row. Reading it also
            // closes the cursor for the second call.
            EXPECT_EQ(1u, All(s.stmt).size());
        }
    }
}

// Non-ASCII names: through the wide calls to the Unicode driver, as UTF-8
// through the narrow calls to the ANSI driver (the driver manager would
// convert wide text for it by its locale).
TEST_F(Catalog, NonAsciiNamesNarrowAndWide)
{
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "b" of "bl" would join \xa0. The column name needs no split, as "t" is no hex digit. The
    // table name has five characters in seven bytes.
    const std::string table = "t\xc3\xa0"
                              "bl\xc3\xa9",
                      column = "\xc3\xa9t\xc3\xa9";
    ASSERT_EQ(SQL_SUCCESS, s.ExecUtf8("CREATE TABLE \"" + table + "\" (\"" + column + "\" INTEGER)"));
    if (!kv::Unicode()) {
        // Each "_" has to match one whole character, although the accented letters take two bytes
        // each in UTF-8.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLColumns(s.stmt, nullptr, 0, nullptr, 0, S("t_bl_"), SQL_NTS, S("%\xc3\xa9"), SQL_NTS));
        EXPECT_EQ(table + "," + column + ";", Keys(All(s.stmt), {2, 3}));
        return;
    }
    std::u16string pattern = kv::Session::Utf16("t_bl_"), col = kv::Session::Utf16("%\xc3\xa9");
    ASSERT_EQ(SQL_SUCCESS, SQLColumnsW(s.stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(pattern.data()),
                                       SQL_NTS, reinterpret_cast<SQLWCHAR*>(col.data()), SQL_NTS));
    // Read by hand because All fetches cells as narrow text. The later SQL_NO_DATA check confirms
    // that the pattern found just this one column.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(s.stmt));
    SQLWCHAR name[64] = {0};
    SQLLEN ind = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 3, SQL_C_WCHAR, name, sizeof name, &ind)));
    EXPECT_EQ(kv::Session::Utf16(table), std::u16string(reinterpret_cast<char16_t*>(name)));
    EXPECT_EQ(10, ind);  // five UTF-16 units
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(s.stmt, 4, SQL_C_WCHAR, name, sizeof name, &ind)));
    EXPECT_EQ(kv::Session::Utf16(column), std::u16string(reinterpret_cast<char16_t*>(name)));
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(s.stmt));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
    std::u16string none = kv::Session::Utf16("x' OR '1'='1");
    // The text with quotes again, now through the wide entry point, where it must also be matched
    // as a name and find nothing.
    ASSERT_EQ(SQL_SUCCESS, SQLTablesW(s.stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(none.data()), SQL_NTS,
                                      nullptr, 0));
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(s.stmt));
    SQLFreeStmt(s.stmt, SQL_CLOSE);
}

// Table names up to the 32 bytes the database takes (two of them alike but
// for their last byte), each with a primary key, two UNIQUE constraints and
// a foreign key to the one before: every catalog function answers with names
// that fit its 32-byte name columns, distinct for each index, and keyset-driven
// and dynamic cursors over the table stay what was asked for.
TEST(CatalogLongNames, EveryFunctionAndCursorTypeUpToTheLongestName)
{
    kv::Session s;
    ASSERT_TRUE(s.ok);
    std::vector<std::string> names;
    // The name is 5 bytes of "long_", len - 6 of "n" and a final "a", so exactly len bytes: for 28
    // that is 5 + 22 + 1.
    for (size_t len = 28; len <= 32; ++len)
        names.push_back(std::string("long_") + std::string(len - 6, 'n') + "a");
    // A sixth name that shares its first 31 bytes with the 32-byte one, so index names made by
    // simply cutting the table name would collide.
    names.push_back(names.back().substr(0, 31) + "b");
    // Kept across all six tables: with three indexes each, 18 names must differ from one another,
    // not just within one table.
    std::set<std::string> indexNames;
    std::string parent, parentKey;
    for (const std::string& t : names) {
        SCOPED_TRACE(t);
        ASSERT_EQ(s.Exec("CREATE TABLE " + t +
                         " (id INTEGER NOT NULL PRIMARY KEY, u1 INTEGER UNIQUE, "
                         "u2 VARCHAR(10) UNIQUE, up INTEGER" +
                         (parent.empty() ? "" : ", FOREIGN KEY (up) REFERENCES " + parent + " (id)") + ")"),
                  SQL_SUCCESS)
            << s.Diag().message;
        // The foreign key column is null, so no parent row is needed. This single row is the one
        // the cursors below update.
        ASSERT_EQ(s.Exec("INSERT INTO " + t + " VALUES (1, 1, 'x', NULL)"), SQL_SUCCESS) << s.Diag().message;
        SQLFreeStmt(s.stmt, SQL_CLOSE);
        SQLCHAR* name = S(t.c_str());

        // The name is used as a pattern without escapes. Its "_" could match another character,
        // but the six names differ in length or in the last byte, so each still finds only itself.
        ASSERT_EQ(SQL_SUCCESS, SQLTables(s.stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0));
        EXPECT_EQ(t + ";", Keys(All(s.stmt), {2}));
        ASSERT_EQ(SQL_SUCCESS, SQLColumns(s.stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0));
        EXPECT_EQ("id;u1;u2;up;", Keys(All(s.stmt), {3}));
        ASSERT_EQ(SQL_SUCCESS, SQLPrimaryKeys(s.stmt, nullptr, 0, nullptr, 0, name, SQL_NTS)) << s.Diag().message;
        const Rows keys = All(s.stmt);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0][3], "id");
        const std::string pk = keys[0][5];
        // Only the prefix is checked, since the full name may not fit: "PK_" and 28 bytes make 31,
        // but with 30 bytes they make 33, over the limit of 32.
        EXPECT_EQ(pk.compare(0, 3, "PK_"), 0) << pk;
        ASSERT_EQ(SQL_SUCCESS, SQLStatistics(s.stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK))
            << s.Diag().message;
        const Rows stats = All(s.stmt);
        ASSERT_EQ(stats.size(), 3u) << Keys(stats, {5, 8});
        // The first index must be the primary key under the same name that SQLPrimaryKeys gave.
        // The other two rows are the UNIQUE constraints.
        EXPECT_EQ("0," + pk + ",id;", Keys({stats[0]}, {3, 5, 8}));
        for (const auto& r : stats) {
            EXPECT_EQ(r[3], "0");
            EXPECT_LE(r[5].size(), 32u) << r[5];
            EXPECT_TRUE(indexNames.insert(r[5]).second) << "index name given twice: " << r[5];
        }
        ASSERT_EQ(SQL_SUCCESS, SQLSpecialColumns(s.stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name, SQL_NTS,
                                                 SQL_SCOPE_SESSION, SQL_NULLABLE))
            << s.Diag().message;
        // up is left out because it is only a foreign key, with no unique index over it.
        EXPECT_EQ("id;u1;u2;", Keys(All(s.stmt), {1}));
        ASSERT_EQ(SQL_SUCCESS,
                  SQLForeignKeys(s.stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, name, SQL_NTS))
            << s.Diag().message;
        const Rows fks = All(s.stmt);
        if (parent.empty()) {
            EXPECT_TRUE(fks.empty());
        } else {
            ASSERT_EQ(fks.size(), 1u);
            // parentKey is what SQLPrimaryKeys answered for the previous table, so a shortened key
            // name must be the same whichever function reports it.
            EXPECT_EQ(parent + ",id," + t + ",up," + parentKey + ";", Keys(fks, {2, 3, 6, 7, 12}));
            EXPECT_LE(fks[0][11].size(), 32u) << fks[0][11];
        }
        ASSERT_EQ(SQL_SUCCESS, SQLTablePrivileges(s.stmt, nullptr, 0, nullptr, 0, name, SQL_NTS));
        EXPECT_FALSE(All(s.stmt).empty());
        ASSERT_EQ(SQL_SUCCESS, SQLColumnPrivileges(s.stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0));
        EXPECT_FALSE(All(s.stmt).empty());

        // Keyset-driven and dynamic cursors keep their type and concurrency,
        // and a positioned update goes through.
        for (SQLULEN type : {SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}, SQLULEN{SQL_CURSOR_DYNAMIC}}) {
            SCOPED_TRACE(type);
            // A statement of its own, so the cursor attributes do not carry over to the catalog
            // calls made on s.stmt.
            SQLHSTMT h = s.NewStmt();
            ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                      SQL_SUCCESS);
            const std::string query = "SELECT id, u2 FROM " + t;
            ASSERT_EQ(SQLExecDirect(h, S(query.c_str()), SQL_NTS), SQL_SUCCESS) << s.Diag(h).message;
            // A driver may replace a cursor type or concurrency it cannot provide, so both are
            // read back after execution instead of trusting that they were set.
            SQLULEN got = 0;
            SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &got, 0, nullptr);
            EXPECT_EQ(got, type);
            SQLGetStmtAttr(h, SQL_ATTR_CONCURRENCY, &got, 0, nullptr);
            EXPECT_EQ(got, SQLULEN{SQL_CONCUR_VALUES});
            char u2[11] = "y";
            SQLLEN len = SQL_NTS;
            // Only u2 is bound, so the positioned update leaves id alone.
            SQLBindCol(h, 2, SQL_C_CHAR, u2, sizeof u2, &len);
            ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << s.Diag(h).message;
            // The fetch has overwritten both the buffer and its length, so the new value goes in
            // afterwards and the length is set again. Keeping the fetched length of 1 for "x"
            // would store just the first letter of "keyset". The dynamic pass writes a different
            // value, so each update changes the row.
            strcpy(u2, type == SQL_CURSOR_DYNAMIC ? "dyn" : "keyset");
            len = SQL_NTS;
            EXPECT_EQ(SQLSetPos(h, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << s.Diag(h).message;
            SQLFreeStmt(h, SQL_CLOSE);
        }
        // The next table refers to this one. On the first pass parent is still empty, so that
        // table has no foreign key.
        parent = t;
        parentKey = pk;
    }
}

// A database file made before these names were cut to fit (here written
// straight to the file, as an older release of the database left it): the
// tables whose names are short keep the names the catalog always gave their
// indexes and constraints, and an index of the file whose own name is longer
// than the catalog takes is listed under a name that fits.
TEST(CatalogLongNames, AFileMadeBeforeKeepsItsNames)
{
    const std::string db = kv::FreshDb("oldnames");
    const std::string longTable(32, 't');
    const std::string longIndex = "an_index_named_before_names_were_limited_to_32_bytes";
    {
        // Written through SQLite itself, so the driver has no chance to shorten the names. The
        // handle is closed at the end of the block, before the ODBC session opens the file.
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        for (const std::string& sql : std::vector<std::string>{
                 std::string("CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30) NOT NULL UNIQUE, "
                             "city VARCHAR(20))"),
                 "CREATE TABLE " + longTable + " (id INTEGER NOT NULL PRIMARY KEY, u VARCHAR(10) UNIQUE)",
                 "CREATE INDEX dept_city ON dept (city)",
                 "CREATE INDEX " + longIndex + " ON " + longTable + " (u, id)",
                 "INSERT INTO dept VALUES (1, 'one', 'x')",
             })
            EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
        sqlite3_close(h);
    }
    kv::Session s(SQL_OV_ODBC3, db);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(SQL_SUCCESS, SQLStatistics(s.stmt, nullptr, 0, nullptr, 0, S("dept"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK));
    // The key and the UNIQUE constraint get names built from the table name, while dept_city, a
    // named index that fits, is listed under its own name.
    EXPECT_EQ("PK_dept,id;UQ_dept_1,name;dept_city,city;", Keys(All(s.stmt), {5, 8}));
    ASSERT_EQ(SQL_SUCCESS, SQLPrimaryKeys(s.stmt, nullptr, 0, nullptr, 0, S("dept"), SQL_NTS));
    EXPECT_EQ("id,PK_dept;", Keys(All(s.stmt), {3, 5}));

    ASSERT_EQ(SQL_SUCCESS,
              SQLStatistics(s.stmt, nullptr, 0, nullptr, 0, S(longTable.c_str()), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK))
        << s.Diag().message;
    const Rows stats = All(s.stmt);
    // One row each for the primary key and the UNIQUE constraint and two for the index over u and
    // id: four rows but three distinct names.
    ASSERT_EQ(stats.size(), 4u) << Keys(stats, {5, 8});
    std::set<std::string> distinct;
    for (const auto& r : stats) {
        EXPECT_LE(r[5].size(), 32u) << r[5];
        distinct.insert(r[5]);
    }
    EXPECT_EQ(distinct.size(), 3u) << Keys(stats, {5, 8});
    // Non-unique indexes sort last, so row 3 belongs to the 52-byte index. Its listed name must
    // keep the first 20 bytes; how the rest is shortened is left open.
    EXPECT_EQ(stats[3][5].compare(0, 20, longIndex.substr(0, 20)), 0) << stats[3][5];
    // The rows of the file read as ever.
    ASSERT_EQ(s.Exec("SELECT name FROM dept WHERE id = 1"), SQL_SUCCESS) << s.Diag().message;
    EXPECT_EQ("one;", Keys(All(s.stmt), {0}));
}

TEST(CatalogTypeInfo, AllTypesAndPerTypeByOdbcVersion)
{
    for (long version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        kv::Session s(version);
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(s.stmt, SQL_ALL_TYPES));
        std::vector<std::string> names = ColumnNames(s.stmt);
        ASSERT_EQ(19u, names.size());
        EXPECT_EQ("TYPE_NAME", names[0]);
        EXPECT_EQ("SQL_NUM_PREC_RADIX", names[17]);
        Rows r = All(s.stmt);
        // Only these three codes depend on the ODBC version of the application; the rest of the
        // list is the same for both.
        std::string dates = version == SQL_OV_ODBC3 ? "date,91;time,92;timestamp,93;" : "date,9;time,10;timestamp,11;";
        std::string expect =
            "character,1;varchar,12;bit,-7;tinyint,-6;smallint,5;integer,4;real,6;float,8;"
            "double precision,8;binary,-2;varbinary,-3;" +
            dates + "numeric,2;" +
            (kv::Unicode() ? "character,-8;varchar,-9;timestamp with timezone,-8;" : "timestamp with timezone,1;");
        EXPECT_EQ(expect, Keys(r, {0, 1})) << version;
        // The varchar row in full. The quotes around the comma are LITERAL_PREFIX and
        // LITERAL_SUFFIX, each a single quote, with the separator of Keys between them.
        EXPECT_EQ("varchar,12,31982,',',maxlength,1,1,3,NULL,0,NULL,VARCHAR,NULL,NULL,12,NULL,NULL,NULL;",
                  Keys(Rows{r[1]}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
        // The code returned need not be the one asked for: SQL_BIGINT is answered with character,
        // 1. The two timestamp codes each get their own code back under both ODBC versions, unlike
        // in the full list, and a type without a match gives an empty result, not an error.
        struct Case {
            SQLSMALLINT type;
            const char* expect;
        } cases[] = {{SQL_BIGINT, "character,1;"},
                     {SQL_REAL, "real,6;"},
                     {SQL_LONGVARCHAR, ""},
                     {SQL_TYPE_TIMESTAMP, "timestamp,93;"},
                     {SQL_TIMESTAMP, "timestamp,11;"},
                     {SQL_WVARCHAR, kv::Unicode() ? "varchar,-9;" : ""}};
        for (const Case& c : cases) {
            ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(s.stmt, c.type));
            EXPECT_EQ(c.expect, Keys(All(s.stmt), {0, 1})) << c.type;
        }
    }
}

}  // namespace

}  // namespace catalog_test
