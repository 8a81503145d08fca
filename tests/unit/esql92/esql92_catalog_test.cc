// The system catalog: the catalog queries of the driver, expanded with
// typical arguments, over a database with tables of every type, views,
// indexes and keys; and the catalog following DDL at once, in this
// connection and in another.
#include "esql_fixture.h"

namespace esql92_catalog_test {

using namespace esqltest;

namespace {

// The schema every test here starts from. The expected strings below spell out its names, widths,
// key names and column order, so changing a table in SetUp means updating the results in several
// tests.
class EsqlCatalog : public EsqlTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, since the statements after it already need an open
        // database.
        EsqlTest::SetUp();
        // The inline PRIMARY KEY and UNIQUE each produce a unique index with a generated name,
        // PK_dept and UQ_dept_1, which the best row identifier query expects.
        c.Ok("CREATE TABLE PUB.dept (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30) NOT NULL UNIQUE, "
             "budget NUMERIC(12,2) DEFAULT 0)");
        // No owner is given here, yet the catalog must list emp under PUB. Its two-column key
        // tests key positions, and the unnamed foreign key becomes FK_emp_1.
        c.Ok("CREATE TABLE emp (eno INTEGER NOT NULL, dno INTEGER NOT NULL, nm VARCHAR(40), hired DATE, "
             "PRIMARY KEY (eno, dno), FOREIGN KEY (dno) REFERENCES dept (id))");
        // One descending and one default column in a non-unique index, so the statistics query has
        // to tell D from A and unique from non-unique.
        c.Ok("CREATE INDEX emp_name ON emp (nm DESC, hired)");
        c.Ok("CREATE VIEW v_emp AS SELECT eno, nm FROM emp");
        // This table has neither key nor index, which gives the primary key query its empty case.
        c.Ok("CREATE TABLE plain (a INTEGER, b CHARACTER(5), c BIGINT, d TIMESTAMP, e VARBINARY(20))");
        // Committing makes the schema visible to a second connection and keeps it out of reach of
        // a later Rollback in a test.
        c.Commit();
    }
    // Flattens chosen columns to text: commas between values, a semicolon after each row. Columns
    // {0, 1} of two rows give "eno,0;dno,1;", and no rows give an empty string. The comma is left
    // out wherever a column number equals the last one listed, so that last number must not also
    // appear earlier in the list.
    std::string Keys(const Rows& rows, std::initializer_list<size_t> cols)
    {
        std::string s;
        for (const auto& r : rows) {
            for (size_t i : cols)
                s += r[i] + (i == *(cols.end() - 1) ? "" : ",");
            s += ";";
        }
        return s;
    }
};

// The two filters do different work. The owner pattern P% keeps PUB and drops SYSPROGRESS, while
// the type list drops system tables such as _File that PUB owns itself. The doubled backslash is
// C++ escaping; the SQL sees a single one.
const char* kTables =
    " SELECT cast (null as varchar) TABLE_CAT, \"_Owner\" TABLE_SCHEM, \"_File-Name\" TABLE_NAME, "
    "rtrim (decode(\"_Tbl-Type\", 'S', 'SYSTEM TABLE', 'T', 'TABLE', 'V', 'VIEW')) TABLE_TYPE, "
    "cast (null as varchar) REMARKS FROM PUB.\"_File\" WHERE  \"_Owner\" LIKE 'P%' ESCAPE '\\' AND  "
    " decode(\"_Tbl-Type\", 'T', 'TABLE', 'S', 'SYSTEM TABLE','V', 'VIEW') in ('TABLE','VIEW') ORDER BY 2, 3 ";

