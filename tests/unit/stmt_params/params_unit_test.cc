// The execute road over a fake agent that keeps the parameter Dataset it is
// handed: values supplied at execution collected by the statement layer (the
// client path), exact numeric text, date text parsed into the cell, and an
// execute that completes with a warning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../stmt_fetch/fake_agent.h"
#include "dataset/dsc.h"
#include "stmt/stmt_conv.h"
#include "stmt/stmt_desc.h"

namespace params_unit_test {

namespace {

// Keeps a copy of what the fake agent was handed, since the Dataset itself is deleted before the
// agent answers. Building a Prepared clears it, so a test that wants another answer sets rc after
// that.
struct Seen {
    std::vector<ValueType> types;
    std::vector<uint32_t> widths;
    // Each non-null cell holds the column's full width in bytes, with whatever follows the value,
    // so a text has to be cut with Text and a structure copied out with memcpy.
    std::vector<std::vector<std::string>> cells;  // by column, then row; "<null>"
    int calls = 0;
    // The answer both ExecDirect and Execute give.
    int rc = 0;
};
Seen seen;

// Records the types, widths and cells of the Dataset, then deletes it: the agent owns what it is
// handed. A null Dataset leaves the lists empty but still counts as a call.
int ExecDirect(uint32_t, const char*, Dataset* ds, uint16_t, const SCR_ParamDesc*)
{
    ++seen.calls;
    seen.types.clear();
    seen.widths.clear();
    seen.cells.clear();
    for (uint16_t c = 0; ds != nullptr && c < ds->col_count; ++c) {
        DS_Column* col = &ds->columns[c];
        seen.types.push_back(col->type);
        seen.widths.push_back(col->width);
        std::vector<std::string> rows;
        // The indicator is looked at first, so the bytes of a null row are not read and can't be
        // mistaken for a value.
        for (uint32_t r = 0; r < ds->row_count; ++r)
            rows.push_back(col->ind[r] == DS_IND_NULL
                               ? std::string("<null>")
                               : std::string(reinterpret_cast<const char*>(DS_Cell(col, r)), col->width));
        seen.cells.push_back(rows);
    }
    DS_Delete(ds);
    return seen.rc;
}

// Answers 1 and leaves the error set as it was, so no message comes from the agent.
int NoErrors(uint32_t, OA_ErrorSet*) { return 1; }
// Adds to the same counter as ExecDirect, so seen.calls counts runs whichever of the two slots the
// statement takes.
int Execute(uint32_t)
{
    ++seen.calls;
    return seen.rc;
}
int Close(uint32_t) { return 0; }

// A prepared statement of n parameters over the fake agent.
struct Prepared : fake::Stmt {
    // Puts the statement in the state that a prepare would leave, so that a test can bind and call
    // StmtExecute at once.
    explicit Prepared(uint16_t n)
    {
        seen = Seen{};
        OA_Agent* b = fake::Binding();
        b->ops->ExecDirect = &ExecDirect;
        b->ops->GetErrors = &NoErrors;
        b->ops->CloseCursor = &Close;
        b->ops->Execute = &Execute;
        dbc.cn_hasExecute2 = 1;
        dbc.cn_hasParamOp = 1;
        // The client path: the statement collects values supplied at
        // execution itself (an agent without cn_hasV2DAE).
        dbc.cn_hasV2DAE = 0;
        st.state = StmtState::Executed;
        st.stmtFlags = kStmtPrepared;
        StmtExecState* ex = StmtExec(&st);
        // The column descriptions and both counts must agree on n: every parameter here is an
        // input.
        ex->pars = ColDesc_Alloc(n);
        ex->parCount = n;
        ex->nIn = n;
    }
};

// Cuts a full-width cell at its first NUL. Without one, find gives npos and the whole cell comes
// back.
std::string Text(const std::string& cell) { return cell.substr(0, cell.find('\0')); }

// Parameters 1 and 3 are supplied at execution and 2 is bound as usual. The agent must see nothing
// until the last StmtParamData, and then get all three in one Dataset.
TEST(StmtParams, ValuesSuppliedAtExecutionAreCollectedByTheStatement)
{
    Prepared s(3);
    // Both ways of asking for a value at execution are used: the macro with a length, which makes
    // -110 of 10, and the plain constant.
    SQLLEN dae = SQL_LEN_DATA_AT_EXEC(10), daeNull = SQL_DATA_AT_EXEC, len = 0;
    SQL_NUMERIC_STRUCT num{};
    num.precision = 38;
    num.scale = 2;
    num.sign = 0;  // negative
    // The unscaled value has 19 digits, more than a double can hold, so a conversion through
    // floating point would show in the text. With scale 2 it must read -12345678901234567.89.
    unsigned __int128 m = 0;
    for (const char* p = "1234567890123456789"; *p; ++p)
        m = m * 10 + static_cast<unsigned>(*p - '0');
    // SQL_NUMERIC_STRUCT keeps its value least significant byte first, so byte i is m shifted
    // right by 8 * i bits.
    for (int i = 0; i < 16; ++i)
        num.val[i] = static_cast<SQLCHAR>(m >> (8 * i));
    ASSERT_EQ(
        StmtBindParameter(s.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, (void*)0x11, 0, &dae, &dae),
        SQL_SUCCESS);
    ASSERT_EQ(StmtBindParameter(s.get(), 2, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 38, 2, &num, 0, &len, &len),
              SQL_SUCCESS);
    ASSERT_EQ(StmtBindParameter(s.get(), 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, (void*)0x33, 0, &daeNull,
                                &daeNull),
              SQL_SUCCESS);
    // Before the execute no value is pending, so a piece is refused.
    EXPECT_EQ(StmtPutData(s.get(), (void*)"x", 1), SQL_ERROR);
    ASSERT_EQ(StmtExecute(s.get()), SQL_NEED_DATA);
    EXPECT_EQ(seen.calls, 0);
    void* token = nullptr;
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (void*)0x11);
    ASSERT_EQ(StmtPutData(s.get(), (void*)"ab", SQL_NTS), SQL_SUCCESS);
    // A null pointer with length 0 is an empty piece, not a NULL value: it adds nothing and what
    // was put before stays.
    ASSERT_EQ(StmtPutData(s.get(), nullptr, 0), SQL_SUCCESS);
    // The length wins over the terminator: 2 takes "cd" of "cde", so the pieces make "ab" + "" +
    // "cd" = "abcd".
    ASSERT_EQ(StmtPutData(s.get(), (void*)"cde", 2), SQL_SUCCESS);
    // The token goes from 0x11 straight to 0x33, as parameter 2 has its value already.
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (void*)0x33);
    // UTF-16 pieces: SQL_NTS counts 16-bit units.
    ASSERT_EQ(StmtPutData(s.get(), (void*)u"\u00e9t\u00e9", SQL_NTS), SQL_SUCCESS);
    // No value is left to ask for, so this call runs the statement and gives its result.
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_SUCCESS);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(Text(seen.cells[0][0]), "abcd");
    EXPECT_EQ(Text(seen.cells[1][0]), "-12345678901234567.89");
    // Three UTF-16 units take 6 bytes; only those are compared, as the cell may be wider.
    EXPECT_EQ(seen.cells[2][0].substr(0, 6), fake::U16(u"\u00e9t\u00e9"));
    EXPECT_EQ(seen.types[2], VT_WCHAR);
    // Spent: a stray piece is a sequence error, and so is a stray SQLParamData.
    EXPECT_EQ(StmtPutData(s.get(), (void*)"x", 1), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1010));
    EXPECT_EQ(StmtParamData(s.get(), &token), SQL_ERROR);
    EXPECT_EQ(s->needData, 0);
}

