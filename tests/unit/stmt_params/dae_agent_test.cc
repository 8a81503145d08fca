// Values supplied at execution through an agent that asks for them itself
// (cn_hasV2DAE), over a fake agent that marks what it needs and records the
// pieces it is sent: the token of the value asked for (outputs have no
// column), the pieces' types and bytes, failures that leave the dialogue as
// it was, and its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../stmt_fetch/fake_agent.h"
#include "dataset/dsc.h"
#include "stmt/stmt_conv.h"

namespace dae_agent_test {

namespace {

struct Piece {
    ValueType type;
    uint16_t ind;
    std::string bytes;
};

struct Agent {
    std::vector<std::pair<uint32_t, uint32_t>> marks;  // (column, row) still to ask
    std::vector<uint32_t> widths;                      // of the Dataset's columns
    std::vector<ValueType> types;
    std::vector<Piece> pieces;
    uint32_t asked = 0;
    int putRc = 0;  // answer of the next slot-39 call
    int runRc = 0;  // answer of the run
    bool running = false;
    int runs = 0;
};
Agent agent;

int ExecDirect(uint32_t, const char*, Dataset* ds, uint16_t, const SCR_ParamDesc*)
{
    agent.marks.clear();
    agent.widths.clear();
    agent.types.clear();
    for (uint32_t r = 0; ds != nullptr && r < ds->row_count; ++r)
        for (uint16_t c = 0; c < ds->col_count; ++c)
            if (ds->columns[c].ind[r] == DS_IND_DAE)
                agent.marks.emplace_back(c, r);
    for (uint16_t c = 0; ds != nullptr && c < ds->col_count; ++c) {
        agent.widths.push_back(ds->columns[c].width);
        agent.types.push_back(ds->columns[c].type);
    }
    DS_Delete(ds);
    agent.asked = 0;
    agent.running = !agent.marks.empty();
    if (agent.running)
        return ERR_IM922;
    ++agent.runs;
    return agent.runRc;
}

int ParamData(uint32_t, uint32_t* col, uint32_t* row, void** result, uint32_t*)
{
    *result = nullptr;
    if (!agent.running)
        return ERR_S1010;
    if (agent.asked < agent.marks.size()) {
        *col = agent.marks[agent.asked].first;
        *row = agent.marks[agent.asked].second;
        ++agent.asked;
        return ERR_IM922;
    }
    agent.running = false;
    ++agent.runs;
    return agent.runRc;
}

int PutData(uint32_t, uint32_t type, uint16_t ind, const void* data, uint32_t bytes)
{
    if (agent.putRc != 0)
        return agent.putRc;
    agent.pieces.push_back(Piece{type, ind, std::string(static_cast<const char*>(data), data != nullptr ? bytes : 0)});
    return 0;
}

int NoErrors(uint32_t, OA_ErrorSet*) { return 1; }
int Close(uint32_t) { return 0; }

// A prepared statement of n parameters over the fake agent, on a connection
// whose agent takes values at execution.
struct Prepared : fake::Stmt {
    explicit Prepared(uint16_t n)
    {
        agent = Agent{};
        OA_Agent* b = fake::Binding();
        b->ops->ExecDirect = &ExecDirect;
        b->ops->ParamData = &ParamData;
        b->ops->PutData = &PutData;
        b->ops->GetErrors = &NoErrors;
        b->ops->CloseCursor = &Close;
        dbc.cn_hasExecute2 = 1;
        dbc.cn_hasParamOp = 1;
        dbc.cn_hasV2DAE = 1;
        st.state = StmtState::Executed;
        st.stmtFlags = kStmtPrepared;
        StmtExecState* ex = StmtExec(&st);
        ex->pars = ColDesc_Alloc(n);
        ex->parCount = n;
        ex->nIn = n;
    }
    SQLRETURN Bind(unsigned par, int io, int cType, int sqlType, void* value, SQLLEN* len, SQLULEN size = 10,
                   int digits = 0)
    {
        return StmtBindParameter(&st, par, static_cast<unsigned>(io), cType, sqlType, size, digits, value, 0, len, len);
    }
};

// The agent names Dataset columns: an output binding before the value has
// no column, so column 0 is binding 2; the rows processed follow the row.
TEST(StmtDaeAgent, OutputsHaveNoColumnAndTheTokenIsTheRightBinding)
{
    Prepared s(3);
    SQLLEN outLen = 0, dae = SQL_DATA_AT_EXEC, nts = SQL_NTS;
    SQLINTEGER out = 0;
    char fixed[] = "fixed";
    SQLULEN processed = 0;
    s->exec->rowsProcessed = &processed;
    ASSERT_EQ(s.Bind(1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, &out, &outLen), SQL_SUCCESS);
    ASSERT_EQ(s.Bind(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, (void*)0x22, &dae), SQL_SUCCESS);
    ASSERT_EQ(s.Bind(3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, fixed, &nts), SQL_SUCCESS);
    // The agent asks for its column 0 (the Dataset has no column for the
    // output).
    agent.running = true;
    agent.marks = {{0, 0}};
    ASSERT_EQ(StmtEnterAgentDae(s.get(), nullptr, 1), SQL_NEED_DATA);
    void* token = nullptr;
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (void*)0x22);
    EXPECT_EQ(processed, 1u);
    ASSERT_EQ(StmtPutData(s.get(), (void*)"abc", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_SUCCESS);
    EXPECT_EQ(s->needData, 0);
    ASSERT_EQ(agent.pieces.size(), 1u);
    EXPECT_EQ(agent.pieces[0].type, VT_CHAR);
    EXPECT_EQ(agent.pieces[0].bytes, "abc");

    // A column beyond the bindings is refused and ends the dialogue.
    agent.running = true;
    agent.asked = 0;
    agent.marks = {{2, 0}};
    ASSERT_EQ(StmtEnterAgentDae(s.get(), nullptr, 1), SQL_NEED_DATA);
    EXPECT_EQ(StmtParamData(s.get(), &token), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1000));
    EXPECT_EQ(s->needData, 0);
    EXPECT_EQ(StmtPutData(s.get(), (void*)"x", 1), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1010));
}