TEST_F(EsqlCatalog, TablesSchemasAndTypes)
{
    Rows r = c.Query(kTables);
    EXPECT_EQ("PUB,dept,TABLE;PUB,emp,TABLE;PUB,plain,TABLE;PUB,v_emp,VIEW;", Keys(r, {1, 2, 3}));
    // A null comes back from Query as the text NULL, so it can be compared like any other value.
    EXPECT_EQ("NULL", r[0][0]);
    // System tables are listed as such, under their owners.
    r = c.Query(" SELECT \"_Owner\" TABLE_SCHEM, \"_File-Name\" TABLE_NAME FROM PUB.\"_File\" WHERE \"_Tbl-Type\" "
                "IN ('S') AND \"_File-Name\" IN ('_File', 'SYSINDEXES') ORDER BY 2 ");
    // SYSINDEXES comes before _File because names sort by character code, where capital S is lower
    // than the underscore. The owner plays no part in this order.
    EXPECT_EQ("SYSPROGRESS,SYSINDEXES;PUB,_File;", Keys(r, {0, 1}));
    // Schema list and table-type list.
    r = c.Query(" SELECT DISTINCT cast (null as varchar) TABLE_CAT, \"_Owner\" TABLE_SCHEM, cast (null as varchar) "
                "TABLE_NAME, cast (null as varchar) TABLE_TYPE, cast (null as varchar) REMARKS FROM PUB.\"_File\" "
                "WHERE \"_Tbl-Type\" IN ('T','V','S') ORDER BY 2 ");
    // DISTINCT must reduce the many rows per owner to one, as the other selected columns are all
    // null.
    EXPECT_EQ("PUB;SYSPROGRESS;", Keys(r, {1}));
    r = c.Query(" SELECT DISTINCT cast (null as varchar) TABLE_CAT, cast (null as varchar) TABLE_SCHEM, "
                "cast (null as varchar) TABLE_NAME, decode(\"_Tbl-Type\", 'T', 'TABLE', 'S', 'SYSTEM TABLE', 'V', "
                "'VIEW') TABLE_TYPE, cast (null as varchar) REMARKS FROM PUB.\"_File\" WHERE \"_Tbl-Type\" IN "
                "('T', 'V', 'S') ORDER BY 4 ");
    EXPECT_EQ("SYSTEM TABLE;TABLE;VIEW;", Keys(r, {3}));
    // Described with names and the types the driver fixes up.
    tpe_cursor_t cur;
    // Describe is called on a cursor that is prepared but never opened, so names and types must be
    // known without fetching a row.
    ASSERT_EQ(0, c.Prepare(kTables, &cur));
    std::vector<Col> cols = c.Describe(cur);
    ASSERT_EQ(5u, cols.size());
    const char* names[] = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(names[i], cols[i].name);
        EXPECT_EQ(12, cols[i].type);
    }
    // SYSTEM TABLE has 12 characters. The WHERE clause filters those rows out, so the width has to
    // come from the possible DECODE results and not from the rows returned, which need only 5.
    EXPECT_EQ(12u, cols[3].precision);  // the widest DECODE result
}