// The escape form, the plain form and a null share one column of 6-byte cells. Afterwards bad text
// is tried, first as one row of three and then as the only row.
TEST(StmtParams, DateTextRowsShareOneBinaryColumnAndBadTextIs22007)
{
    Prepared s(1);
    char dates[3][24] = {"{d '2001-02-03'}", "2004-05-06", ""};
    SQLLEN lens[3] = {SQL_NTS, SQL_NTS, SQL_NULL_DATA};
    ASSERT_EQ(StmtBindParameter(s.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, dates, 24, lens, lens),
              SQL_SUCCESS);
    // Row i is read at dates + 24 * i, so the buffer length given in the binding must match the
    // size of one row of the array.
    s.get()->exec->paramsetSize = 3;
    ASSERT_EQ(StmtExecute(s.get()), SQL_SUCCESS);
    ASSERT_EQ(seen.types.size(), 1u);
    EXPECT_EQ(seen.types[0], VT_DATE);
    EXPECT_EQ(seen.widths[0], 6u);
    DS_Date d{};
    // Copied rather than cast, as the bytes of a string need not be aligned for a DS_Date.
    memcpy(&d, seen.cells[0][1].data(), 6);
    EXPECT_EQ(d.year, 2004);
    EXPECT_EQ(d.month, 5);
    EXPECT_EQ(d.day, 6);
    EXPECT_EQ(seen.cells[0][2], "<null>");
    // Text that is no date, however long, never reaches a cell: its row
    // fails alone.
    SQLUSMALLINT status[3] = {};
    s.get()->exec->paramStatus = status;
    // The text begins with a good date, so a parser that stopped after ten characters would accept
    // it. With its terminator it takes 23 of the row's 24 bytes.
    strcpy(dates[1], "2004-05-06 and then !!");
    // Back to the state the constructor set; the plain assignment also drops any flag the first
    // execute added.
    s->state = StmtState::Executed;
    s->stmtFlags = kStmtPrepared;
    EXPECT_EQ(StmtExecute(s.get()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_22007));
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    // The null row has no text to parse and still succeeds after the failed one.
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
    // One row: the execute fails.
    s.get()->exec->paramsetSize = 1;
    // The form is right but there is no month 13. With no good row beside it the result is
    // SQL_ERROR instead of SQL_SUCCESS_WITH_INFO.
    strcpy(dates[0], "{d '2004-13-01'}");
    EXPECT_EQ(StmtExecute(s.get()), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_22007));
    EXPECT_EQ(status[0], SQL_PARAM_ERROR);
}

