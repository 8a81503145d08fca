// Procedure calls below the driver manager: the agent's checks of the
// parameter descriptions a call receives (wrong count 48, a direction that
// is none of input, input/output, output 15, a return value bound as an
// input), and the statement layer's output side over a fake agent (the
// Dataset holds inputs and input/outputs only, output values come back into
// the bound buffers, a cut value is SQL_SUCCESS_WITH_INFO with 01004 and the
// full length, an execute with a warning still reads its outputs).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../stmt_fetch/fake_agent.h"
#include "stmt_fixture.h"

namespace proc_params_test {

namespace {

using namespace stmttest;

// A cursor that looks like a prepared call of `pars` parameters, without the
// database: the checks run before anything reaches it.
struct ProcChecks : StmtTest {
    void Call(uint16_t pars, bool returnValue)
    {
        OA_Cursor* c = C();
        c->reqFlags = kOaReqProcedure | kOaReqMarkers | (returnValue ? kOaReqReturnValue : 0);
        c->kind = DB_Kind::Other;
        c->markers = pars;
        c->pars = ColDesc_Alloc(pars);
        c->parCount = pars;
        for (uint16_t i = 0; i < pars; ++i)
            memcpy(c->pars[i].name, "*U", 3);
        c->flags |= kOaCurPrepared | kOaCurProcDescribed;
    }
    int Exec(std::vector<uint16_t> dirs, Dataset* params = nullptr)
    {
        std::vector<SCR_ParamDesc> d(dirs.size());
        for (size_t i = 0; i < dirs.size(); ++i) {
            d[i].sqlType = SQL_INTEGER;
            d[i].cType = SQL_C_LONG;
            d[i].direction = dirs[i];
        }
        EXPECT_EQ(AgentOps().SetParamDescs(cur, static_cast<uint16_t>(d.size()), d.data()), 0);
        if (params != nullptr) {
            EXPECT_EQ(AgentOps().SetParams(cur, params), 0);
        }
        return AgentOps().Execute(cur);
    }
    std::string Errors()
    {
        OA_ErrorSet set{};
        std::string all;
        if (OA_GetErrors(cur, &set) == 0)
            for (uint32_t i = 0; i < set.count; ++i)
                all += set.messages[i] != nullptr ? set.messages[i] : "";
        OA_FreeErrorSet(&set);
        return all;
    }
};

TEST_F(ProcChecks, DescriptionsThatDoNotFitTheCallAreRefused)
{
    Call(2, false);
    // Three descriptions for two markers: 07001.
    EXPECT_EQ(Exec({1, 1, 1}), 48);
    EXPECT_NE(Errors().find("07001"), std::string::npos);
    // A direction of 3 (a result column) is no parameter direction.
    EXPECT_EQ(Exec({1, 3}), 15);
    // Two inputs but a Dataset of one column.
    EXPECT_EQ(Exec({1, 1}, Params({{VT_INTEGER, 4}})), 48);
    // Inputs without any Dataset.
    AgentOps().SetParams(cur, nullptr);
    EXPECT_EQ(Exec({4, 1}), 48);
    EXPECT_EQ(C()->flags & kOaCurExecuted, 0);
}

TEST_F(ProcChecks, TheReturnValueIsAnOutput)
{
    Call(2, true);
    EXPECT_EQ(Exec({SQL_PARAM_INPUT, SQL_PARAM_INPUT}, Params({{VT_INTEGER, 4}, {VT_INTEGER, 4}})), 15);
    std::string e = Errors();
    EXPECT_NE(e.find("return value"), std::string::npos) << e;
    EXPECT_NE(e.find("S1105"), std::string::npos) << e;
    EXPECT_EQ(Exec({SQL_PARAM_INPUT_OUTPUT, SQL_PARAM_INPUT}, Params({{VT_INTEGER, 4}, {VT_INTEGER, 4}})), 15);
    EXPECT_NE(Errors().find("S1105"), std::string::npos);
}

// A real call at the agent's level: the parameters described "*U", the
// output row handed over by a fetch of 0 rows, the result fetched after it,
// a second execute with new inputs.
TEST_F(ProcChecks, ACallKeepsItsOutputRowForAFetchOfZeroRows)
{
    ASSERT_EQ(Run("CREATE TABLE t (k INTEGER)"), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (5)"), 0);
    ASSERT_EQ(Run("CREATE PROCEDURE p (IN a INTEGER, INOUT b VARCHAR(10), OUT c INTEGER) RESULT (k INTEGER) "
                  "BEGIN SET b = :b || 'x'; SET c = :a + 1; SELECT k + :a FROM t END"),
              0);
    ASSERT_EQ(AgentOps().Prepare(cur, "{call p(?, ?, ?)}"), 0) << Errors();
    uint16_t n = 0;
    ColDesc* pars = nullptr;
    ASSERT_EQ(AgentOps().DescribeParams(cur, &n, &pars), 0);
    ASSERT_EQ(n, 3);
    for (uint16_t i = 0; i < n; ++i)
        EXPECT_STREQ(pars[i].name, "*U");
    EXPECT_EQ(pars[1].sql_type, SQL_VARCHAR);
    ColDesc_Free(pars, n);
    for (int32_t a : {7, 1}) {
        Dataset* ps = Params({{VT_INTEGER, 4}, {VT_CSTR, 11}});
        Put(ps, 0, 0, a);
        PutText(ps, 1, 0, a == 7 ? "y" : "zz");
        ASSERT_EQ(Exec({SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT, SQL_PARAM_OUTPUT}, ps), 0) << Errors();
        Dataset out{};
        ASSERT_EQ(AgentOps().Fetch(cur, 0, &out), 0);
        ASSERT_EQ(out.col_count, 2);
        ASSERT_EQ(out.row_count, 1u);
        EXPECT_EQ(Cell(out.columns[0], 0), a == 7 ? "yx" : "zzx");
        EXPECT_EQ(Cell(out.columns[1], 0), std::to_string(a + 1));
        DS_Free(&out);
        std::vector<Row> rows = All();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], std::to_string(5 + a));
    }
}

// ---------------------------------------------------------------------------
// The statement's output side over a fake agent
// ---------------------------------------------------------------------------

struct Sent {
    std::vector<ValueType> types;
    std::vector<int32_t> ints;
    std::vector<uint16_t> dirs;
    int execs = 0;
    int rc = 0;
    std::vector<fake::Cell> out;  // the output row
    std::vector<ColDesc> outCols;
    int outFetches = 0;
};
Sent sent;

int ExecDirect(uint32_t, const char*, Dataset* ds, uint16_t n, const SCR_ParamDesc* descs)
{
    ++sent.execs;
    sent.types.clear();
    sent.ints.clear();
    for (uint16_t c = 0; ds != nullptr && c < ds->col_count; ++c) {
        sent.types.push_back(ds->columns[c].type);
        int32_t v = 0;
        if (ds->columns[c].type == VT_INTEGER)
            memcpy(&v, DS_Cell(&ds->columns[c], 0), 4);
        sent.ints.push_back(v);
    }
    if (n > 0) {
        sent.dirs.clear();
        for (uint16_t i = 0; i < n; ++i)
            sent.dirs.push_back(descs[i].direction);
    }
    if (ds != nullptr)
        DS_Delete(ds);
    return sent.rc;
}

int OutFetch(uint32_t, uint16_t rows, Dataset* ds)
{
    ++sent.outFetches;
    EXPECT_EQ(rows, 0);
    DS_Free(ds);
    EXPECT_EQ(DS_DefineFromDescs(sent.outCols.data(), static_cast<uint16_t>(sent.outCols.size()), 1, ds), 0);
    for (size_t c = 0; c < sent.out.size(); ++c) {
        DS_Column* col = &ds->columns[c];
        if (sent.out[c].null) {
            col->ind[0] = DS_IND_NULL;
            continue;
        }
        col->ind[0] = 0;
        if (col->type == VT_INTEGER)
            memcpy(DS_Cell(col, 0), &sent.out[c].i, 4);
        else
            memcpy(DS_Cell(col, 0), sent.out[c].bytes.c_str(), sent.out[c].bytes.size() + 1);
    }
    ds->row_count = 1;
    return 0;
}

int NoErrors(uint32_t, OA_ErrorSet*) { return 1; }
int Close(uint32_t) { return 0; }

// A prepared call of n parameters, every one described "*U".
struct Call : fake::Stmt {
    explicit Call(uint16_t n)
    {
        sent = Sent{};
        OA_Agent* b = fake::Binding();
        b->ops->ExecDirect = &ExecDirect;
        b->ops->GetErrors = &NoErrors;
        b->ops->CloseCursor = &Close;
        b->ops->Fetch = &OutFetch;
        dbc.cn_hasExecute2 = 1;
        dbc.cn_hasParamOp = 1;
        st.state = StmtState::Executed;
        st.stmtFlags = kStmtPrepared | kStmtNeedBind;
        StmtExecState* ex = StmtExec(&st);
        ex->pars = ColDesc_Alloc(n);
        ex->parCount = n;
        for (uint16_t i = 0; i < n; ++i) {
            memcpy(ex->pars[i].name, "*U", 3);
            ex->pars[i].sql_type = SQL_INTEGER;
        }
        ex->recount = 1;
    }
    ~Call() { fake::Binding()->ops->Fetch = &SCR_Fetch; }
};

TEST(ProcOutputs, InputsOnlyInTheDatasetOutputsBackCutTextIs01004)
{
    Call s(3);
    s->exec->pars[0].sql_type = SQL_VARCHAR;
    sent.outCols = {fake::Col("a", SQL_VARCHAR, VT_CSTR, 21), fake::Col("c", SQL_INTEGER, VT_INTEGER, 4)};
    sent.out.resize(2);
    sent.out[0].bytes = "h\xC3\xA9llo world";  // 12 bytes
    sent.out[1].i = 43;
    char text[5] = "????";
    SQLLEN textLen = 0, inLen = 0, ioLen = 0;
    SQLINTEGER in = 7, io = 42;
    // An output before an input: the Dataset holds parameters 2 and 3.
    ASSERT_EQ(StmtBindParameter(s.get(), 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text, sizeof text,
                                &textLen, &textLen),
              SQL_SUCCESS);
    ASSERT_EQ(StmtBindParameter(s.get(), 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &in, 0, &inLen, &inLen),
              SQL_SUCCESS);
    ASSERT_EQ(
        StmtBindParameter(s.get(), 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &io, 0, &ioLen, &ioLen),
        SQL_SUCCESS);
    EXPECT_EQ(StmtExecute(s.get()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_01004));
    ASSERT_EQ(sent.types.size(), 2u);
    EXPECT_EQ(sent.ints, (std::vector<int32_t>{7, 42}));
    EXPECT_EQ(sent.dirs, (std::vector<uint16_t>{SQL_PARAM_OUTPUT, SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT}));
    EXPECT_STREQ(text, "h\xC3\xA9l");
    EXPECT_EQ(textLen, 12);  // the full length
    EXPECT_EQ(io, 43);
    EXPECT_EQ(s->state, StmtState::Executed);
    EXPECT_NE(s->stmtFlags & kStmtCursorOpen, 0);
    // The next execute sends no descriptions again and reads the outputs again.
    sent.out[0].bytes = "ok";
    sent.out[1].null = true;
    EXPECT_EQ(StmtExecute(s.get()), SQL_SUCCESS);
    EXPECT_STREQ(text, "ok");
    EXPECT_EQ(textLen, 2);
    EXPECT_EQ(ioLen, SQL_NULL_DATA);
    EXPECT_EQ(sent.outFetches, 2);
}

TEST(ProcOutputs, OnlyOutputsSendTheirDirectionsAndAWarningStillReadsThem)
{
    Call s(2);
    sent.outCols = {fake::Col("a", SQL_INTEGER, VT_INTEGER, 4), fake::Col("b", SQL_INTEGER, VT_INTEGER, 4)};
    sent.out.resize(2);
    sent.out[0].i = 5;
    sent.out[1].i = 6;
    sent.rc = 74;  // IM902: ran, with a warning
    SQLINTEGER b = 0;
    SQLLEN bLen = 0;
    // Parameter 1 is bound without a buffer: its column is skipped, not read.
    ASSERT_EQ(
        StmtBindParameter(s.get(), 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr, nullptr),
        SQL_SUCCESS);
    ASSERT_EQ(StmtBindParameter(s.get(), 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &b, 0, &bLen, &bLen),
              SQL_SUCCESS);
    EXPECT_EQ(StmtExecute(s.get()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(sent.execs, 1);
    EXPECT_TRUE(sent.types.empty());  // no Dataset
    EXPECT_EQ(sent.dirs, (std::vector<uint16_t>{SQL_PARAM_OUTPUT, SQL_PARAM_OUTPUT}));
    EXPECT_EQ(b, 6);
    EXPECT_EQ(s->error, 74u);
    EXPECT_NE(s->stmtFlags & kStmtCursorOpen, 0);
}

TEST(ProcOutputs, AnOutputBindingOfAPlainInputIsNotServed)
{
    Call s(1);
    memcpy(s->exec->pars[0].name, "*I", 3);
    s->exec->recount = 0;
    SQLINTEGER v = 0;
    SQLLEN len = 0;
    ASSERT_EQ(StmtBindParameter(s.get(), 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &len, &len),
              SQL_SUCCESS);
    EXPECT_EQ(StmtExecute(s.get()), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1C00));
    EXPECT_EQ(sent.execs, 0);
}

}  // namespace

}  // namespace proc_params_test