TEST_F(EsqlCatalog, ColumnsWithDictionaryTypes)
{
    // The pattern %e%p% needs an e with a p somewhere after it, so it picks dept, emp and v_emp
    // and leaves out plain. Each column row finds its table by matching the table's rowid with
    // _File-recid.
    std::string q =
        " SELECT CAST (NULL AS VARCHAR) TABLE_CAT, c2.\"_Owner\" TABLE_SCHEM, c2.\"_File-Name\" TABLE_NAME, "
        "c1.\"_Field-Name\" COLUMN_NAME, DECODE (c1.\"_Extent\", 0, CAST (DECODE (c1.\"_Data-Type\", 'recid', 4, "
        "\"_dtype\") AS SMALLINT),1) DATA_TYPE, c1.\"_Fetch-type\" TYPE_NAME, c1.\"_Width\" COLUMN_SIZE, "
        "c1.\"_Width\" BUFFER_LENGTH, CAST (c1.\"_Decimals\" AS SMALLINT) DECIMAL_DIGITS, CAST (10 AS SMALLINT) "
        "NUM_PREC_RADIX, CAST (DECODE (\"_Mandatory\", 1, 0, 0, 1) AS SMALLINT) NULLABLE, CAST (NULL AS VARCHAR) "
        "REMARKS, c1.\"_Initial\" COLUMN_DEF, CAST (0 AS SMALLINT) SQL_DATA_TYPE, CAST (0 AS SMALLINT) "
        "SQL_DATETIME_SUB, DECODE (c1.\"_Fetch-type\", 'character', c1.\"_Width\" * 2, 'char', c1.\"_Width\" * 2, "
        "'varchar', c1.\"_Width\" * 2, cast (NULL as integer)) CHAR_OCTET_LENGTH, c1.\"_field-rpos\" "
        "ORDINAL_POSITION, rtrim (DECODE (c1.\"_Mandatory\", 1, 'NO', 'YES')) IS_NULLABLE FROM pub.\"_Field\" c1, "
        "pub.\"_File\" c2 WHERE  c2.\"_Owner\" = 'PUB' AND  c2.\"_File-Name\" LIKE '%e%p%' ESCAPE '\\' AND  "
        "c2.rowid = c1.\"_File-recid\" ORDER BY 2, 3, c1.\"_field-rpos\" ";
    Rows r = c.Query(q);
    // Positions start at 2 in every table and view. The octet length is twice the width for
    // character types, 30 giving 60, and null for the rest. View columns are nullable even when
    // the base column is not: eno shows 0 under emp and 1 under v_emp.
    EXPECT_EQ("dept,id,4,integer,4,0,0,NULL,NULL,2,NO;"
              "dept,name,1,varchar,30,0,0,NULL,60,3,NO;"
              "dept,budget,5,numeric,12,2,1,0,NULL,4,YES;"
              "emp,eno,4,integer,4,0,0,NULL,NULL,2,NO;"
              "emp,dno,4,integer,4,0,0,NULL,NULL,3,NO;"
              "emp,nm,1,varchar,40,0,1,NULL,80,4,YES;"
              "emp,hired,2,date,4,0,1,NULL,NULL,5,YES;"
              "v_emp,eno,4,integer,4,0,1,NULL,NULL,2,YES;"
              "v_emp,nm,1,varchar,40,0,1,NULL,80,3,YES;",
              Keys(r, {2, 3, 4, 5, 6, 8, 10, 12, 15, 16, 17}));
    // Every type has its dictionary code.
    r = c.Query(
        " SELECT \"_Field-Name\", \"_dtype\", \"_Fetch-type\", \"_Width\" FROM PUB.\"_Field\" f, PUB.\"_File\" t "
        "WHERE t.rowid = f.\"_File-recid\" AND t.\"_File-Name\" = 'plain' ORDER BY \"_field-rpos\" ");
    // The width of character and binary columns is their declared length, while the other types
    // here have a fixed one, such as 4 for integer and 8 for bigint.
    EXPECT_EQ("a,4,integer,4;b,31,character,5;c,32,bigint,8;d,34,timestamp,10;e,8,varbinary,20;",
              Keys(r, {0, 1, 2, 3}));
    tpe_cursor_t cur;
    ASSERT_EQ(0, c.Prepare(q, &cur));
    std::vector<Col> cols = c.Describe(cur);
    ASSERT_EQ(18u, cols.size());
    // The outer DECODE mixes a SMALLINT cast with the plain literal 1, and the result must still
    // be described as SMALLINT.
    EXPECT_EQ(5, cols[4].type);    // DATA_TYPE: SMALLINT
    EXPECT_EQ(4, cols[6].type);    // COLUMN_SIZE: INTEGER
    EXPECT_EQ(12, cols[17].type);  // IS_NULLABLE
    EXPECT_EQ("ORDINAL_POSITION", cols[16].name);
}

