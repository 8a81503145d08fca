// Every catalog template, expanded with typical arguments, run straight on
// the embedded database (no agent, no ODBC) over a database holding tables of
// every type, a view, indexes, primary, unique and foreign keys.
#include "../esql92/esql_fixture.h"
#include "drv_pro9/oa_catalog.h"
#include "sqlparse/sql_template.h"
#include "util/util.h"

namespace catalog_template_test {

using namespace esqltest;

namespace {

// Several entries exist for one expectation below. Table uq has a unique constraint and no primary
// key, ui has just a unique index whose key order (v, u) differs from its column order, emp_nm is
// a non-unique index, and O'Brien puts a quote into both a table name and a column name.
const char* const kDdl[] = {
    "CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(30) NOT NULL UNIQUE)",
    "CREATE TABLE emp (eno INTEGER NOT NULL, dno INTEGER NOT NULL, nm VARCHAR(40), PRIMARY KEY (eno, dno), "
    "FOREIGN KEY (dno) REFERENCES dept (id))",
    "CREATE INDEX emp_nm ON emp (nm)",
    "CREATE TABLE assign (task INTEGER NOT NULL PRIMARY KEY, a_eno INTEGER, a_dno INTEGER, "
    "FOREIGN KEY (a_eno, a_dno) REFERENCES emp (eno, dno))",
    "CREATE TABLE uq (u INTEGER, v INTEGER, UNIQUE (v))",
    "CREATE TABLE ui (u INTEGER, v INTEGER)",
    "CREATE UNIQUE INDEX ui_v ON ui (v, u)",
    "CREATE VIEW v_emp AS SELECT eno, nm FROM emp",
    "CREATE TABLE \"O'Brien\" (\"it's\" INTEGER)",
};

struct Templates : EsqlTest {
    void SetUp() override
    {
        // The base fixture goes first, because the statements below run on its connection c.
        EsqlTest::SetUp();
        for (const char* sql : kDdl)
            c.Ok(sql);
        c.Commit();
    }
    // The template expanded over copies of args (quotes doubled, as the
    // catalog operations pass them); the switches are given as they stand.
    static std::string Expand(OaCatTemplate which, std::vector<const char*> args, std::vector<const char*> raw = {})
    {
        // Argument numbers in a template are positions in this one list, counted from 1. Quoted
        // names come first and raw switches follow: for OA_TPL_TABLES the three names are
        // arguments 1 to 3, the type list is 4 and the last switch is 5.
        std::vector<char*> copies;
        for (const char* a : args)
            copies.push_back(OA_CatalogQuote(a, nullptr));
        // A null switch has to stay null, both because strdup must not be given one and because
        // the tests pass null to mean that the switch is not set.
        for (const char* a : raw)
            copies.push_back(a != nullptr ? strdup(a) : nullptr);
        MemPool pool{};
        mpl_init(&pool);
        ExpandQueryTemplate(&pool, OA_CatalogTemplate(which), copies.data(), static_cast<int>(copies.size()));
        // The text is copied into a string before the pool goes away, so the result does not
        // depend on pool memory.
        std::string sql = mpl_finish(&pool);
        mpl_destroy(&pool);
        for (char* p : copies)
            free(p);
        return sql;
    }
    // Expands a template, runs it and joins the chosen 0-based columns with "," and the rows with
    // ";". Row order is part of the text, so the comparisons also check how the template sorts.
    // The column numbers are not range-checked and must exist in the result.
    std::string Keys(OaCatTemplate which, std::vector<const char*> args, std::vector<const char*> raw,
                     std::initializer_list<size_t> cols)
    {
        std::string sql = Expand(which, std::move(args), std::move(raw));
        EXPECT_EQ(' ', sql.front());
        EXPECT_EQ(' ', sql.back());
        std::string s;
        for (const auto& r : c.Query(sql)) {
            bool first = true;
            for (size_t i : cols) {
                s += (first ? "" : ",") + r[i];
                first = false;
            }
            s += ";";
        }
        return s;
    }
};

TEST_F(Templates, EachTemplateReturnsWhatTheCatalogHolds)
{
    // O'Brien leads because a capital O sorts before the lower-case letters.
    EXPECT_EQ("O'Brien,TABLE;assign,TABLE;dept,TABLE;emp,TABLE;ui,TABLE;uq,TABLE;v_emp,VIEW;",
              Keys(OA_TPL_TABLES, {nullptr, "PUB", "%"}, {"'TABLE','VIEW'", nullptr}, {2, 3}));
    EXPECT_EQ("O'Brien;", Keys(OA_TPL_TABLES, {nullptr, "PUB", "O'Brien"}, {nullptr, "Y"}, {2}));
    EXPECT_EQ("PUB;SYSPROGRESS;", Keys(OA_TPL_SCHEMA_LIST, {}, {}, {1}));
    EXPECT_EQ("SYSTEM TABLE;TABLE;VIEW;", Keys(OA_TPL_TYPE_LIST, {}, {}, {3}));
    // The rows follow the declaration (eno, dno, nm) and not the alphabet, which would put dno
    // first.
    EXPECT_EQ("eno,4,2;dno,4,3;nm,1,4;",
              Keys(OA_TPL_COLUMNS, {nullptr, "PUB", "emp", "%"}, {nullptr, "Y"}, {3, 4, 16}));
    EXPECT_EQ("it's;", Keys(OA_TPL_COLUMNS, {nullptr, nullptr, "O'Brien", "it's"}, {nullptr, nullptr}, {3}));
    // The first three arguments name the referenced table and the last three the referencing one.
    // With emp on the first side, its own key to dept is left out, and the two-column key of
    // assign gives two rows, numbered 1 and 2, that pair eno with a_eno and dno with a_dno.
    EXPECT_EQ("emp,eno,assign,a_eno,1;emp,dno,assign,a_dno,2;",
              Keys(OA_TPL_FOREIGN_KEYS, {nullptr, "PUB", "emp", nullptr, nullptr, nullptr}, {}, {2, 3, 6, 7, 8}));
    EXPECT_EQ("eno,1,PK_emp;dno,2,PK_emp;", Keys(OA_TPL_PRIMARY_KEYS, {nullptr, "PUB", "emp"}, {}, {3, 4, 5}));
    EXPECT_EQ("id,1;", Keys(OA_TPL_PRIMARY_KEYS, {nullptr, nullptr, "dept"}, {}, {3, 4}));
    // A unique constraint is no primary key; a unique index of a table
    // without keys is its primary index.
    EXPECT_EQ("", Keys(OA_TPL_PRIMARY_KEYS, {nullptr, nullptr, "uq"}, {}, {3}));
    // The sequence comes from the index, so v is 1 although u is declared first.
    EXPECT_EQ("v,1;u,2;", Keys(OA_TPL_PRIMARY_KEYS, {nullptr, nullptr, "ui"}, {}, {3, 4}));
    EXPECT_EQ("", Keys(OA_TPL_PROCEDURES, {nullptr, "%", "%"}, {}, {2}));
    EXPECT_EQ("", Keys(OA_TPL_PROC_COLUMNS, {nullptr, "%", "%", "%"}, {"Y"}, {2}));
    // Both columns are NOT NULL and unique, so both the primary key and the unique constraint are
    // listed. Column 11 lies past the eight columns ODBC defines for this call and holds the index
    // name.
    EXPECT_EQ("id,4,PK_dept;name,1,UQ_dept_1;", Keys(OA_TPL_BEST_ROWID, {nullptr, "PUB", "dept"}, {"Y"}, {1, 2, 11}));
    EXPECT_EQ("", Keys(OA_TPL_SPECIAL_EMPTY, {}, {}, {1}));
    // Column 3 is NON_UNIQUE: the two key columns of PK_emp come first with 0, then emp_nm with 1.
    // The "UNIQUE" switch in the next check drops the emp_nm row.
    EXPECT_EQ("0,PK_emp,eno;0,PK_emp,dno;1,emp_nm,nm;",
              Keys(OA_TPL_STATISTICS, {nullptr, nullptr, "emp"}, {nullptr}, {3, 5, 8}));
    EXPECT_EQ("0,PK_emp,eno;0,PK_emp,dno;", Keys(OA_TPL_STATISTICS, {nullptr, nullptr, "emp"}, {"UNIQUE"}, {3, 5, 8}));
    // One qualifier comes first, then an owner and name pair repeated for each member, since a
    // template argument is found by its position.
    std::vector<const char*> tp = {nullptr};
    for (int m = 0; m < kOaTablePrivMembers; ++m)
        tp.insert(tp.end(), {"PUB", "O'Brien"});
    EXPECT_EQ("DELETE;INSERT;REFERENCES;SELECT;UPDATE;", Keys(OA_TPL_TABLE_PRIVILEGES, tp, {}, {5}));
    std::vector<const char*> cp = {nullptr};
    // Three arguments per member here. The pattern "%o" matches eno and dno but not nm.
    for (int m = 0; m < kOaColumnPrivMembers; ++m)
        cp.insert(cp.end(), {nullptr, "emp", "%o"});
    EXPECT_EQ("dno,REFERENCES;dno,SELECT;dno,UPDATE;eno,REFERENCES;eno,SELECT;eno,UPDATE;",
              Keys(OA_TPL_COLUMN_PRIVILEGES, cp, {}, {3, 6}));
}

TEST_F(Templates, QuotesNeverChangeTheQuery)
{
    // With quotes doubled, x' OR '1'='1 becomes x'' OR ''1''=''1 and stays a single literal that
    // matches no name. An empty result therefore shows that the text neither ended the literal nor
    // widened the condition.
    for (const char* evil : {"x' OR '1'='1", "'; DROP TABLE dept; --", "%' OR ''='", "\\'"}) {
        EXPECT_EQ("", Keys(OA_TPL_TABLES, {nullptr, nullptr, evil}, {nullptr, nullptr}, {2})) << evil;
        EXPECT_EQ("", Keys(OA_TPL_PRIMARY_KEYS, {nullptr, nullptr, evil}, {}, {2})) << evil;
        EXPECT_EQ("", Keys(OA_TPL_BEST_ROWID, {nullptr, evil, evil}, {""}, {1})) << evil;
    }
    // The count is 0 because dept is never filled; had the table been dropped, the query itself
    // would fail.
    EXPECT_EQ("0", c.Scalar("SELECT count(*) FROM dept"));  // still there
}

// This database has no stored procedures: the procedure templates run here
// over tables of the same shape as the two procedure catalog tables.
TEST_F(Templates, ProcedureColumnsInDeclarationOrder)
{
    c.Ok("CREATE TABLE procs (OWNER VARCHAR(32), PROC_NAME VARCHAR(32), PROC_ID INTEGER, HAS_RETURN_VAL VARCHAR(1))");
    c.Ok("CREATE TABLE proccols (PROC_ID INTEGER, COL VARCHAR(32), ARGTYPE VARCHAR(8), DATATYPE VARCHAR(16), "
         "WIDTH INTEGER, SCALE INTEGER, NULLFLAG VARCHAR(1), DFLT_VALUE VARCHAR(2000), ID INTEGER)");
    // The names p_1 and px1 differ only where "_" stands, which tells an escaped underscore from a
    // wildcard.
    c.Ok("INSERT INTO procs VALUES ('PUB', 'p_1', 7, 'N')");
    c.Ok("INSERT INTO procs VALUES ('PUB', 'px1', 8, 'Y')");
    // The names run against the alphabet while ID counts 1, 2, 3, so sorting by name would give
    // alpha, mid, zeta and fail the check.
    c.Ok("INSERT INTO proccols VALUES (7, 'zeta', 'in', 'integer', 4, 0, 'Y', NULL, 1)");
    c.Ok("INSERT INTO proccols VALUES (7, 'alpha', 'out', 'varchar', 20, 0, 'N', NULL, 2)");
    c.Ok("INSERT INTO proccols VALUES (7, 'mid', 'inout', 'numeric', 10, 2, 'Y', '0', 3)");
    c.Ok("INSERT INTO proccols VALUES (8, 'r', 'in', 'date', 4, 0, 'Y', NULL, 1)");
    auto over = [](std::string sql) {
        // The search restarts from the beginning after each replacement. It ends because neither
        // new name contains the name it replaces.
        for (auto [from, to] : {std::pair<std::string, std::string>{"SYSPROGRESS.SYSPROCCOLUMNS", "proccols"},
                                {"SYSPROGRESS.SYSPROCEDURES", "procs"}})
            for (size_t at; (at = sql.find(from)) != std::string::npos;)
                sql.replace(at, from.size(), to);
        return sql;
    };
    // The pattern is p\_1 at run time: the backslash makes "_" literal, so the column r of px1
    // must not appear.
    std::string q = over(Expand(OA_TPL_PROC_COLUMNS, {nullptr, "PUB", "p\\_1", "%"}, {""}));
    Rows r = c.Query(q);
    std::string got;
    // ARGTYPE turns into the ODBC codes: 'in' is 1, 'inout' is 2 and 'out' is 4.
    for (const auto& row : r)
        got += row[2] + "," + row[3] + "," + row[4] + "," + row[5] + "," + row[17] + "," + row[18] + ";";
    // PROCEDURE_NAME, COLUMN_NAME, COLUMN_TYPE, DATA_TYPE code, ORDINAL_POSITION, IS_NULLABLE
    EXPECT_EQ("p_1,zeta,1,4,1,YES;p_1,alpha,4,1,2,NO;p_1,mid,2,5,3,YES;", got);
    r = c.Query(over(Expand(OA_TPL_PROCEDURES, {nullptr, "%", "p_1"}, {})));
    ASSERT_EQ(2u, r.size());  // "_" is a wildcard: p_1 and px1
    // Column 7 is PROCEDURE_TYPE: HAS_RETURN_VAL 'N' gives 1 (procedure) for p_1 and 'Y' gives 2
    // (function) for px1.
    EXPECT_EQ("1", r[0][7]);
    EXPECT_EQ("2", r[1][7]);
}

// Walks the raw template bytes instead of expanding them, so branches that the other tests do not
// take are checked too.
TEST(TemplateLanguage, CatalogTemplatesAreWellFormed)
{
    // Every marker is complete, every section that opens is closed, and
    // argument numbers stay within the template's arguments.
    const int counts[OA_TPL_COUNT] = {5, 0, 0, 6, 6, 3, 5, 3, 4, 0, 4, 11, 10};
    for (int t = 0; t < OA_TPL_COUNT; ++t) {
        const auto* p = reinterpret_cast<const unsigned char*>(OA_CatalogTemplate(static_cast<OaCatTemplate>(t)));
        ASSERT_NE(nullptr, p);
        // Indexed by the section number in the marker's third byte; sections 1 and 2 are checked
        // for balance at the end.
        int open[3] = {0, 0, 0};
        for (; *p; ++p) {
            if (*p != 0xFF)
                continue;
            // A marker is 0xFF, a code and then operands. The operands are stepped over below, so
            // an operand byte of 0 or 0xFF is not taken for the end of the text or for a new
            // marker.
            unsigned char code = p[1];
            ASSERT_TRUE(code >= 1 && code <= 5) << t;
            if (code == OA_TPL_ARG) {
                EXPECT_GE(p[2], 1) << t;
                EXPECT_LE(p[2], counts[t]) << t;
                p += 2;
            } else if (code == OA_TPL_IF || code == OA_TPL_ELSEIF) {
                // An ELSEIF carries on a section that is already open, so it does not count as
                // another opening.
                if (code == OA_TPL_IF)
                    ++open[p[2]];
                EXPECT_LE(p[4], counts[t]) << t;
                // Four here plus the loop's own step skip a five-byte marker; the other markers
                // have three bytes and skip two.
                p += 4;
            } else {
                if (code == OA_TPL_END)
                    --open[p[2]];
                p += 2;
            }
        }
        EXPECT_EQ(0, open[1]) << t;
        EXPECT_EQ(0, open[2]) << t;
    }
}

}  // namespace

}  // namespace catalog_template_test
