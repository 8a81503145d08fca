// The IRD's SQL_DESC_CASE_SENSITIVE is the agent's per-column answer (the
// extended column attributes of slot 51), with the column type deciding only
// when the agent gives none.
#include <cstdlib>

#include "driver/optvalue.h"
#include "fake_agent.h"
#include "stmt/stmt_desc.h"

namespace case_sensitive_test {

namespace {

// The agent's compacted attribute list: id 12 (case sensitivity) for every
// column (column 0) and for the columns that differ from it.
std::vector<std::pair<uint16_t, uint32_t>> g_caseSensitive;

int DescribeEx(uint32_t cursor, uint16_t* count, uint16_t* entries, ColDesc** records, OptionValue** attrs)
{
    int rc = fake::Describe(cursor, count, records);
    if (rc != 0)
        return rc;
    *entries = static_cast<uint16_t>(g_caseSensitive.size() + 1);
    *attrs = static_cast<OptionValue*>(calloc(*entries, sizeof(OptionValue)));
    OptionValue* a = *attrs;
    // An attribute of another id in front, which the lookup must pass over.
    a[0].id = 13;
    a[0].kind = 1;
    a[0].value.u32 = 77;
    for (size_t i = 0; i < g_caseSensitive.size(); ++i) {
        a[i + 1].column = g_caseSensitive[i].first;
        a[i + 1].id = SQL_COLUMN_CASE_SENSITIVE;
        a[i + 1].kind = 1;
        a[i + 1].value.u32 = g_caseSensitive[i].second;
    }
    return 0;
}

struct AgentDescribesEx {
    AgentDescribesEx() { fake::Binding()->ops->DescribeColumnsEx = &DescribeEx; }
    ~AgentDescribesEx() { fake::Binding()->ops->DescribeColumnsEx = nullptr; }
};

SQLLEN CaseSensitive(fake::Stmt& s, int column)
{
    DescRecord ird{};
    ird.kind = DESC_IRD;
    ird.alloc = DESC_IMPLICIT;
    ird.stmt = s.get();
    SQLINTEGER v = -1;  // a 32-bit field
    EXPECT_EQ(DescGetField(&ird, column, SQL_DESC_CASE_SENSITIVE, &v, sizeof v, nullptr, 0), SQL_SUCCESS);
    DescDataRelease(&ird);
    return v;
}

void CharAndIntegerResult()
{
    fake::g.cols = {fake::Col("c", SQL_CHAR, VT_CSTR, 10), fake::Col("i", SQL_INTEGER, VT_INTEGER, 4)};
}

}  // namespace

TEST(CaseSensitive, AgentAnswersPerColumn)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, uint32_t>> list;
        SQLLEN charColumn;
        SQLLEN intColumn;
    };
    const Case cases[] = {
        {"every column 0, the text column 1", {{0, 0}, {1, 1}}, SQL_TRUE, SQL_FALSE},
        {"every column 1, the integer column 0", {{0, 1}, {2, 0}}, SQL_TRUE, SQL_FALSE},
        {"the agent against the type", {{0, 0}, {2, 1}}, SQL_FALSE, SQL_TRUE},
        {"only the every-column value", {{0, 1}}, SQL_TRUE, SQL_TRUE},
    };
    AgentDescribesEx ex;
    for (const Case& c : cases) {
        fake::Stmt s;
        CharAndIntegerResult();
        g_caseSensitive = c.list;
        EXPECT_EQ(CaseSensitive(s, 1), c.charColumn) << c.what;
        EXPECT_EQ(CaseSensitive(s, 2), c.intColumn) << c.what;
    }
}

TEST(CaseSensitive, TypeDecidesWithoutTheAgentsAnswer)
{
    {
        // No slot 51.
        fake::Stmt s;
        CharAndIntegerResult();
        EXPECT_EQ(CaseSensitive(s, 1), SQL_TRUE);
        EXPECT_EQ(CaseSensitive(s, 2), SQL_FALSE);
    }
    {
        // Slot 51 without a case-sensitivity entry.
        AgentDescribesEx ex;
        fake::Stmt s;
        CharAndIntegerResult();
        g_caseSensitive.clear();
        EXPECT_EQ(CaseSensitive(s, 1), SQL_TRUE);
        EXPECT_EQ(CaseSensitive(s, 2), SQL_FALSE);
    }
}

}  // namespace case_sensitive_test