TEST_F(EsqlCatalog, KeysIndexesAndForeignKeys)
{
    // Primary keys: key constraints first, else the primary index.
    const char* pk =
        " SELECT CAST (NULL AS VARCHAR) TABLE_CAT, OWNER TABLE_SCHEM, TBLNAME TABLE_NAME, COLNAME COLUMN_NAME, "
        "CAST (COLPOSITION + 1 AS SMALLINT) KEY_SEQ, CNSTRNAME PK_NAME FROM SYSPROGRESS.SYS_KEYCOL_USAGE WHERE  "
        "OWNER = 'PUB' AND  TBLNAME = '%T' AND  1 = 1 UNION SELECT CAST (NULL AS VARCHAR) TABLE_CAT, \"_Owner\" "
        "TABLE_SCHEM, \"_File-Name\" TABLE_NAME, \"_Field-Name\" COLUMN_NAME, CAST (\"_Index-Seq\" AS SMALLINT) "
        "KEY_SEQ, \"_Index-Name\" PK_NAME FROM PUB.\"_File\", PUB.\"_Index-Field\", PUB.\"_Field\", PUB.\"_Index\" "
        "WHERE  \"_Owner\" = 'PUB' AND  \"_File-name\" = '%T' AND  \"_Index\".rowid = \"_File\".\"_Prime-Index\" "
        "AND cast(\"_Index-field\".\"_Index-Recid\" as int) = cast (\"_File\".\"_Prime-Index\" as int) AND "
        "\"_Field\".rowid =\"_Index-field\".\"_Field-Recid\" AND length(\"_Field\".\"_Field-Name\") > 0 AND NOT "
        "EXISTS (SELECT * FROM SYSPROGRESS.SYS_KEYCOL_USAGE Owner WHERE  OWNER = 'PUB' AND  TBLNAME = '%T' AND  "
        "1 = 1) ORDER BY 2,3,5 ";
    // Fills in the table name at each %T, working on its own copy so that the template can be
    // reused. The search restarts from the beginning after each replacement, so a name that itself
    // contains %T would loop forever.
    auto with = [](std::string q, const std::string& t) {
        for (size_t at; (at = q.find("%T")) != std::string::npos;)
            q.replace(at, 2, t);
        return q;
    };
    // COLPOSITION counts from 0, hence the + 1 that makes KEY_SEQ 1. The query does not filter on
    // constraint type, so the UNIQUE column name must not turn up in SYS_KEYCOL_USAGE. NOT EXISTS
    // silences the second half of the UNION here.
    EXPECT_EQ("id,1,PK_dept;", Keys(c.Query(with(pk, "dept")), {3, 4, 5}));
    // Both halves of the UNION come up empty: there is no key constraint, and no index to act as
    // the primary one.
    EXPECT_EQ("", Keys(c.Query(with(pk, "plain")), {3}));
    // A table with a unique index but no key constraint: its primary index.
    c.Ok("CREATE TABLE uq (u INTEGER, v INTEGER)");
    // The index lists v before u, the reverse of the table, so the result shows that KEY_SEQ
    // follows the index. _Index-Seq already counts from 1 and needs no + 1.
    c.Ok("CREATE UNIQUE INDEX uq_u ON uq (v, u)");
    EXPECT_EQ("v,1,uq_u;u,2,uq_u;", Keys(c.Query(with(pk, "uq")), {3, 4, 5}));
    // Key constraints are told apart by their type.
    EXPECT_EQ("eno,0;dno,1;", Keys(c.Query("SELECT k.COLNAME, k.COLPOSITION FROM SYSPROGRESS.SYS_KEYCOL_USAGE k, "
                                           "SYSPROGRESS.SYS_TBL_CONSTRS t WHERE t.CNSTRNAME = k.CNSTRNAME AND "
                                           "t.TBLNAME = k.TBLNAME AND t.CNSTRTYPE = 'P' AND k.TBLNAME = 'emp' "
                                           "ORDER BY 2"),
                                   {0, 1}));
    EXPECT_EQ("FK_emp_1,F;PK_emp,P;", Keys(c.Query("SELECT CNSTRNAME, CNSTRTYPE FROM SYSPROGRESS.SYS_TBL_CONSTRS "
                                                   "WHERE TBLNAME = 'emp' ORDER BY 1"),
                                           {0, 1}));

    // Foreign keys.
    Rows r = c.Query(
        " SELECT CAST (NULL AS VARCHAR) PKTABLE_CAT, RC.REFOWNER PKTABLE_SCHEM, RC.REFTBLNAME PKTABLE_NAME, "
        "PK.COLNAME PKCOLUMN_NAME, CAST (NULL AS VARCHAR) FKTABLE_CAT, RC.OWNER FKTABLE_SCHEM, RC.TBLNAME "
        "FKTABLE_NAME, FK.COLNAME FKCOLUMN_NAME, CAST (FK.COLPOSITION AS SMALLINT) KEY_SEQ, CAST (3 AS SMALLINT) "
        "UPDATE_RULE, CAST (3 AS SMALLINT) DELETE_RULE, RC.CNSTRNAME FK_NAME, RC.REFCNSTRNAME PK_NAME, CAST (0 AS "
        "SMALLINT) DEFERRABILITY FROM SYSPROGRESS.SYS_REF_CONSTRS RC, SYSPROGRESS.SYS_KEYCOL_USAGE PK, "
        "SYSPROGRESS.SYS_KEYCOL_USAGE FK WHERE  RC.REFOWNER = 'PUB' AND  RC.REFTBLNAME = 'dept' AND  PK.OWNER = "
        "RC.REFOWNER AND PK.TBLNAME = RC.REFTBLNAME AND PK.CNSTRNAME = RC.REFCNSTRNAME AND FK.OWNER = RC.OWNER AND "
        "FK.TBLNAME = RC.TBLNAME AND FK.CNSTRNAME = RC.CNSTRNAME ORDER BY 5,6,7,9 ");
    // KEY_SEQ is the raw COLPOSITION here, so the first column of the foreign key gives 0. It is
    // the position within FK_emp_1: dno is second in the table and in PK_emp, but first in this
    // key.
    EXPECT_EQ("dept,id,emp,dno,0,FK_emp_1,PK_dept;", Keys(r, {2, 3, 6, 7, 8, 11, 12}));

    // Statistics and the best row identifier.
    r = c.Query(" SELECT CAST (NULL AS VARCHAR) TABLE_CAT, SI.TBLOWNER TABLE_SCHEM, SI.TBL TABLE_NAME, CAST (DECODE "
                "(SI.IDXTYPE, 'U ', 0, 'D ', 1) AS SMALLINT) NON_UNIQUE, SI.IDXOWNER INDEX_QUALIFIER, SI.IDXNAME "
                "INDEX_NAME, CAST (3 AS SMALLINT) TYPE, CAST (SI.IDXSEQ + 1 AS SMALLINT) ORDINAL_POSITION, SI.COLNAME "
                "COLUMN_NAME, RTRIM (SI.IDXORDER) ASC_OR_DESC, CAST (NULL AS INTEGER) CARDINALITY, CAST (NULL AS "
                "INTEGER) PAGES, CAST (NULL AS VARCHAR) FILTER_CONDITION FROM SYSPROGRESS.SYSINDEXES SI WHERE  "
                "SI.TBLOWNER = 'PUB' AND  SI.TBL = 'emp' AND  SI.IDXNAME <> 'default' ORDER BY 4,7,5,6,8 ");
    // IDXTYPE is compared with a trailing blank, 'U ' and 'D '. Unique indexes decode to 0 and so
    // sort ahead of emp_name. The foreign key adds no index of its own to the list.
    EXPECT_EQ("0,PK_emp,1,eno,A;0,PK_emp,2,dno,A;1,emp_name,1,nm,D;1,emp_name,2,hired,A;", Keys(r, {3, 5, 7, 8, 9}));
    r = c.Query(" SELECT CAST (0 AS SMALLINT) SCOPE, SI.COLNAME COLUMN_NAME, CAST (DECODE (SC.COLTYPE, 'varchar', 1, "
                "'date', 2, 'bit', 3, 'integer', 4, 'numeric', 5, 'varbinary', 8, 'tinyint', 21, 'smallint', 22, "
                "'real', 24, 'float', 25, 'character', 31, 'bigint', 32, 'time', 33, 'timestamp', 34, 'binary', 35, "
                "CAST (NULL AS SMALLINT)) AS SMALLINT) DATA_TYPE, SC.COLTYPE TYPE_NAME, SC.WIDTH COLUMN_SIZE, "
                "SC.WIDTH BUFFER_LENGTH, CAST (SC.SCALE AS SMALLINT) DECIMAL_DIGITS, 1 PSEUDO_COLUMN, SI.IDXSEQ "
                "SEQ_IN_INDEX, SI.TBLOWNER TABLE_SCHEM, SI.TBL TABLE_NAME, SI.IDXNAME INDEX_NAME FROM "
                "SYSPROGRESS.SYSCOLUMNS SC, SYSPROGRESS.SYSINDEXES SI WHERE SI.IDXTYPE like 'U%' AND SI.IDXMETHOD = "
                "'B' AND SI.TBL = SC.TBL AND SI.TBLOWNER = SC.OWNER AND SI.COLNAME = SC.COL AND SI.TBL = 'dept' AND "
                "SI.TBLOWNER = 'PUB' ORDER BY SI.IDXNAME ");
    // Both unique indexes qualify, since LIKE 'U%' also accepts the padded type. Here the type
    // codes come from the DECODE in the query, and for integer and varchar they agree with those
    // that _dtype gave above.
    EXPECT_EQ("id,4,integer,PK_dept;name,1,varchar,UQ_dept_1;", Keys(r, {1, 2, 3, 11}));
}