// Each C type goes as the piece its Dataset column takes: exact NUMERIC
// text, GUID text from the 16-byte structure, BIGINT as 31 blank-padded
// characters, a fixed size whatever the length says, date text parsed.
TEST(StmtDaeAgent, PiecesTravelInTheirColumnsTypes)
{
    Prepared s(6);
    SQLLEN dae[6];
    for (SQLLEN& d : dae)
        d = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(s.Bind(1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, (void*)1, &dae[0], 20, 2), SQL_SUCCESS);
    ASSERT_EQ(s.Bind(2, SQL_PARAM_INPUT, SQL_C_GUID, SQL_GUID, (void*)2, &dae[1]), SQL_SUCCESS);
    ASSERT_EQ(s.Bind(3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, (void*)3, &dae[2]), SQL_SUCCESS);
    ASSERT_EQ(s.Bind(4, SQL_PARAM_INPUT, SQL_C_SHORT, SQL_SMALLINT, (void*)4, &dae[3]), SQL_SUCCESS);
    ASSERT_EQ(s.Bind(5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, (void*)5, &dae[4], 29, 9), SQL_SUCCESS);
    ASSERT_EQ(s.Bind(6, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_TYPE_DATE, (void*)6, &dae[5]), SQL_SUCCESS);
    ASSERT_EQ(StmtExecute(s.get()), SQL_NEED_DATA);
    EXPECT_EQ(agent.types, (std::vector<ValueType>{VT_CHAR, VT_CHAR, VT_CHAR, VT_SMALLINT, VT_TIMESTAMP, VT_DATE}));
    EXPECT_EQ(agent.marks.size(), 6u);
    void* token = nullptr;

    SQL_NUMERIC_STRUCT num{};
    num.precision = 20;
    num.scale = 2;
    num.sign = 0;
    num.val[0] = 0x39;  // 12345 -> -123.45
    num.val[1] = 0x30;
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (void*)1);
    ASSERT_EQ(StmtPutData(s.get(), &num, sizeof num), SQL_SUCCESS);

    SQLGUID g = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    ASSERT_EQ(StmtPutData(s.get(), &g, SQL_NTS), SQL_SUCCESS);

    SQLBIGINT big = -42;
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    ASSERT_EQ(StmtPutData(s.get(), &big, 3), SQL_SUCCESS);

    SQLSMALLINT sm = -7;
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    ASSERT_EQ(StmtPutData(s.get(), &sm, 1000), SQL_SUCCESS);

    // Timestamp text in pieces, parsed when the next value is asked for;
    // text that is no timestamp is 22007 and may be put again.
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    ASSERT_EQ(StmtPutData(s.get(), (void*)"2001-02-03 04:05:06.", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(StmtPutData(s.get(), (void*)"1234567", 3), SQL_SUCCESS);
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (void*)6);
    // A wide date: 16-bit units to the terminator; too long a text is 22007 at
    // once, and what was put stays.
    ASSERT_EQ(StmtPutData(s.get(), (void*)u"{d '1999-12-", SQL_NTS), SQL_SUCCESS);
    std::u16string junk(300, u'9');
    EXPECT_EQ(StmtPutData(s.get(), junk.data(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_22007));
    EXPECT_EQ(s->needData, 1);
    ASSERT_EQ(StmtPutData(s.get(), (void*)u"31'}", 8), SQL_SUCCESS);
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_SUCCESS);
    EXPECT_EQ(agent.runs, 1);

    ASSERT_EQ(agent.pieces.size(), 6u);
    EXPECT_EQ(agent.pieces[0].type, VT_CHAR);
    EXPECT_EQ(agent.pieces[0].bytes, "-123.45");
    EXPECT_EQ(agent.pieces[1].bytes, "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(agent.pieces[2].type, VT_CHAR);
    EXPECT_EQ(agent.pieces[2].bytes, std::string("-42") + std::string(1, '\0'));  // as a bound value's cell
    EXPECT_EQ(agent.pieces[3].type, VT_SMALLINT);
    EXPECT_EQ(agent.pieces[3].bytes, std::string(reinterpret_cast<char*>(&sm), 2));
    EXPECT_EQ(agent.pieces[4].type, VT_TIMESTAMP);
    ASSERT_EQ(agent.pieces[4].bytes.size(), 16u);
    DS_Timestamp ts{};
    memcpy(&ts, agent.pieces[4].bytes.data(), 16);
    EXPECT_EQ(ts.year, 2001);
    EXPECT_EQ(ts.second, 6);
    EXPECT_EQ(ts.fraction, 123000000u);
    EXPECT_EQ(agent.pieces[5].type, VT_DATE);
    ASSERT_EQ(agent.pieces[5].bytes.size(), 6u);
    DS_Date d{};
    memcpy(&d, agent.pieces[5].bytes.data(), 6);
    EXPECT_EQ(d.year, 1999);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 31);
}

