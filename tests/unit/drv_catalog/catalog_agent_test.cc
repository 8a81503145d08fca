// Catalog operations on an agent cursor, compared row by row with what the
// fixture's catalog holds.
#include "catalog_fixture.h"

namespace catalog_agent_test {

using namespace cattest;

namespace {

// Run executes one catalog operation and returns its rows. Keys picks columns by zero-based index,
// joins them with commas and ends each row with a semicolon, so {2, 3} gives table name and table
// type.
TEST_F(CatalogTest, TablesMatchPatternsEscapesAndExactNames)
{
    const char* tv = "'TABLE','VIEW'";
    // Names come in byte order: "O'Brien" stands before the lower-case names, and "a_b" before
    // "alltypes" because "_" sorts before the letter "l".
    EXPECT_EQ("O'Brien,TABLE;a_b,TABLE;alltypes,TABLE;assign,TABLE;axb,TABLE;b\\s_1,TABLE;b\\sx1,TABLE;dept,TABLE;"
              "emp,TABLE;it's_100%,TABLE;v_emp,VIEW;",
              Keys(Run(DRV_DDTables, Args{nullptr, "%", "%", tv}), {2, 3}));
    // The backslashes are doubled for C++, so "a\\_b" reaches the driver as a\_b.
    struct Case {
        const char* table;
        const char* expect;
    } cases[] = {
        {"a_b", "a_b;axb;"},      // "_" is a wildcard
        {"a\\_b", "a_b;"},        // escaped: that name only
        {"A_B", ""},              // names compare with their case
        {"O'Brien", "O'Brien;"},  // a quote is matched, never breaks the query
        {"x' OR '1'='1", ""},     // and never changes it
        {"%' OR 'x'='x", ""},
        {"it's\\_100\\%", "it's_100%;"},  // quote and escaped wildcards together
        {"it's%", "it's_100%;"},
        {"%100\\%", "it's_100%;"},
        {"b\\\\s%", "b\\s_1;b\\sx1;"},  // an escaped backslash before a wildcard
        {"b\\s_1", "b\\s_1;b\\sx1;"},   // a backslash before a letter is a plain character
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, Keys(Run(DRV_DDTables, Args{nullptr, "PUB", c.table, tv}), {2})) << c.table;
    // Exact names escaped for a lookup match only themselves.
    for (const char* name : {"b\\s_1", "a_b", "it's_100%", "O'Brien"}) {
        // The escaped name is a heap string that this loop owns and frees after its last use.
        char* escaped = OA_CatalogEscapeName(name);
        EXPECT_EQ(std::string(name) + ";", Keys(Run(DRV_DDTables, Args{nullptr, "PUB", escaped, tv}), {2})) << name;
        // DDColumns returns one row for each column, so the table name repeats. Comparing the
        // first strlen + 1 characters checks the first row: for "a_b" these are the four
        // characters "a_b;".
        EXPECT_EQ(std::string(name) + ";",
                  Keys(Run(DRV_DDColumns, Args{nullptr, "PUB", escaped, nullptr}), {2}).substr(0, strlen(name) + 1))
            << name;
        free(escaped);
    }
    // A type list restricts; a blank one lists system tables too.
    EXPECT_EQ("v_emp;", Keys(Run(DRV_DDTables, Args{nullptr, "%", "%", "'VIEW'"}), {2}));
    // Null schema and table patterns restrict nothing, so the system schema shows up as well.
    Rows all = Run(DRV_DDTables, Args{nullptr, nullptr, nullptr, ""});
    EXPECT_NE(std::string::npos, Keys(all, {1, 2, 3}).find("SYSPROGRESS,SYSTABLES,SYSTEM TABLE;"));
    EXPECT_EQ("NULL", all[0][0]);
    EXPECT_EQ("NULL", all[0][4]);  // REMARKS while ShowRemarks is off
}

// A missing name matches every name; an empty one only empty names (no
// table, schema or column has one).
TEST_F(CatalogTest, EmptyNamesMatchOnlyEmptyNames)
{
    using Op = int (*)(uint32_t, OA_CatalogArgs*);
    // Both argument sets ask the same question. "empty" puts an empty string where "any" has null
    // or a real name, so a difference in the rows comes from that one argument.
    struct Case {
        const char* what;
        Op op;
        Args any, empty;
    } cases[] = {
        {"tables/schema", DRV_DDTables, Args{nullptr, nullptr, "dept", nullptr}, Args{nullptr, "", "dept", nullptr}},
        {"tables/table", DRV_DDTables, Args{nullptr, "PUB", nullptr, nullptr}, Args{nullptr, "PUB", "", nullptr}},
        {"columns/table", DRV_DDColumns, Args{nullptr, "PUB", nullptr, nullptr}, Args{nullptr, "PUB", "", nullptr}},
        {"columns/column", DRV_DDColumns, Args{nullptr, "PUB", "dept", nullptr}, Args{nullptr, "PUB", "dept", ""}},
        {"primary keys/schema", DRV_DDPrimaryKeys, Args{nullptr, nullptr, "dept"}, Args{nullptr, "", "dept"}},
        {"primary keys/table", DRV_DDPrimaryKeys, Args{nullptr, "PUB", "dept"}, Args{nullptr, "PUB", ""}},
        {"statistics/schema", DRV_DDStatistics, Args{nullptr, nullptr, "dept"}, Args{nullptr, "", "dept"}},
        {"statistics/table", DRV_DDStatistics, Args{nullptr, "PUB", "dept"}, Args{nullptr, "PUB", ""}},
        {"foreign keys/table", DRV_DDForeignKeys, Args{nullptr, nullptr, "emp", nullptr, nullptr, nullptr},
         Args{nullptr, nullptr, "", nullptr, nullptr, nullptr}},
        {"procedures/schema", DRV_DDProcedures, Args{nullptr, nullptr, nullptr}, Args{nullptr, "", nullptr}},
    };
    // Taken by non-const reference because the arguments are moved into Run, so each set is used
    // once.
    for (Case& c : cases) {
        // Starts at -1, so a 0 can only come from a Run that reported success.
        int rc = -1;
        Rows any = Run(c.op, std::move(c.any), &rc);
        EXPECT_EQ(0, rc) << c.what;
        // The fixture has no procedures, so even the unrestricted query returns no rows.
        if (c.op != DRV_DDProcedures) {
            EXPECT_FALSE(any.empty()) << c.what;
        }
        rc = -1;
        // An empty name is no error: the call succeeds and the result has no rows.
        EXPECT_TRUE(Run(c.op, std::move(c.empty), &rc).empty()) << c.what;
        EXPECT_EQ(0, rc) << c.what;
    }
}

TEST_F(CatalogTest, TablesListsAndTheCatalogList)
{
    int rc = 0;
    // "%" as the catalog with the other arguments empty asks for the list of catalogs, which is
    // refused as not supported. TablesRequestKinds below covers how these special requests are
    // told apart.
    Run(DRV_DDTables, Args{"%", "", "", ""}, &rc);
    EXPECT_EQ(ERR_S1C00, rc);
    EXPECT_EQ("NULL,PUB,NULL,NULL;NULL,SYSPROGRESS,NULL,NULL;",
              Keys(Run(DRV_DDTables, Args{"", "%", "", ""}), {0, 1, 2, 3}));
    // In the list of table types only the type column matters; each type comes once.
    EXPECT_EQ("SYSTEM TABLE;TABLE;VIEW;", Keys(Run(DRV_DDTables, Args{"", "", "", "%"}), {3}));
    // Catalog "%" together with a type list "%" is the ordinary query.
    EXPECT_FALSE(Run(DRV_DDTables, Args{"%", nullptr, nullptr, "%"}).empty());
    // The ordinary query has five columns, with the schema under its ODBC 3 name.
    EXPECT_EQ(5, Cur()->colCount);
    EXPECT_STREQ("TABLE_SCHEM", Col(1).name);
}

TEST_F(CatalogTest, TablesDescriptionsNarrowAndWide)
{
    Run(DRV_DDTables, Args{nullptr, "PUB", "dept", ""});
    ASSERT_EQ(5, Cur()->colCount);
    EXPECT_EQ(SQL_VARCHAR, Col(2).sql_type);  // narrow connection: W32 is VARCHAR(32)
    EXPECT_EQ(32u, Col(2).column_size);
    EXPECT_EQ(1u, Col(2).flags);
    EXPECT_EQ(1u, Col(4).column_size);  // REMARKS
    // The cursor is freed before its connection is closed. The flag and the option are then
    // changed before Open, which makes the new connection with them.
    OA_FreeCursor(cursor);
    OA_Disconnect(conn.handle);
    cursor = 0;
    wide = true;
    options.showRemarks = 1;
    Open();
    Rows r = Run(DRV_DDTables, Args{nullptr, "PUB", "dept", ""});
    EXPECT_EQ("dept,TABLE;", Keys(r, {2, 3}));
    // On a wide connection the names become wide character columns, while the table type stays
    // narrow.
    EXPECT_EQ(SQL_WVARCHAR, Col(2).sql_type);
    EXPECT_EQ(SQL_VARCHAR, Col(3).sql_type);
    EXPECT_GT(Col(4).column_size, 1u);  // REMARKS keeps its described length when shown
}

TEST_F(CatalogTest, ColumnsOfEveryTypeAfterTheTypeFix)
{
    // The connection is at its default ODBC version here, so dates report 9, 10 and 11. The
    // numeric column shows the length rule: precision 10 needs 12 bytes, two more for sign and
    // decimal point. A timestamp with three fraction digits has size 23: 19 characters, the point
    // and 3 digits.
    Rows r = Run(DRV_DDColumns, Args{nullptr, "PUB", "alltypes", "%"});
    // COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX,
    // NULLABLE, SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE
    EXPECT_EQ("c_char,1,character,5,5,NULL,NULL,1,1,NULL,5,1,YES;"
              "c_varchar,12,varchar,10,10,NULL,NULL,1,12,NULL,10,2,YES;"
              "c_num,3,numeric,10,12,2,10,1,2,NULL,NULL,3,YES;"
              "c_int,4,integer,10,4,0,10,1,4,NULL,NULL,4,YES;"
              "c_small,5,smallint,5,2,0,10,1,5,NULL,NULL,5,YES;"
              "c_tiny,-6,tinyint,3,1,0,10,1,-6,NULL,NULL,6,YES;"
              "c_big,-5,bigint,19,20,0,10,1,-5,NULL,NULL,7,YES;"
              "c_bit,-7,bit,1,1,0,10,1,-7,NULL,NULL,8,YES;"
              "c_real,7,real,7,4,NULL,10,1,7,NULL,NULL,9,YES;"
              "c_float,8,float,15,8,NULL,10,1,8,NULL,NULL,10,YES;"
              "c_date,9,date,10,6,NULL,NULL,1,9,1,NULL,11,YES;"
              "c_time,10,time,8,6,0,NULL,1,9,2,NULL,12,YES;"
              "c_ts,11,timestamp,23,16,3,NULL,1,9,3,NULL,13,YES;"
              "c_bin,-2,binary,4,4,NULL,NULL,1,-2,NULL,NULL,14,YES;"
              "c_varbin,-3,varbinary,8,8,NULL,NULL,1,-3,NULL,NULL,15,YES;",
              Keys(r, {3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17}));
    ASSERT_EQ(18, Cur()->colCount);
    EXPECT_EQ(SQL_SMALLINT, Col(4).sql_type);
    // ORDINAL_POSITION is an INTEGER while DATA_TYPE is a SMALLINT, so an application's buffers
    // depend on these described types.
    EXPECT_EQ(SQL_INTEGER, Col(16).sql_type);
    EXPECT_STREQ("ORDINAL_POSITION", Col(16).name);
    // Patterns on the column name, and the keys' NOT NULL.
    EXPECT_EQ("dept,id,NO;dept,name,NO;dept,budget,YES;emp,eno,NO;emp,dno,NO;emp,nm,YES;emp,hired,YES;v_emp,eno,YES;"
              "v_emp,nm,YES;",
              Keys(Run(DRV_DDColumns, Args{nullptr, nullptr, "%e%p%", nullptr}), {2, 3, 17}));
    // The escaped "_" and "%" stand for themselves, and the quotes in both names have to reach the
    // query intact.
    EXPECT_EQ("col_'q',1;", Keys(Run(DRV_DDColumns, Args{nullptr, "PUB", "it's\\_100\\%", "col\\_'q'"}), {3, 16}));
    // The table name is not escaped here. As a pattern it still matches itself, while the escaped
    // "%" in the column name is literal.
    EXPECT_EQ("col%x;", Keys(Run(DRV_DDColumns, Args{nullptr, "PUB", "it's_100%", "col\\%x"}), {3}));
}

TEST_F(CatalogTest, ColumnsOnAnOdbc3WideConnection)
{
    // The fixture opened a narrow connection, so it is replaced by a wide one, cursor first.
    OA_FreeCursor(cursor);
    OA_Disconnect(conn.handle);
    cursor = 0;
    wide = true;
    Open();
    // The property is passed by address as a 32-bit value.
    uint32_t three = 3;
    ASSERT_EQ(0, OA_SetProperty(conn.handle, OA_PROP_ODBCVERSION, &three));
    // The rows arrive in ordinal order, so indexes 10, 11 and 12 are the date, time and timestamp
    // columns at positions 11 to 13. Wide characters take two bytes each, which turns octet length
    // 5 into 10 and 10 into 20. With ODBC 3 the date types become 91, 92 and 93.
    Rows r = Run(DRV_DDColumns, Args{nullptr, "PUB", "alltypes", "c\\_%"});
    EXPECT_EQ("c_char,-8,10;c_varchar,-9,20;c_date,91,NULL;c_time,92,NULL;c_ts,93,NULL;",
              Keys(Rows{r[0], r[1], r[10], r[11], r[12]}, {3, 4, 15}));
    EXPECT_EQ(SQL_WVARCHAR, Col(3).sql_type);
}

TEST_F(CatalogTest, PrimaryKeysAreThoseOfPrimaryKeyConstraints)
{
    // The key of emp has two columns, and KEY_SEQ numbers them in key order.
    EXPECT_EQ("emp,eno,1,PK_emp;emp,dno,2,PK_emp;",
              Keys(Run(DRV_DDPrimaryKeys, Args{nullptr, "PUB", "emp"}), {2, 3, 4, 5}));
    // Not the unique constraint of dept, not the foreign-key columns of assign.
    EXPECT_EQ("id,1,PK_dept;", Keys(Run(DRV_DDPrimaryKeys, Args{nullptr, nullptr, "dept"}), {3, 4, 5}));
    EXPECT_EQ("task,1;", Keys(Run(DRV_DDPrimaryKeys, Args{nullptr, nullptr, "assign"}), {3, 4}));
    // The name goes in unescaped because this operation takes an exact name, so its "_" and "%"
    // are plain characters.
    EXPECT_EQ("col_'q';", Keys(Run(DRV_DDPrimaryKeys, Args{nullptr, nullptr, "it's_100%"}), {3}));
    // A table without a key: nothing; the name is exact, not a pattern.
    EXPECT_EQ("", Keys(Run(DRV_DDPrimaryKeys, Args{nullptr, nullptr, "a_b"}), {3}));
    EXPECT_EQ("", Keys(Run(DRV_DDPrimaryKeys, Args{nullptr, nullptr, "e%"}), {3}));
    EXPECT_EQ(SQL_SMALLINT, Col(4).sql_type);
}

TEST_F(CatalogTest, ForeignKeysJoinEachKeyColumnOnce)
{
    // The foreign key has two columns and must give two rows, a_eno with eno and a_dno with dno. A
    // join that did not pair the columns by key sequence would give four.
    const char* two = "emp,eno,assign,a_eno,1,FK_assign_1,PK_emp;emp,dno,assign,a_dno,2,FK_assign_1,PK_emp;";
    // The first three arguments name the primary-key table and the last three the foreign-key
    // table. Asking from either side must find the same rows.
    EXPECT_EQ(two, Keys(Run(DRV_DDForeignKeys, Args{nullptr, "PUB", "emp", nullptr, nullptr, nullptr}),
                        {2, 3, 6, 7, 8, 11, 12}));
    EXPECT_EQ(two, Keys(Run(DRV_DDForeignKeys, Args{nullptr, nullptr, nullptr, nullptr, "PUB", "assign"}),
                        {2, 3, 6, 7, 8, 11, 12}));
    // With both tables given, only the keys between these two are returned.
    EXPECT_EQ("dept,id,emp,dno,1;",
              Keys(Run(DRV_DDForeignKeys, Args{nullptr, nullptr, "dept", nullptr, nullptr, "emp"}), {2, 3, 6, 7, 8}));
    // Both tables missing: every foreign key, sorted by the primary-key table.
    EXPECT_EQ("dept,emp;emp,assign;emp,assign;",
              Keys(Run(DRV_DDForeignKeys, Args{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}), {2, 6}));
    // The quotes are part of the name, so the condition in the text cannot widen the result to
    // every key.
    EXPECT_EQ("", Keys(Run(DRV_DDForeignKeys, Args{nullptr, nullptr, "x' OR '1'='1", nullptr, nullptr, nullptr}), {2}));
}

TEST_F(CatalogTest, StatisticsAndBestRowIdentifier)
{
    // A two-column index gives one row for each column, with ORDINAL_POSITION counting within the
    // index. The "D" marks emp_nm as descending.
    Rows r = Run(DRV_DDStatistics, Args{nullptr, "PUB", "emp"}, nullptr);
    // NON_UNIQUE, INDEX_NAME, ORDINAL_POSITION, COLUMN_NAME, ASC_OR_DESC
    EXPECT_EQ("0,PK_emp,1,eno,A;0,PK_emp,2,dno,A;0,emp_nm,1,nm,D;", Keys(r, {3, 5, 7, 8, 9}));
    ASSERT_EQ(13, Cur()->colCount);
    EXPECT_EQ(SQL_CHAR, Col(9).sql_type);
    EXPECT_EQ(1u, Col(9).column_size);
    // The second brace group holds the numeric arguments. SQL_INDEX_UNIQUE keeps both unique
    // indexes of dept, that of the primary key and that of the unique constraint.
    EXPECT_EQ("0,PK_dept,id;0,UQ_dept_1,name;",
              Keys(Run(DRV_DDStatistics, Args{{nullptr, nullptr, "dept"}, {SQL_INDEX_UNIQUE, 0}}), {3, 5, 8}));
    // The best row identifier: unique indexes, with the type fixed and the
    // four columns the cursor library reads after the ODBC ones.
    r = Run(DRV_DDSpecialColumns, Args{{nullptr, nullptr, "dept"}, {SQL_BEST_ROWID, 0, 1}});
    // Each unique index gives its own row, so both id and name are offered. Indexes 8 to 11 are
    // the four extra columns, the last three being schema, table and index name. Index 7,
    // PSEUDO_COLUMN, is left out of the comparison.
    EXPECT_EQ("id,4,integer,10,4,0,0,PUB,dept,PK_dept;name,12,varchar,30,30,NULL,0,PUB,dept,UQ_dept_1;",
              Keys(r, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11}));
    // Row versions: no rows, the eight ODBC columns.
    r = Run(DRV_DDSpecialColumns, Args{{nullptr, nullptr, "dept"}, {SQL_ROWVER, 0, 1}});
    EXPECT_TRUE(r.empty());
    // The four extra columns belong to the best row identifier only; an application still gets a
    // described result when there are no rows.
    ASSERT_EQ(8, Cur()->colCount);
    EXPECT_STREQ("PSEUDO_COLUMN", Col(7).name);
    EXPECT_EQ(SQL_SMALLINT, Col(7).sql_type);
}

TEST_F(CatalogTest, PrivilegesTreatEveryUnionMemberAlike)
{
    // The query has one union member for each privilege, so a table gives five rows.
    EXPECT_EQ("DELETE;INSERT;REFERENCES;SELECT;UPDATE;",
              Keys(Run(DRV_DDTablePrivileges, Args{nullptr, "PUB", "dept"}), {5}));
    // Escaped wildcards: the same exact name in each of the five members.
    EXPECT_EQ("it's_100%,DELETE,NO;it's_100%,INSERT,NO;it's_100%,REFERENCES,NO;it's_100%,SELECT,NO;"
              "it's_100%,UPDATE,NO;",
              Keys(Run(DRV_DDTablePrivileges, Args{nullptr, "PUB", "it's\\_100\\%"}), {2, 5, 6}));
    // The unescaped "_" matches two tables, and five privileges each make 10 rows.
    EXPECT_EQ(10u, Run(DRV_DDTablePrivileges, Args{nullptr, "PUB", "a_b"}).size());   // a_b and axb
    EXPECT_EQ(5u, Run(DRV_DDTablePrivileges, Args{nullptr, "PUB", "a\\_b"}).size());  // a_b only
    EXPECT_EQ("col_'q',REFERENCES;col_'q',SELECT;col_'q',UPDATE;",
              Keys(Run(DRV_DDColumnPrivileges, Args{nullptr, nullptr, "it's\\_100\\%", "col\\_'q'"}), {3, 6}));
    // Two columns with three privileges each make 6 rows; INSERT and DELETE are not column
    // privileges here.
    EXPECT_EQ(6u, Run(DRV_DDColumnPrivileges, Args{nullptr, nullptr, "it's\\_100\\%", "%"}).size());
    ASSERT_EQ(8, Cur()->colCount);
    EXPECT_STREQ("IS_GRANTABLE", Col(7).name);
}

TEST_F(CatalogTest, ProceduresAndTheirColumnsAreEmptyResultsOfTheRightShape)
{
    // An empty result must still describe all its columns, because applications bind by the
    // description before they fetch.
    EXPECT_TRUE(Run(DRV_DDProcedures, Args{nullptr, "%", "%"}).empty());
    ASSERT_EQ(8, Cur()->colCount);
    EXPECT_STREQ("PROCEDURE_TYPE", Col(7).name);
    EXPECT_EQ(SQL_SMALLINT, Col(3).sql_type);
    EXPECT_TRUE(Run(DRV_DDProcedureColumns, Args{nullptr, "%", "p\\_x", "%"}).empty());
    ASSERT_EQ(19, Cur()->colCount);
    EXPECT_STREQ("ORDINAL_POSITION", Col(17).name);
    EXPECT_EQ(SQL_INTEGER, Col(17).sql_type);
}

TEST_F(CatalogTest, UnknownCursorAndFailedQueriesLeaveTheCursorUsable)
{
    Args a{nullptr, "%", "%", ""};
    // A handle that belongs to no cursor is reported by the result code, for catalog queries and
    // type information alike.
    EXPECT_EQ(ERR_S1009, DRV_DDTables(0xDEAD, &a.block));
    EXPECT_EQ(ERR_S1009, DRV_DDTypeInfo(0xDEAD, 0));
    // A pattern that ends in the escape character is no valid LIKE pattern
    // for some databases; here it simply matches nothing.
    int rc = -1;
    Rows r = Run(DRV_DDTables, Args{nullptr, "PUB", "a_\\", ""}, &rc);
    // The database may refuse the pattern or accept it, and both are allowed; if it is accepted,
    // no row may match.
    if (rc == 0) {
        EXPECT_TRUE(r.empty());
    }
    // The same cursor has to run the next query normally, whatever the last one returned.
    EXPECT_EQ("dept;", Keys(Run(DRV_DDTables, Args{nullptr, "PUB", "dept", ""}), {2}));
}

// ---------------------------------------------------------------------------
// Type information
// ---------------------------------------------------------------------------

Rows TypeInfo(uint32_t cursor, int16_t type)
{
    // Starts the type information on the cursor, after which the rows are fetched like those of a
    // query. It leaves the cursor in that mode until another statement runs on it.
    EXPECT_EQ(0, DRV_DDTypeInfo(cursor, type));
    return Fetch(cursor, 4);
}

TEST_F(CatalogTest, TypeInfoAllTypesByOdbcVersion)
{
    // SQL_ALL_TYPES lists all 18 rows in a fixed order, which the row indexes below rely on. The
    // version is still the default, so dates have their ODBC 2 codes.
    Rows r = TypeInfo(cursor, SQL_ALL_TYPES);
    EXPECT_EQ("character,1;varchar,12;bit,-7;tinyint,-6;smallint,5;integer,4;real,6;float,8;double precision,8;"
              "binary,-2;varbinary,-3;date,9;time,10;timestamp,11;numeric,2;character,-8;varchar,-9;"
              "timestamp with timezone,-8;",
              Keys(r, {0, 1}));
    ASSERT_EQ(19, Cur()->colCount);
    EXPECT_STREQ("SQL_NUM_PREC_RADIX", Col(17).name);
    // A full row: character.
    EXPECT_EQ("character,1,2000,',',maxlength,1,1,3,NULL,0,NULL,CHARACTER,NULL,NULL,1,NULL,NULL,NULL;",
              Keys(Rows{r[0]}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    // Row 14 is numeric: the scale may run from 0 to 50, and the radix is 10.
    EXPECT_EQ("numeric,2,50,NULL,NULL,precision,scale,0,50,10;", Keys(Rows{r[14]}, {0, 1, 2, 3, 4, 5, 13, 14, 17}));
    uint32_t three = 3;
    ASSERT_EQ(0, OA_SetProperty(conn.handle, OA_PROP_ODBCVERSION, &three));
    r = TypeInfo(cursor, SQL_ALL_TYPES);
    ASSERT_EQ(18u, r.size());
    // Only DATA_TYPE moves to the ODBC 3 codes. SQL_DATA_TYPE stays 9 and the sub code tells date,
    // time and timestamp apart.
    EXPECT_EQ("date,91,9,1;time,92,9,2;timestamp,93,9,3;", Keys(Rows{r[11], r[12], r[13]}, {0, 1, 15, 16}));
}

TEST_F(CatalogTest, TypeInfoPerType)
{
    // One type gives one row at most. SQL_FLOAT finds "float" though "double precision" has code 8
    // too, and SQL_WCHAR finds "character" before the later row with -8. BIGINT has no row of its
    // own and gets the character row.
    struct Case {
        int16_t type;
        const char* expect;
    } cases[] = {
        {SQL_BIGINT, "character,1;"}, {SQL_REAL, "real,6;"},        {SQL_FLOAT, "float,8;"},
        {SQL_DECIMAL, "numeric,2;"},  {SQL_WCHAR, "character,-8;"}, {SQL_LONGVARCHAR, ""},
        {SQL_TYPE_DATE, "date,91;"},  {SQL_DATE, "date,9;"},        {SQL_LONGVARBINARY, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, Keys(TypeInfo(cursor, c.type), {0, 1})) << c.type;
    // The rows are delivered once; a close ends the result.
    TypeInfo(cursor, SQL_INTEGER);
    // Zeroed first, since DS_Free runs on it even when no rows came back.
    Dataset ds{};
    // TypeInfo has already read the single row, so a further fetch succeeds with no rows and does
    // not start again.
    EXPECT_EQ(0, OA_Fetch(cursor, 5, &ds));
    EXPECT_EQ(0u, ds.row_count);
    DS_Free(&ds);
    // A new statement on the cursor leaves the type-information mode.
    EXPECT_EQ("dept;", Keys(Run(DRV_DDTables, Args{nullptr, "PUB", "dept", ""}), {2}));
}

TEST(CatalogTypes, EveryTypeHasItsRowOrNone)
{
    // SQL type asked for -> DATA_TYPE of its row (0: no row).
    const int16_t map[][2] = {{1, 1},   {-5, 1},  {12, 12}, {-8, -8}, {-9, -9}, {-7, -7}, {-6, -6}, {5, 5},   {4, 4},
                              {7, 6},   {6, 8},   {8, 8},   {-2, -2}, {-3, -3}, {9, 9},   {10, 10}, {11, 11}, {91, 91},
                              {92, 92}, {93, 93}, {2, 2},   {3, 2},   {-1, 0},  {-4, 0},  {-10, 0}, {-11, 0}, {100, 0}};
    // Most types map to themselves. The others get a substitute: -5 goes to character, 7 to the
    // real row with code 6, 6 to float with code 8, and 3 to numeric.
    for (const auto& m : map) {
        const OA_TypeInfoRow* row = db_GetTypeInfoRow(0, m[0], 3, true);
        EXPECT_EQ(m[1], row != nullptr ? row->dataType : 0) << m[0];
        EXPECT_EQ(nullptr, db_GetTypeInfoRow(1, m[0], 3, true)) << m[0];  // one row at most
    }
    // Type 0 asks for all types, and the first argument is the row index, 0 to 17, so 18 is past
    // the end and gives null.
    EXPECT_EQ(nullptr, db_GetTypeInfoRow(18, 0, 3, true));
    // Row 13 is the timestamp; for version 2 it reports 11 where version 3 reports 93.
    EXPECT_EQ(11, db_GetTypeInfoRow(13, 0, 2, true)->dataType);
}

TEST(CatalogTypes, DictionaryCodesBecomeOdbcTypes)
{
    // The expected values after the conversion. In aux1 to aux3, -1 matches the NULLs seen in the
    // column test for decimal digits, radix and datetime sub code. REAL has -1, 0, -1, for
    // example: no digits, a radix, no sub code.
    struct Case {
        int16_t code;
        uint32_t version;
        bool wide;
        int16_t type, digits, sdt, sub, aux1, aux2, aux3;
        int32_t size, length;
    } cases[] = {
        // code, version, wide, type, digits, sql data type, sub, aux1..3, size, buffer length
        {1, 3, false, SQL_VARCHAR, 7, SQL_VARCHAR, 7, -1, -1, -1, 30, 30},
        {1, 3, true, SQL_WVARCHAR, 7, SQL_WVARCHAR, 7, -1, -1, -1, 30, 30},
        {31, 2, true, SQL_WCHAR, 7, SQL_WCHAR, 7, -1, -1, -1, 30, 30},
        {2, 3, false, SQL_TYPE_DATE, 7, SQL_DATETIME, 1, -1, -1, 0, 10, 6},
        {2, 2, false, SQL_DATE, 7, SQL_DATETIME, 1, -1, -1, 0, 10, 6},
        {5, 3, false, SQL_DECIMAL, 7, SQL_NUMERIC, 7, 0, 0, -1, 30, 32},
        {24, 3, false, SQL_REAL, 7, SQL_REAL, 7, -1, 0, -1, 7, 4},
        {32, 3, false, SQL_BIGINT, 0, SQL_BIGINT, 7, 0, 0, -1, 19, 20},
        {34, 2, false, SQL_TIMESTAMP, 3, SQL_DATETIME, 3, 0, -1, 0, 23, 16},
        {35, 3, false, SQL_BINARY, 7, SQL_BINARY, 7, -1, -1, -1, 30, 30},
        {99, 3, false, 99, 7, 7, 7, 0, 0, 0, 30, 30},  // unknown codes stay
    };
    for (const Case& c : cases) {
        // The starting values are markers. A 7 or a 30 that is still there afterwards shows a
        // field that the conversion left alone, as with all fields of code 99.
        int16_t type = c.code, digits = 7, sdt = 7, sub = 7, a1 = 0, a2 = 0, a3 = 0;
        int32_t size = 30, length = 30;
        // Converts all fields in place. Code 5 with size 30 becomes DECIMAL with length 32, two
        // more for sign and point; code 2 becomes a date of size 10 and length 6, with type 91 for
        // version 3 and 9 for version 2.
        db_FixCatalogColumnType(&type, &length, &size, &digits, &a1, &a2, &a3, &sdt, &sub, c.version, c.wide);
        EXPECT_EQ(c.type, type) << c.code;
        EXPECT_EQ(c.digits, digits) << c.code;
        EXPECT_EQ(c.sdt, sdt) << c.code;
        EXPECT_EQ(c.sub, sub) << c.code;
        EXPECT_EQ(c.aux1, a1) << c.code;
        EXPECT_EQ(c.aux2, a2) << c.code;
        EXPECT_EQ(c.aux3, a3) << c.code;
        EXPECT_EQ(c.size, size) << c.code;
        EXPECT_EQ(c.length, length) << c.code;
    }
}

TEST(CatalogArgs, QuotesAreDoubledAndExactNamesEscaped)
{
    bool failed = false;
    // Every quote is doubled, also one that already stands in a pair, so two quotes become four.
    char* q = OA_CatalogQuote("O'Brien''s", &failed);
    EXPECT_STREQ("O''Brien''''s", q);
    free(q);
    // Null stays null and does not count as a failure, so a missing argument remains different
    // from a failed allocation.
    EXPECT_EQ(nullptr, OA_CatalogQuote(nullptr, &failed));
    EXPECT_FALSE(failed);
    // The escape character is escaped as well as the two wildcards; otherwise the backslash in the
    // name could turn the next character into a literal.
    char* e = OA_CatalogEscapeName("a_b%c\\d");
    EXPECT_STREQ("a\\_b\\%c\\\\d", e);
    free(e);
}

TEST(CatalogArgs, BackslashEscapesWildcardsAndItself)
{
    // "after" is the text left in the buffer. With a live wildcard the pattern stays as it was.
    // Without one the escapes are removed and the plain name remains: a\\\_b becomes a\_b.
    struct Case {
        const char* in;
        int wildcard;
        const char* after;
    } cases[] = {
        {"a\\\\_b", 1, "a\\\\_b"},  // an escaped backslash, then a wildcard
        {"a\\\\\\_b", 0, "a\\_b"},  // an escaped backslash and an escaped "_"
        {"a\\\\b", 0, "a\\b"},      // an escaped backslash alone
        {"a\\b_", 1, "a\\b_"},      // a backslash before a letter escapes nothing
        {"a\\b", 0, "a\\b"},
    };
    for (const Case& c : cases) {
        // The function may rewrite its argument, so it works on a copy of the literal.
        std::string s = c.in;
        EXPECT_EQ(c.wildcard, PatternHasWildcard(s.data())) << c.in;
        EXPECT_STREQ(c.after, s.c_str()) << c.in;
    }
}

TEST(CatalogArgs, TablesRequestKinds)
{
    // Kind 1 is the list of catalogs, 2 of schemas, 8 of table types and 0 the ordinary query. A
    // special request needs "%" in one place and nothing in the others, with null counting as
    // empty. A table name or a second "%" makes it 0.
    struct Case {
        const char* t[4];
        int kind;
    } cases[] = {
        {{"%", "", "", ""}, 1},    {{"%", nullptr, nullptr, nullptr}, 1},
        {{"", "%", "", ""}, 2},    {{"", "", "", "%"}, 8},
        {{"%", "", "", "%"}, 0},   {{"", "%", "t", ""}, 0},
        {{"%", "PUB", "", ""}, 0}, {{"", "", "", ""}, 0},
        {{"", "%", "", "%"}, 0},
    };
    for (const Case& c : cases) {
        // Zeroed, so the arguments that this test does not set are null or 0.
        OA_CatalogArgs a{};
        for (int i = 0; i < 4; ++i)
            a.text[i] = const_cast<char*>(c.t[i]);
        EXPECT_EQ(c.kind, DRV_DDTablesKind(&a)) << c.t[0] << "|" << c.t[1] << "|" << c.t[2] << "|" << c.t[3];
    }
}

}  // namespace

}  // namespace catalog_agent_test