TEST_F(EsqlCatalog, PrivilegesAndProcedures)
{
    Rows r = c.Query(" SELECT CAST (NULL AS VARCHAR) TABLE_CAT, TBLOWNER TABLE_SCHEM, TBL TABLE_NAME, GRANTOR, "
                     "GRANTEE, 'SELECT' PRIVILEGE, RTRIM ( DECODE (SEL, 'y', 'NO', 'g', 'YES', CAST (NULL AS "
                     "VARCHAR)) ) IS_GRANTABLE FROM SYSPROGRESS.SYSTABAUTH WHERE  TBLOWNER = 'PUB' AND  TBL = "
                     "'dept' AND  (SEL = 'y' OR SEL = 'g') UNION ALL SELECT CAST (NULL AS VARCHAR) TABLE_CAT, "
                     "TBLOWNER TABLE_SCHEM, TBL TABLE_NAME, GRANTOR, GRANTEE, 'UPDATE' PRIVILEGE, RTRIM ( DECODE "
                     "(UPD, 'y', 'NO', 'g', 'YES', CAST (NULL AS VARCHAR)) ) IS_GRANTABLE FROM SYSPROGRESS.SYSTABAUTH "
                     "WHERE  TBLOWNER = 'PUB' AND  TBL = 'dept' AND  (UPD = 'y' OR UPD = 'g') ORDER BY 2, 3, 6 ");
    // No GRANT is issued in this test, so these privileges come with the table. A 'y' means held
    // but not grantable, hence NO; a 'g' would give YES.
    EXPECT_EQ("dept,PUBLIC,SELECT,NO;dept,PUBLIC,UPDATE,NO;", Keys(r, {2, 4, 5, 6}));
    r = c.Query(" SELECT CAST (NULL AS VARCHAR) TABLE_CAT, TBLOWNER TABLE_SCHEM, TBL TABLE_NAME, COL COLUMN_NAME, "
                "GRANTOR, GRANTEE, 'SELECT' PRIVILEGE, CAST (NULL AS VARCHAR) IS_GRANTABLE FROM "
                "SYSPROGRESS.SYSCOLAUTH WHERE  TBLOWNER = 'PUB' AND  TBL = 'emp' AND  COL LIKE 'e%' ESCAPE '\\' "
                "AND  SEL = 'y' ORDER BY 2, 3, 6 ");
    // Of the four columns of emp only eno starts with e, so a single row is left.
    EXPECT_EQ("emp,eno,SELECT;", Keys(r, {2, 3, 6}));
    r = c.Query(" SELECT CAST (NULL AS VARCHAR) PROCEDURE_CAT, OWNER PROCEDURE_SCHEM, PROC_NAME PROCEDURE_NAME, "
                "CAST (-1 AS INTEGER) NUM_INPUT_PARAMETERS, CAST (-1 AS INTEGER) NUM_OUTPUT_PARAMETERS, CAST (-1 AS "
                "INTEGER) NUM_RESULT_SETS, CAST ('' AS VARCHAR) REMARKS, CAST (DECODE (HAS_RETURN_VAL, 'Y', 2, 'N', "
                "1, 0) AS SMALLINT) PROCEDURE_TYPE FROM SYSPROGRESS.SYSPROCEDURES WHERE  1 = 1 ORDER BY 2, 3  ");
    // No procedure exists, so what matters is that the query is accepted and runs to an empty
    // result.
    EXPECT_TRUE(r.empty());
    r = c.Query(" SELECT DISTINCT CAST (NULL AS VARCHAR) PROCEDURE_CAT, P.OWNER PROCEDURE_SCHEM, P.PROC_NAME "
                "PROCEDURE_NAME, COL COLUMN_NAME, CAST (DECODE (ARGTYPE, 'in', 1, 'out', 4, 'result', 3, 0) AS "
                "SMALLINT) COLUMN_TYPE FROM SYSPROGRESS.SYSPROCCOLUMNS PC, SYSPROGRESS.SYSPROCEDURES P WHERE  "
                "PC.PROC_ID = P.PROC_ID ORDER BY 2,3,5 ");
    EXPECT_TRUE(r.empty());
    // The special-columns query without rows.
    r = c.Query(" SELECT CAST (NULL AS SMALLINT) SCOPE, CAST ('' AS VARCHAR) COLUMN_NAME, CAST (0 AS SMALLINT) "
                "DATA_TYPE, CAST ('' AS VARCHAR) TYPE_NAME, 0 PRECISION, 0 LENGTH, CAST (0 AS SMALLINT) SCALE, CAST "
                "(0 AS SMALLINT) PSEUDO_COLUMN FROM SYSPROGRESS.SYSCOLUMNS WHERE 0 = 1 ");
    // The condition 0 = 1 can match nothing; the driver's query only asks for the shape of the
    // result.
    EXPECT_TRUE(r.empty());
    // The catalog is read-only.
    for (const char* w : {"DELETE FROM PUB.\"_File\"", "UPDATE SYSPROGRESS.SYSINDEXES SET TBL = 'x'",
                          "INSERT INTO \"_Index-Field\" VALUES (1, 2, 3, 1)"})
        EXPECT_EQ(TPE_E_SYNTAX, c.Exec(w)) << w;
}