// Lengths: SQL_NTS only for text (bytes: HY090), null pointers with 0,
// SQL_NULL_DATA or SQL_DEFAULT_PARAM; a failed piece (here the agent's
// refusal) leaves the dialogue where it was; text that is no date is 22007
// when the next value is asked for, and may be put again.
TEST(StmtDaeAgent, LengthsNullPointersAndFailuresThatLeaveTheDialogue)
{
    Prepared s(3);
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(s.Bind(1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, (void*)1, &dae), SQL_SUCCESS);
    ASSERT_EQ(s.Bind(2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, (void*)2, &dae), SQL_SUCCESS);
    ASSERT_EQ(s.Bind(3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, (void*)3, &dae), SQL_SUCCESS);
    EXPECT_EQ(StmtPutData(s.get(), (void*)"x", 1), SQL_ERROR);  // nothing pending
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1010));
    ASSERT_EQ(StmtExecute(s.get()), SQL_NEED_DATA);
    EXPECT_EQ(agent.types, (std::vector<ValueType>{VT_VARBIN32, VT_WCHAR, VT_DATE}));
    void* token = nullptr;
    EXPECT_EQ(StmtPutData(s.get(), (void*)"x", 1), SQL_ERROR);  // nothing asked for yet
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    EXPECT_EQ(StmtPutData(s.get(), (void*)"ab", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1090));
    EXPECT_EQ(StmtPutData(s.get(), nullptr, 5), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1009));
    EXPECT_EQ(StmtPutData(s.get(), (void*)"ab", -7), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1009));
    agent.putRc = ERR_S1001;
    EXPECT_EQ(StmtPutData(s.get(), (void*)"ab", 2), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1001));
    agent.putRc = 0;
    EXPECT_EQ(s->needData, 1);
    ASSERT_EQ(StmtPutData(s.get(), nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(StmtPutData(s.get(), (void*)"\x00\x01", 2), SQL_SUCCESS);
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    ASSERT_EQ(StmtPutData(s.get(), (void*)u"\u00e9t\u00e9", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(StmtPutData(s.get(), nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_EQ(StmtPutData(s.get(), nullptr, SQL_DEFAULT_PARAM), SQL_SUCCESS);
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    ASSERT_EQ(StmtPutData(s.get(), (void*)"2001-02-30", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(StmtParamData(s.get(), &token), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_22007));
    EXPECT_EQ(s->needData, 1);
    EXPECT_EQ(agent.runs, 0);
    ASSERT_EQ(StmtPutData(s.get(), (void*)"2001-02-28", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_SUCCESS);
    EXPECT_EQ(agent.runs, 1);
    ASSERT_EQ(agent.pieces.size(), 6u);
    EXPECT_EQ(agent.pieces[0].type, VT_BINARY);
    EXPECT_EQ(agent.pieces[0].bytes, "");
    EXPECT_EQ(agent.pieces[1].bytes, std::string("\x00\x01", 2));
    EXPECT_EQ(agent.pieces[2].type, VT_WCHAR);
    EXPECT_EQ(agent.pieces[2].bytes, fake::U16(u"\u00e9t\u00e9"));
    EXPECT_EQ(agent.pieces[3].ind, DS_IND_NULL);
    EXPECT_EQ(agent.pieces[4].ind, DS_IND_NULL);
    EXPECT_EQ(agent.pieces[5].type, VT_DATE);
    // Over: a stray piece or SQLParamData is a sequence error.
    EXPECT_EQ(StmtPutData(s.get(), (void*)"x", 1), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1010));
    EXPECT_EQ(StmtParamData(s.get(), &token), SQL_ERROR);
}

// A parameter array: values asked for row by row; an ignored row has no
// Dataset row, so the agent's rows map back to the set's.
TEST(StmtDaeAgent, ArrayRowsMapBackPastIgnoredRows)
{
    Prepared s(1);
    char texts[3][8] = {"", "", ""};
    SQLLEN lens[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
    SQLUSMALLINT ops[3] = {SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    SQLUSMALLINT status[3] = {};
    SQLULEN processed = 0;
    ASSERT_EQ(StmtBindParameter(s.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, texts, 8, lens, lens),
              SQL_SUCCESS);
    s->exec->paramsetSize = 3;
    s->exec->paramOperation = ops;
    s->exec->paramStatus = status;
    s->exec->rowsProcessed = &processed;
    ASSERT_EQ(StmtExecute(s.get()), SQL_NEED_DATA);
    ASSERT_EQ(agent.marks.size(), 2u);
    void* token = nullptr;
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (void*)texts[1]);
    EXPECT_EQ(processed, 2u);
    ASSERT_EQ(StmtPutData(s.get(), (void*)"b", 1), SQL_SUCCESS);
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (void*)texts[2]);
    EXPECT_EQ(processed, 3u);
    ASSERT_EQ(StmtPutData(s.get(), (void*)"c", 1), SQL_SUCCESS);
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_SUCCESS);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(status[0], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[1], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
}

}  // namespace

}  // namespace dae_agent_test