// Wide text must give the same binary cells as narrow text, with and without the escape braces.
TEST(StmtParams, WideTimeAndTimestampTextBecomeBinaryCells)
{
    Prepared s(2);
    const char16_t* t = u"12:34:56";
    const char16_t* ts = u"{ts '2001-02-03 04:05:06.5'}";
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(StmtBindParameter(s.get(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_TYPE_TIME, 8, 0, (void*)t, 0, &nts, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(StmtBindParameter(s.get(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, 23, 3, (void*)ts, 0, &nts,
                                &nts),
              SQL_SUCCESS);
    ASSERT_EQ(StmtExecute(s.get()), SQL_SUCCESS);
    ASSERT_EQ(seen.types.size(), 2u);
    EXPECT_EQ(seen.types[0], VT_TIME);
    EXPECT_EQ(seen.widths[0], 6u);
    DS_Time tm{};
    memcpy(&tm, seen.cells[0][0].data(), 6);
    EXPECT_EQ(tm.hour, 12);
    EXPECT_EQ(tm.minute, 34);
    EXPECT_EQ(tm.second, 56);
    EXPECT_EQ(seen.types[1], VT_TIMESTAMP);
    DS_Timestamp stamp{};
    memcpy(&stamp, seen.cells[1][0].data(), 16);
    EXPECT_EQ(stamp.year, 2001);
    EXPECT_EQ(stamp.second, 6);
    // The fraction counts billionths of a second, so ".5" is 500000000 and not 5.
    EXPECT_EQ(stamp.fraction, 500000000u);
}

// When the statement collects the pieces itself, a refused length ends the dialogue: needData
// falls to 0 and nothing is run. Through an agent that asks for values itself, the same length
// leaves the dialogue open.
TEST(StmtParams, MeaninglessPieceLengthsAreRefused)
{
    Prepared s(1);
    SQLLEN dae = SQL_DATA_AT_EXEC;
    SQLULEN processed = 0;
    s.get()->exec->rowsProcessed = &processed;
    ASSERT_EQ(
        StmtBindParameter(s.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, (void*)0x11, 0, &dae, &dae),
        SQL_SUCCESS);
    ASSERT_EQ(StmtExecute(s.get()), SQL_NEED_DATA);
    void* token = nullptr;
    ASSERT_EQ(StmtParamData(s.get(), &token), SQL_NEED_DATA);
    // During the dialogue this is the row whose value is being asked for, set before anything has
    // run.
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(StmtPutData(s.get(), (void*)"ab", -7), SQL_ERROR);
    EXPECT_EQ(s->error, static_cast<uint32_t>(ERR_S1009));
    EXPECT_EQ(s->needData, 0);
    EXPECT_EQ(seen.calls, 0);
}

TEST(StmtParams, AnExecuteWithAWarningCompletes)
{
    Prepared s(0);
    seen.rc = 74;  // IM902: ran, with a warning
    EXPECT_EQ(StmtExecute(s.get()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s->state, StmtState::Executed);
    // The warning must not be taken for a failure: the cursor is marked open as well.
    EXPECT_NE(s->stmtFlags & kStmtCursorOpen, 0);
}

// Slot 54: descriptions with the parameters' names, for an agent that takes
// them (capability 0x800), sent once per binding like those of slot 43.
struct SentEx {
    int calls = 0;
    uint16_t count = 0;
    // Copied entries keep only the pointers to their names, so the text is saved apart in names.
    std::vector<ParamDescEntry> descs;
    std::vector<std::string> names;  // "<none>" for no name
    bool params = false;
};
// Prepared does not clear this one; the test does so on each turn.
SentEx sentEx;

// Takes over the Dataset as ExecDirect does. The text must be null because the statement is
// already prepared. With n = 0 the lists end up empty.
int ExecDirectEx(uint32_t, const char* text, Dataset* ds, uint16_t n, const ParamDescEntry* descs)
{
    ++sentEx.calls;
    EXPECT_EQ(text, nullptr);
    sentEx.params = ds != nullptr;
    sentEx.count = n;
    sentEx.descs.assign(descs, descs + n);
    sentEx.names.clear();
    for (uint16_t i = 0; i < n; ++i)
        sentEx.names.push_back(descs[i].name != nullptr ? descs[i].name : "<none>");
    DS_Delete(ds);
    return 0;
}

// The table is changed in place: wide SQL types become their narrow kin and wide C types
// SQL_C_CHAR, while the integer row, the sizes and the directions stay.
TEST(StmtParams, NarrowParamTypesAndNamedDescriptions)
{
    ParamTypeEntry t[] = {{SQL_WLONGVARCHAR, SQL_C_WCHAR, 9, 0, 1},
                          {SQL_WVARCHAR, SQL_C_CHAR, 8, 0, 1},
                          {SQL_WCHAR, SQL_C_WCHAR, 7, 0, 4},
                          {SQL_INTEGER, SQL_C_LONG, 10, 0, 2}};
    NarrowParamTypes(t, 4);
    const int sql[] = {SQL_LONGVARCHAR, SQL_VARCHAR, SQL_CHAR, SQL_INTEGER};
    const int c[] = {SQL_C_CHAR, SQL_C_CHAR, SQL_C_CHAR, SQL_C_LONG};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t[i].sqlType, sql[i]) << i;
        EXPECT_EQ(t[i].cType, c[i]) << i;
    }
    EXPECT_EQ(t[2].direction, 4);
    EXPECT_EQ(t[0].columnSize, 9u);
}

// Runs the same bindings with wide and with narrow text. Names and types must arrive with the
// first execute, and no descriptions with the second.
TEST(StmtParams, SlotFiftyFourCarriesNamesOncePerBinding)
{
    for (bool narrowText : {false, true}) {
        SCOPED_TRACE(narrowText ? "narrow text" : "wide text");
        Prepared s(2);
        sentEx = SentEx{};
        fake::Binding()->ops->ExecDirectEx = &ExecDirectEx;
        s.dbc.cn_hasExecuteDesc = 1;
        s.dbc.cn_narrowText = narrowText ? 1 : 0;
        // Added with |= so that kStmtPrepared stays set.
        s->stmtFlags |= kStmtNeedBind;  // the agent wants the descriptions
        DescRecord ipdRec{};
        ipdRec.kind = DESC_IPD;
        ipdRec.alloc = DESC_IMPLICIT;
        ipdRec.stmt = s.get();
        s->ipd = &ipdRec;
        ASSERT_EQ(DescGrowRecs(&ipdRec, 2), 0);
        SQLINTEGER a = 7;
        char16_t w[] = u"xy";
        // Lengths are in bytes: "xy" is two 16-bit units, so 4, while the buffer of 6 includes the
        // terminator.
        SQLLEN aLen = 4, wLen = 4;
        ASSERT_EQ(StmtBindParameter(s.get(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &aLen, &aLen),
                  SQL_SUCCESS);
        ASSERT_EQ(StmtBindParameter(s.get(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, w, 6, &wLen, &wLen),
                  SQL_SUCCESS);
        // The first parameter is named in the IPD, the second is not.
        DescRecord* ipd = s->ipd;
        ASSERT_NE(ipd, nullptr);
        ASSERT_GE(DescCountRecs(ipd), 2u);
        DescGetRec(ipd, 1)->name = "amount";
        DescGetRec(ipd, 1)->unnamed = SQL_NAMED;
        // The flag decides, not the text: a record marked SQL_UNNAMED is sent without a name even
        // though it has one.
        DescGetRec(ipd, 2)->name = "ignored";
        DescGetRec(ipd, 2)->unnamed = SQL_UNNAMED;

        ASSERT_EQ(StmtExecute(s.get()), SQL_SUCCESS);
        EXPECT_EQ(seen.calls, 0) << "slot 43 is not used";
        ASSERT_EQ(sentEx.calls, 1);
        EXPECT_TRUE(sentEx.params);
        ASSERT_EQ(sentEx.count, 2);
        EXPECT_EQ(sentEx.names, (std::vector<std::string>{"amount", "<none>"}));
        EXPECT_EQ(sentEx.descs[0].sqlType, SQL_INTEGER);
        EXPECT_EQ(sentEx.descs[1].sqlType, narrowText ? SQL_VARCHAR : SQL_WVARCHAR);
        EXPECT_EQ(sentEx.descs[1].cType, narrowText ? SQL_C_CHAR : SQL_C_WCHAR);
        EXPECT_EQ(sentEx.descs[1].columnSize, 10u);
        // The binding's own record is not narrowed.
        EXPECT_EQ(s->exec->paramDescs[1].sqlType, SQL_WVARCHAR);

        // Run again with the same bindings: values only.
        ASSERT_EQ(StmtExecute(s.get()), SQL_SUCCESS);
        ASSERT_EQ(sentEx.calls, 2);
        EXPECT_EQ(sentEx.count, 0);
        // The constructor of Prepared does not set this slot, so it is cleared by hand, or a later
        // test could still reach this function.
        fake::Binding()->ops->ExecDirectEx = nullptr;
        // ipdRec is declared after s and so is gone first; the statement must let go of it before
        // its records are released.
        s->ipd = nullptr;
        DescDataRelease(&ipdRec);
    }
}

}  // namespace

}  // namespace params_unit_test