TEST_F(EsqlCatalog, CatalogFollowsDdlHereAndInAnotherConnection)
{
    const char* q = " SELECT \"_File-Name\" FROM PUB.\"_File\" WHERE \"_Tbl-Type\" = 'T' ORDER BY 1 ";
    const char* cols = " SELECT f.\"_Field-Name\" FROM PUB.\"_Field\" f, PUB.\"_File\" t WHERE t.rowid = "
                       "f.\"_File-recid\" AND t.\"_File-Name\" = 'plain' ORDER BY f.\"_field-rpos\" ";
    Conn other;
    // A second connection to the same database file, used as the reader while the first one
    // changes the schema.
    ASSERT_EQ(0, other.Connect(path, "other"));
    auto names = [&](Conn& k, const char* sql) { return Keys(k.Query(sql), {0}); };
    // The starting point for the reader, taken before any DDL. Its transaction then stays open
    // until other.Commit().
    EXPECT_EQ("dept;emp;plain;", names(other, q));

    // A prepared catalog query sees the change when it is opened again.
    tpe_cursor_t cur;
    // Prepared before newt exists, so the later fetch shows that the statement is not tied to the
    // catalog as it was at this moment.
    ASSERT_EQ(0, other.Prepare(q, &cur));
    c.Ok("CREATE TABLE newt (x INTEGER)");
    c.Ok("ALTER TABLE plain ADD COLUMN f VARCHAR(3)");
    c.Ok("CREATE INDEX plain_f ON plain (f)");
    EXPECT_EQ("dept;emp;newt;plain;", names(c, q));  // this connection, before the commit
    EXPECT_EQ("a;b;c;d;e;f;", names(c, cols));
    EXPECT_EQ("dept;emp;plain;", names(other, q));  // not committed yet
    c.Commit();
    other.Commit();  // the reader's transaction ends: it sees what was committed since
    std::vector<Col> described = other.Describe(cur);
    ASSERT_EQ(0, other.Open(cur));
    uint32_t got;
    // Ten rows are asked for and four exist, so the call reports the end of the data in the same
    // step that delivers the last rows. TPE_NOT_FOUND therefore does not mean an empty block; the
    // count in got tells how many arrived.
    ASSERT_EQ(TPE_NOT_FOUND, other.FetchBlock(cur, described, 10, &got));
    EXPECT_EQ(4u, got);
    // The fixture gave plain no index, so this finds exactly the one created above, committed
    // together with the new table and column.
    EXPECT_EQ("plain_f", other.Scalar("SELECT IDXNAME FROM SYSPROGRESS.SYSINDEXES WHERE TBL = 'plain'"));

    c.Ok("DROP TABLE newt");
    c.Ok("DROP INDEX plain_f");
    c.Ok("DROP VIEW v_emp");
    // The view of the fixture was the only one, so the count falls to 0 before anything is
    // committed.
    EXPECT_EQ("0", c.Scalar("SELECT count(*) FROM PUB.\"_File\" WHERE \"_Tbl-Type\" = 'V'"));
    c.Rollback();  // the catalog goes back with the schema
    // The rollback returns to the last commit, not to the fixture, so newt is still there and has
    // to be dropped again below.
    EXPECT_EQ("dept;emp;newt;plain;", names(c, q));
    EXPECT_EQ("1", c.Scalar("SELECT count(*) FROM PUB.\"_File\" WHERE \"_Tbl-Type\" = 'V'"));
    c.Ok("DROP TABLE newt");
    c.Commit();
    // Ends the read transaction begun by the queries above; without this the reader could still
    // see newt.
    other.Commit();
    EXPECT_EQ("dept;emp;plain;", names(other, q));
}

