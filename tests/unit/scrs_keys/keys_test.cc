// Tables, columns, select lists and key columns as the cursor library reads
// them from the catalog at prepare: name quoting and escaping, table and
// column lookups by exact name, key discovery and its cache. Over the real
// agent; the lower table handed to discovery is a copy whose catalog slots
// can be emptied.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../drv_stmt/stmt_fixture.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/keys/ks.h"
#include "scrs/keys/sc_tables.h"
#include "sqlparse/scsql.h"

namespace keys_test {

using namespace stmttest;

namespace {

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST(KeysNames, QuoteUnquoteEscape)
{
    struct Case {
        const char* name;
        const char* quoted;
    } quoting[] = {
        {"Order", "\"Order\""},
        {"a\"b", "\"a\"\"b\""},
        {"", "\"\""},
        {"\"", "\"\"\"\""},
    };
    for (const Case& c : quoting) {
        EXPECT_EQ(scs_p_QuoteName(c.name, '"'), c.quoted) << c.name;
        EXPECT_EQ(scs_p_UnquoteName(c.quoted, '"'), c.name) << c.quoted;
    }
    EXPECT_EQ(scs_p_QuoteName("Order", 0), "Order");

    // Only a name quoted at both ends (two bytes at least) loses its quotes.
    struct Bare {
        const char* in;
        const char* out;
    } unquoting[] = {{"\"", "\""}, {"\"abc", "\"abc"}, {"abc\"", "abc\""}, {"abc", "abc"}, {"\"\"\"\"", "\""}};
    for (const Bare& b : unquoting)
        EXPECT_EQ(scs_p_UnquoteName(b.in, '"'), b.out) << b.in;

    struct Pattern {
        const char* in;
        const char* out;
    } escaping[] = {{"A_B", "A\\_B"}, {"50%", "50\\%"}, {"a\\b", "a\\\\b"}, {"plain", "plain"}};
    for (const Pattern& p : escaping)
        EXPECT_EQ(scs_p_EscapeName(p.in, '\\'), p.out) << p.in;
    EXPECT_EQ(scs_p_EscapeName("A_B", 0), "A_B");
}

TEST(KeysNames, IdentifierCaseRules)
{
    KS_Context ctx;
    ctx.quote = '"';
    struct Case {
        uint32_t identCase, quotedCase;
        const char* in;
        const char* out;  // folded and requoted
    } cases[] = {
        {1, 4, "name", "\"NAME\""},                              // upper, quoted mixed: quoted upper form
        {1, 4, "\"Name\"", "\"Name\""}, {3, 4, "name", "name"},  // sensitive: an unquoted name stays as it is
        {2, 1, "Name", "name"},                                  // lower against upper: an unquoted name stays unquoted
        {4, 4, "Name", "\"Name\""},     {1, 4, "", ""},
    };
    for (const Case& c : cases) {
        ctx.identCase = c.identCase;
        ctx.quotedCase = c.quotedCase;
        EXPECT_EQ(scs_p_IdentCase(c.in, ctx, true), c.out) << c.in << " " << c.identCase;
    }
    ctx.identCase = 4;
    ctx.quotedCase = 4;
    EXPECT_TRUE(scs_p_IdentEqual("name", "\"NAME\"", ctx));
    EXPECT_TRUE(scs_p_IdentEqual("\"Grüße\"", "GRÜSSE", ctx) || scs_p_IdentEqual("\"Grüße\"", "GRÜßE", ctx));
    EXPECT_FALSE(scs_p_IdentEqual("a", "", ctx));
    ctx.identCase = 3;
    ctx.quotedCase = 3;
    EXPECT_FALSE(scs_p_IdentEqual("name", "\"NAME\"", ctx));
}

TEST(KeysNames, CacheKeySeparatesTexts)
{
    auto key = [](std::vector<std::vector<const char*>> list) {
        std::vector<SCR_TableRef> refs;
        for (auto& t : list)
            refs.push_back(SCR_TableRef{const_cast<char*>(t[0]), const_cast<char*>(t[1]), const_cast<char*>(t[2]),
                                        const_cast<char*>("")});
        return KS_CacheKey(refs.data(), static_cast<uint32_t>(refs.size()));
    };
    EXPECT_EQ(key({{"", "S", "T"}}), key({{"", "S", "T"}}));
    // The same bytes split differently are other table sets.
    EXPECT_NE(key({{"", "AB", "C"}}), key({{"", "A", "BC"}}));
    EXPECT_NE(key({{"", "", "ST"}}), key({{"", "S", "T"}}));
    EXPECT_NE(key({{"", "S", "T1"}, {"", "S", "T2"}}), key({{"", "S", "T1S"}, {"", "", "T2"}}));
    EXPECT_NE(key({{"", "S", "T1"}, {"", "S", "T2"}}), key({{"", "S", "T2"}, {"", "S", "T1"}}));
}

TEST(KeysNames, ParameterDescriptionOfColumns)
{
    struct Case {
        int16_t sqlType;
        int32_t cType;
    } cases[] = {
        {SQL_WVARCHAR, SQL_C_WCHAR},   {SQL_BIT, SQL_C_BIT},      {SQL_TINYINT, SQL_C_TINYINT},
        {SQL_VARBINARY, SQL_C_BINARY}, {SQL_INTEGER, SQL_C_LONG}, {SQL_SMALLINT, SQL_C_SHORT},
        {SQL_FLOAT, SQL_C_DOUBLE},     {SQL_REAL, SQL_C_FLOAT},   {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
        {SQL_BIGINT, SQL_C_CHAR},      {SQL_NUMERIC, SQL_C_CHAR}, {SQL_VARCHAR, SQL_C_CHAR},
    };
    for (const Case& c : cases) {
        KeyColDesc col;
        col.sqlType = c.sqlType;
        col.columnSize = 12;
        col.decimalDigits = 3;
        SCR_ParamDesc d{};
        scs_p_ParamDescFromCol(col, &d);
        EXPECT_EQ(d.cType, c.cType) << c.sqlType;
        EXPECT_EQ(d.sqlType, c.sqlType);
        EXPECT_EQ(d.columnSize, 12u);
        EXPECT_EQ(d.direction, SQL_PARAM_INPUT);
    }
}

TEST(KeysNames, KeyColumnsMarkedByOrderBy)
{
    auto key = [](const char* column, const char* table) {
        KeyColDesc k;
        k.column = column;
        k.table = table;
        return k;
    };
    std::vector<KeyColDesc> keys = {key("\"K1\"", "\"T\""), key("\"K2\"", "\"T\""), key("\"K3\"", "\"U\"")};
    auto item = [](const char* column, const char* table) {
        ScOrderByItem it;
        it.col.column = column;
        it.col.table = table;
        return it;
    };
    // Items naming k1 then k2 keep both marks; a column of another table does
    // not match; a key named twice keeps its first position.
    // Names compare as identifiers: k2 written in lower case matches.
    std::vector<ScOrderByItem> items = {item("\"NAME\"", ""), item("\"K1\"", ""), item("k2", "t"),
                                        item("\"K3\"", "\"T\""), item("\"K1\"", "")};
    KS_Context ctx;
    ctx.quote = '"';
    ctx.identCase = ctx.quotedCase = 4;
    scs_p_KeyColsMarkOrderBy(ctx, items, &keys);
    EXPECT_EQ(keys[0].orderByPos, 2);
    EXPECT_EQ(keys[1].orderByPos, 3);
    EXPECT_EQ(keys[2].orderByPos, 0);
}

// ---------------------------------------------------------------------------
// Over the agent
// ---------------------------------------------------------------------------

// Both connection widths: a wide connection's catalog answers in UTF-16.
struct Keys : StmtTest, ::testing::WithParamInterface<bool> {
    bool WideConn() const override { return GetParam(); }
    OpTable table{};
    OA_Agent lower{0, &table};
    uint32_t work = 0;  // the agent cursor of the catalog calls
    KS_Context ctx;
    KS_Rec* ks = nullptr;

    void SetUp() override
    {
        StmtTest::SetUp();
        table = *OA_OwnOpTable();
        ASSERT_EQ(AgentOps().AllocCursor(o.handle, &work), 0);
        KS_ContextInit(&ctx, &lower, o.handle, work);
        ASSERT_EQ(KS_Open(&ks), 0);
    }
    void TearDown() override
    {
        KS_Close(&ks);
        EXPECT_EQ(ks, nullptr);
        KS_DropConnCache(o.handle);
        EXPECT_EQ(AgentOps().FreeCursor(work), 0);
        StmtTest::TearDown();
    }

    // The FROM tables of a query, as the analysis reads them.
    std::vector<SCR_TableRef> Tables(const char* sql)
    {
        SCR_AnalysisRec an;
        SCR_AnalysisInit(&an);
        EXPECT_EQ(SCR_AnalyseSQL(&an, sql, 0, 0), 0) << sql;
        Vector* v = vec_Create(sizeof(SCR_TableRef));
        EXPECT_EQ(SCR_TablesGet(&an, v, 0), 0);
        std::vector<SCR_TableRef> out;
        for (uint32_t i = 0; i < v->count; ++i)
            out.push_back(*static_cast<SCR_TableRef*>(vec_At(v, i)));
        vec_Free(&v, nullptr);  // the texts now belong to out
        SCR_AnalysisFree(&an);
        return out;
    }
    static void Free(std::vector<SCR_TableRef>* t)
    {
        for (SCR_TableRef& r : *t)
            SCR_TableRefFree(&r);
        t->clear();
    }

    // Key columns of the query's tables: "T.C" per key, or the error code.
    std::string KeysOf(const char* sql)
    {
        std::vector<SCR_TableRef> t = Tables(sql);
        int rc = scs_p_GetTblDescs(&ctx, t.data(), static_cast<uint32_t>(t.size()));
        if (rc == 0)
            rc = KS_GetKeyColDescs(&ctx, ks, t.data(), static_cast<uint32_t>(t.size()));
        Free(&t);
        if (rc != 0)
            return "rc " + std::to_string(rc);
        std::string out;
        for (const KeyColDesc& k : ks->keyCols)
            out += (out.empty() ? "" : " ") + k.table + "." + k.column;
        return out;
    }
};

TEST_P(Keys, ExactNamesNeverMatchAsPatterns)
{
    ASSERT_EQ(Run("CREATE TABLE A_B (ID INTEGER NOT NULL, ONLY_AB INTEGER)"), 0);
    ASSERT_EQ(Run("CREATE TABLE AXB (ID INTEGER NOT NULL, ONLY_AXB INTEGER)"), 0);
    ASSERT_EQ(Run("CREATE UNIQUE INDEX AXB_ID ON AXB (ID)"), 0);

    std::vector<SCR_TableRef> t = Tables("SELECT * FROM A_B");
    ASSERT_EQ(scs_p_GetTblDescs(&ctx, t.data(), 1), 0);  // not ambiguous with AXB
    EXPECT_STREQ(t[0].table, "\"A_B\"");
    std::vector<KeyColDesc> cols;
    ASSERT_EQ(scs_p_GetTblColDescs(&ctx, t.data(), 1, false, &cols), 0);
    std::vector<std::string> names;
    for (const KeyColDesc& c : cols)
        names.push_back(c.column);
    EXPECT_EQ(names, (std::vector<std::string>{"\"ID\"", "\"ONLY_AB\""}));
    EXPECT_FALSE(cols[0].nullable);
    EXPECT_TRUE(cols[1].nullable);
    EXPECT_EQ(cols[0].sqlType, SQL_INTEGER);
    Free(&t);

    // Names written in another letter case are the same tables.
    EXPECT_EQ(KeysOf("SELECT * FROM axb"), "\"AXB\".\"ID\"");
    EXPECT_EQ(KeysOf("SELECT * FROM pub.\"AXB\""), "\"AXB\".\"ID\"");
    // AXB's unique index is not A_B's key.
    EXPECT_EQ(KeysOf("SELECT * FROM A_B"), "rc " + std::to_string(ERR_IM909));
    EXPECT_EQ(KeysOf("SELECT * FROM AXB"), "\"AXB\".\"ID\"");
    EXPECT_EQ(KeysOf("SELECT * FROM NO_SUCH"), "rc " + std::to_string(ERR_42S02));
}

// An agent whose columns result calls every column named BIG a LONG
// VARCHAR (the database itself reports none): the real fetch, then that
// rewrite.
int LongTypingFetch(uint32_t cursor, uint16_t rows, Dataset* out)
{
    int rc = OA_OwnOpTable()->Fetch(cursor, rows, out);
    if (rc != 0 || out == nullptr || out->col_count < 5)
        return rc;
    for (uint32_t r = 0; r < out->row_count; ++r) {
        std::string name;
        DS_Column* type = &out->columns[4];
        if (scs_p_CellText(out, 3, r, &name) && name == "BIG" && type->type == VT_SMALLINT) {
            const int16_t v = SQL_LONGVARCHAR;
            memcpy(DS_Cell(type, r), &v, sizeof v);
        }
    }
    return 0;
}

// The columns of a wide table come in batches and keep their order; long
// columns are left out when asked.
TEST_P(Keys, TableColumnsInOrderLongOnesLeftOut)
{
    std::string ddl = "CREATE TABLE W (";
    for (int i = 1; i <= 25; ++i)
        ddl += (i > 1 ? ", " : "") + (i == 3 ? std::string("BIG") : "C" + std::to_string(i)) + " VARCHAR(10)";
    ASSERT_EQ(Run((ddl + ")").c_str()), 0);
    table.Fetch = &LongTypingFetch;
    std::vector<SCR_TableRef> t = Tables("SELECT * FROM W");
    ASSERT_EQ(scs_p_GetTblDescs(&ctx, t.data(), 1), 0);
    for (bool leaveOut : {false, true}) {
        std::vector<KeyColDesc> cols;
        ASSERT_EQ(scs_p_GetTblColDescs(&ctx, t.data(), 1, leaveOut, &cols), 0);
        std::vector<std::string> names;
        for (const KeyColDesc& c : cols)
            names.push_back(c.column);
        std::vector<std::string> want;
        for (int i = 1; i <= 25; ++i)
            if (i != 3 || !leaveOut)
                want.push_back(i == 3 ? "\"BIG\"" : "\"C" + std::to_string(i) + "\"");
        EXPECT_EQ(names, want) << leaveOut;
    }
    Free(&t);
}

// A delimited name with a doubled quote inside is one name, not a table and
// its correlation name.
TEST_P(Keys, QuoteInsideATableName)
{
    ASSERT_EQ(Run("CREATE TABLE \"we\"\"ird\" (ID INTEGER NOT NULL PRIMARY KEY)"), 0);
    ASSERT_EQ(Run("CREATE TABLE \"we\" (A INTEGER NOT NULL PRIMARY KEY)"), 0);
    std::vector<SCR_TableRef> t = Tables("SELECT * FROM \"we\"\"ird\" x WHERE x.ID > 0");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_STREQ(t[0].table, "\"we\"\"ird\"");
    EXPECT_STREQ(t[0].alias, "x");
    Free(&t);
    EXPECT_EQ(KeysOf("SELECT * FROM \"we\"\"ird\""), "\"we\"\"ird\".\"ID\"");
}

// Names beyond ASCII (UTF-16 in the catalog of a wide connection) come back
// whole, as do names of the longest length the database takes.
TEST_P(Keys, NamesComeBackWhole)
{
    const std::string longName(32, 'L');
    const std::string ddl =
        "CREATE TABLE \"Straße\" (\"Schlüssel\" INTEGER NOT NULL PRIMARY KEY, " + longName + " INTEGER NOT NULL)";
    ASSERT_EQ(Run(ddl.c_str()), 0);
    EXPECT_EQ(KeysOf("SELECT * FROM \"Straße\""), "\"Straße\".\"Schlüssel\"");
    std::vector<SCR_TableRef> t = Tables("SELECT * FROM \"Straße\"");
    ASSERT_EQ(scs_p_GetTblDescs(&ctx, t.data(), 1), 0);
    std::vector<KeyColDesc> cols;
    ASSERT_EQ(scs_p_GetTblColDescs(&ctx, t.data(), 1, false, &cols), 0);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[1].column, "\"" + longName + "\"");
    Free(&t);
}

TEST_P(Keys, SourcesAndTheFirstQualifyingIndex)
{
    const char* setup[] = {
        "CREATE TABLE PK (A INTEGER NOT NULL, B INTEGER NOT NULL, C INTEGER, PRIMARY KEY (A, B))",
        "CREATE TABLE UQ (A INTEGER, B INTEGER NOT NULL, C INTEGER NOT NULL)",
        // Index names sort: the nullable one comes first and is passed over.
        "CREATE UNIQUE INDEX UQ_1 ON UQ (A)",
        "CREATE UNIQUE INDEX UQ_2 ON UQ (B)",
        "CREATE UNIQUE INDEX UQ_3 ON UQ (C)",
        "CREATE TABLE NULLS (A INTEGER, B INTEGER)",
        "CREATE UNIQUE INDEX NULLS_A ON NULLS (A)",
        "CREATE TABLE BARE (A INTEGER NOT NULL)",
        "CREATE TABLE TWO (A INTEGER NOT NULL, B INTEGER NOT NULL)",
        "CREATE UNIQUE INDEX TWO_AB ON TWO (A, B)",
    };
    for (const char* s : setup)
        ASSERT_EQ(Run(s), 0) << s;
    struct Case {
        const char* sql;
        std::string keys;
    } cases[] = {
        {"SELECT * FROM PK", "\"PK\".\"A\" \"PK\".\"B\""},
        {"SELECT * FROM UQ", "\"UQ\".\"B\""},  // one index only, not the union
        {"SELECT * FROM NULLS", "rc " + std::to_string(ERR_IM909)},
        {"SELECT * FROM BARE", "rc " + std::to_string(ERR_IM909)},
        {"SELECT * FROM TWO", "\"TWO\".\"A\" \"TWO\".\"B\""},
        {"SELECT * FROM TWO, PK", "\"TWO\".\"A\" \"TWO\".\"B\" \"PK\".\"A\" \"PK\".\"B\""},
        {"SELECT * FROM PK, TWO", "\"PK\".\"A\" \"PK\".\"B\" \"TWO\".\"A\" \"TWO\".\"B\""},
        {"SELECT * FROM PK, BARE", "rc " + std::to_string(ERR_IM909)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeysOf(c.sql), c.keys) << c.sql;
    ASSERT_EQ(KeysOf("SELECT * FROM UQ"), "\"UQ\".\"B\"");
    EXPECT_EQ(ks->keyCols[0].sqlType, SQL_INTEGER);
    EXPECT_EQ(ks->tableCount, 1);
}

TEST_P(Keys, WithoutBestRowIdentifierTheOtherSourcesServe)
{
    ASSERT_EQ(Run("CREATE TABLE UQ (A INTEGER, B INTEGER NOT NULL)"), 0);
    ASSERT_EQ(Run("CREATE UNIQUE INDEX UQ_1 ON UQ (A)"), 0);
    ASSERT_EQ(Run("CREATE UNIQUE INDEX UQ_2 ON UQ (B)"), 0);
    ASSERT_EQ(Run("CREATE TABLE PK (A INTEGER NOT NULL PRIMARY KEY)"), 0);
    table.SpecialColumns = nullptr;  // an agent that cannot answer
    EXPECT_EQ(KeysOf("SELECT * FROM UQ"), "\"UQ\".\"B\"");
    table.Statistics = nullptr;
    EXPECT_EQ(KeysOf("SELECT * FROM PK"), "\"PK\".\"A\"");
}

TEST_P(Keys, SecondLookupComesFromTheCache)
{
    ASSERT_EQ(Run("CREATE TABLE T (A INTEGER NOT NULL, B INTEGER NOT NULL)"), 0);
    ASSERT_EQ(Run("CREATE UNIQUE INDEX T_A ON T (A)"), 0);
    std::vector<SCR_TableRef> t = Tables("SELECT * FROM T");
    ASSERT_EQ(scs_p_GetTblDescs(&ctx, t.data(), 1), 0);
    ASSERT_EQ(KS_GetKeyColDescs(&ctx, ks, t.data(), 1), 0);
    // A hit under other correlation names gives the keys this statement's
    // names, table by table (a table read twice included).
    for (const char* sql : {"SELECT * FROM T x, T y", "SELECT * FROM T p, T q"}) {
        std::vector<SCR_TableRef> two = Tables(sql);
        ASSERT_EQ(scs_p_GetTblDescs(&ctx, two.data(), 2), 0);
        KS_Rec* rec = nullptr;
        ASSERT_EQ(KS_Open(&rec), 0);
        ASSERT_EQ(KS_GetKeyColDescs(&ctx, rec, two.data(), 2), 0) << sql;
        ASSERT_EQ(rec->keyCols.size(), 2u);
        EXPECT_EQ(rec->keyCols[0].correlation, two[0].alias) << sql;
        EXPECT_EQ(rec->keyCols[1].correlation, two[1].alias) << sql;
        EXPECT_EQ(rec->tableCount, 2);
        KS_Close(&rec);
        Free(&two);
    }
    const uint64_t calls = KS_CatalogCalls(o.handle);
    // The table's keys change; the connection keeps what it found.
    ASSERT_EQ(Run("DROP INDEX T_A"), 0);
    KS_Rec* other = nullptr;
    ASSERT_EQ(KS_Open(&other), 0);
    ASSERT_EQ(KS_GetKeyColDescs(&ctx, other, t.data(), 1), 0);
    EXPECT_EQ(KS_CatalogCalls(o.handle), calls);
    ASSERT_EQ(other->keyCols.size(), 1u);
    EXPECT_EQ(other->keyCols[0].column, "\"A\"");
    KS_Close(&other);
    Free(&t);
    // Another connection's cache, or this one's after disconnect, asks again.
    KS_DropConnCache(o.handle);
    EXPECT_EQ(KeysOf("SELECT * FROM T"), "rc " + std::to_string(ERR_IM909));
    EXPECT_GT(KS_CatalogCalls(o.handle), calls);
}

TEST_P(Keys, KeysetRecordLifecycle)
{
    ASSERT_NE(ks->keys, nullptr);
    ks->status = static_cast<uint16_t*>(calloc(4, sizeof(uint16_t)));
    ks->statusCount = 4;
    ks->keyCols.push_back(KeyColDesc{});
    KS_ClearKeys(ks);
    EXPECT_EQ(ks->status, nullptr);
    EXPECT_EQ(ks->keyCols.size(), 1u);
    KS_Reset(ks);
    EXPECT_TRUE(ks->keyCols.empty());
    EXPECT_EQ(KS_Open(nullptr), ERR_S1000);
    KS_Rec* none = nullptr;
    KS_Close(&none);  // nothing
}

const std::string kLongLiteral(1500, 'y');
const std::string kLongItem = "SELECT name || '" + kLongLiteral + "' FROM T";
const std::string kLongRewritten = "SELECT name || '" + kLongLiteral + "', \"ID\" FROM T";

TEST_P(Keys, SelectListExpandedAndKeysAdded)
{
    ASSERT_EQ(Run("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), NOTE VARCHAR(20))"), 0);
    struct Case {
        const char* sql;
        bool addKeys;
        const char* rewritten;  // null: unchanged
    } cases[] = {
        {"SELECT * FROM T", false, "SELECT \"ID\", \"NAME\", \"NOTE\" FROM T"},
        {"SELECT X.* FROM T X", false, "SELECT \"ID\", \"NAME\", \"NOTE\" FROM T X"},
        {"SELECT name FROM T", false, nullptr},
        {"SELECT name FROM T", true, "SELECT \"NAME\", \"ID\" FROM T"},
        {"SELECT id, name FROM T", true, nullptr},
        {"SELECT name || 'x' FROM T WHERE id > 1", true, "SELECT name || 'x', \"ID\" FROM T WHERE id > 1"},
        // A select item far longer than any fixed field stays whole.
        {kLongItem.c_str(), true, kLongRewritten.c_str()},
    };
    for (const Case& c : cases) {
        SCR_AnalysisRec an;
        SCR_AnalysisInit(&an);
        ASSERT_EQ(SCR_AnalyseSQL(&an, c.sql, 0, 0), 0) << c.sql;
        std::vector<SCR_TableRef> t = Tables(c.sql);
        ASSERT_EQ(scs_p_GetTblDescs(&ctx, t.data(), 1), 0);
        ASSERT_EQ(KS_GetKeyColDescs(&ctx, ks, t.data(), 1), 0);
        std::vector<KeyColDesc> tableCols, select, written;
        ASSERT_EQ(scs_p_GetTblColDescs(&ctx, t.data(), 1, false, &tableCols), 0);
        ASSERT_EQ(scs_p_SelectColsGet(&ctx, &an, t.data(), 1, &select, &written), 0) << c.sql;
        scs_p_SelectCol_ColDescComplete(ctx, 1, &select, tableCols);
        std::string text;
        bool rewritten = true;
        ASSERT_EQ(scs_p_SelListAddKeysnXpandWC(&an, 1, written, &select, ks->keyCols, c.addKeys, &text, &rewritten), 0);
        EXPECT_EQ(rewritten, c.rewritten != nullptr) << c.sql;
        if (c.rewritten != nullptr) {
            // The regenerated text may space the rest differently: compare
            // after collapsing white space.
            auto squash = [](std::string s) {
                std::string o;
                for (char ch : s)
                    if (!(ch == ' ' && (o.empty() || o.back() == ' ')))
                        o += ch;
                while (!o.empty() && o.back() == ' ')
                    o.pop_back();
                return o;
            };
            EXPECT_EQ(squash(text), c.rewritten) << c.sql;
            // The rewritten text runs.
            EXPECT_EQ(Run(text.c_str()), 0) << text;
        }
        Free(&t);
        SCR_AnalysisFree(&an);
    }
}

TEST_P(Keys, OrderByItemsResolved)
{
    ASSERT_EQ(Run("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))"), 0);
    struct Case {
        const char* sql;
        int rc;
        const char* firstColumn;
    } cases[] = {
        {"SELECT id, name FROM T ORDER BY 2", 0, "\"NAME\""},  // the catalog's spelling
        {"SELECT id, name FROM T ORDER BY 3", ERR_37000, nullptr},
        {"SELECT id, name || 'x' FROM T ORDER BY 2", ERR_IM919, nullptr},
        {"SELECT * FROM T X ORDER BY X.name DESC", 0, "\"name\""},
    };
    for (const Case& c : cases) {
        SCR_AnalysisRec an;
        SCR_AnalysisInit(&an);
        ASSERT_EQ(SCR_AnalyseSQL(&an, c.sql, 0, 0), 0) << c.sql;
        std::vector<SCR_TableRef> t = Tables(c.sql);
        ASSERT_EQ(scs_p_GetTblDescs(&ctx, t.data(), 1), 0);
        std::vector<ScOrderByItem> items;
        EXPECT_EQ(scs_p_OrderByListGet(&ctx, &an, t.data(), 1, &items), c.rc) << c.sql;
        if (c.rc == 0) {
            ASSERT_FALSE(items.empty());
            EXPECT_EQ(items[0].col.column, c.firstColumn) << c.sql;
            EXPECT_EQ(items[0].col.table, "\"T\"") << c.sql;
            // Ordinals written as the columns they stand for: the text runs
            // and keeps the order.
            std::string text;
            ASSERT_EQ(scs_p_OrderByOrdinalsReplace(&an, items, &text), 0) << c.sql;
            if (items[0].ordinal != 0) {
                EXPECT_NE(text.find("ORDER BY \"NAME\""), std::string::npos) << text;
            } else {
                EXPECT_NE(text.find("X.name DESC"), std::string::npos) << text;
            }
            EXPECT_EQ(Run(text.c_str()), 0) << text;
        }
        Free(&t);
        SCR_AnalysisFree(&an);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, Keys, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Wide" : "Narrow"; });

}  // namespace

}  // namespace keys_test