TEST_F(EsqlCatalog, NamesWithQuotesAndWildcardsMatchExactly)
{
    // The table name holds an apostrophe and both LIKE wildcards. A doubled quote inside a quoted
    // name stands for one, so the first column is col "q". The second name is UTF-8 with two-byte
    // letters.
    c.Ok("CREATE TABLE \"it's_100%\" (\"col \"\"q\"\"\" INTEGER, \"\xc3\xa9t\xc3\xa9\" VARCHAR(4))");
    EXPECT_EQ("it's_100%", c.Scalar(" SELECT \"_File-Name\" FROM PUB.\"_File\" WHERE \"_File-Name\" = 'it''s_100%' "));
    // The escaped underscore and percent sign match only themselves, so this pattern behaves like
    // the equality test before it.
    EXPECT_EQ("it's_100%", c.Scalar(" SELECT \"_File-Name\" FROM PUB.\"_File\" WHERE \"_File-Name\" LIKE "
                                    "'it''s\\_100\\%' ESCAPE '\\' "));
    // LIKE respects case, so IT'S does not find it's. Scalar reports an empty result as the text
    // <0 rows>.
    EXPECT_EQ("<0 rows>", c.Scalar(" SELECT \"_File-Name\" FROM PUB.\"_File\" WHERE \"_File-Name\" LIKE "
                                   "'IT''S%' ESCAPE '\\' "));
    // The name is passed as a parameter, so its apostrophe is not doubled as it is in the literals
    // above. Ordering by ID returns the columns as they were declared.
    EXPECT_EQ(
        "col \"q\";\xc3\xa9t\xc3\xa9;",
        Keys(c.Query(" SELECT COL FROM SYSPROGRESS.SYSCOLUMNS WHERE TBL = ? ORDER BY ID", {Param::Text({"it's_100%"})}),
             {0}));
}

}  // namespace

}  // namespace esql92_catalog_test
