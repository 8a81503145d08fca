// Diagnostics: the SQLSTATE table, message lists, SQLError, SQLGetDiagRec,
// SQLGetDiagField, the ODBC 3 state mapping and the failover notice.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "driver/driver.h"
#include "util/util.h"

// Turns the errors left on a handle into the records an application reads. Errors arrive in two
// ways: as texts appended to a handle's message list, or as an error row stored in its error
// field, which indexes this table directly; row 0 means no error, and reserved rows have an empty
// state. ErrorCommon, DiagRecCommon and DiagFieldCommon go through ReadDiag, which prefers a text
// to the error row, fills a DiagRecord and maps its state for ODBC 3 handles; TextOut then copies
// strings into the caller's buffer. SQLError consumes what it reads, while the other two select a
// record through diagRec first and leave it in place.
const SqlStateRow SqlStateTable[kSqlStateRows] = {
    {"", ""},  // 0
#define KV_SQLSTATE_ROW(name, row, state, message) {state, message},
#define KV_SQLSTATE_RESERVED(row) {"", ""},
#include "driver/sqlstate_rows.def"
#undef KV_SQLSTATE_ROW
#undef KV_SQLSTATE_RESERVED
};

namespace {

// Each row of sqlstate_rows.def sits at the position its number says.
constexpr uint32_t kRowNumbers[] = {
    0,
#define KV_SQLSTATE_ROW(name, row, state, message) row,
#define KV_SQLSTATE_RESERVED(row) row,
#include "driver/sqlstate_rows.def"
#undef KV_SQLSTATE_ROW
#undef KV_SQLSTATE_RESERVED
};

// Error numbers index SqlStateTable without a search, so a misplaced row would pair a code with
// another code's state and text. This stops the build instead: row numbers 0, 1, 3 fail at
// position 2, because 3 is not 2.
consteval bool RowsInOrder()
{
    for (uint32_t i = 0; i < std::size(kRowNumbers); ++i)
        if (kRowNumbers[i] != i)
            return false;
    // The loop can't notice rows missing at the end, so the total is compared as well.
    return std::size(kRowNumbers) == kSqlStateRows;
}
static_assert(RowsInOrder(), "sqlstate_rows.def: rows out of order or missing");

}  // namespace

// Needs at least five writable characters. The five are rewritten in place and a terminator after
// them stays where it is.
void MapSqlState3(char* state)
{
    if (state == nullptr)
        return;
    // These exceptions have to be tried before the prefix rules below: S1002 becomes 07009 here,
    // but the S1 rule alone would make it HY002.
    static const struct {
        const char* from;
        const char* to;
    } kPairs[] = {
        {"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"}, {"01S04", "01001"}, {"22003", "HY019"},
        {"22008", "22007"}, {"22005", "22018"}, {"24000", "07005"}, {"37000", "42000"}, {"70100", "HY018"},
    };
    for (const auto& p : kPairs) {
        if (strncmp(state, p.from, 5) == 0) {
            memcpy(state, p.to, 5);
            return;
        }
    }
    // The general S1 class keeps its last three characters: S1000 becomes HY000.
    if (state[0] == 'S' && state[1] == '1') {
        state[0] = 'H';
        state[1] = 'Y';
    } else if (state[0] == 'S' && state[1] == '0' && state[2] == '0') {
        // Three characters are replaced and the last two kept, so S0002 becomes 42S02. A state
        // that matches no rule stays unchanged.
        state[0] = '4';
        state[1] = '2';
        state[2] = 'S';
    }
}

// ---------------------------------------------------------------------------
// Message lists
// ---------------------------------------------------------------------------

void MsgPush(MsgList* list, const char* text, uint32_t native)
{
    if (list == nullptr || text == nullptr)
        return;
    // Zeroed memory gives the node a null next and placed = false, so a plain MsgPush has no row
    // or column until someone sets them.
    auto* node = static_cast<ErrMsg*>(calloc(1, sizeof(ErrMsg)));
    if (node == nullptr)
        return;
    node->text = strdup(text);
    // On failure the list is left exactly as it was. MsgPushAt depends on this to tell that
    // nothing was added.
    if (node->text == nullptr) {
        free(node);
        return;
    }
    node->native = native;
    // head and tail are either both null or both set, so a null tail means the list is empty and
    // the node becomes its head as well.
    if (list->tail != nullptr)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
}

// MsgPush reports no failure, so success is read from the tail having moved.
void MsgPushAt(MsgList* list, const char* text, uint32_t native, int64_t row, int32_t column)
{
    const ErrMsg* before = list != nullptr ? list->tail : nullptr;
    MsgPush(list, text, native);
    // Without the comparison with the earlier tail, a dropped text would stamp this row and column
    // on the previous message.
    if (list == nullptr || list->tail == nullptr || list->tail == before)
        return;
    list->tail->placed = true;
    list->tail->row = row;
    list->tail->column = column;
}

// Unlike GetNthMsg, n = 0 is refused here rather than read as the first node. On false, row and
// column are not written; on true, both pointers must be valid.
bool GetNthMsgPlace(const MsgList* list, unsigned n, int64_t* row, int32_t* column)
{
    if (list == nullptr || n == 0)
        return false;
    const ErrMsg* node = list->head;
    for (unsigned i = 1; node != nullptr && i < n; ++i)
        node = node->next;
    if (node == nullptr || !node->placed)
        return false;
    *row = node->row;
    *column = node->column;
    return true;
}

// The text is handed over without copying and only the node is freed. native is left untouched
// when the list is empty.
char* MsgPop(MsgList* list, uint32_t* native)
{
    if (list == nullptr || list->head == nullptr)
        return nullptr;
    ErrMsg* node = list->head;
    list->head = node->next;
    // The tail would otherwise point at the node about to be freed, and the next MsgPush would
    // append to it.
    if (list->head == nullptr)
        list->tail = nullptr;
    char* text = node->text;
    if (native != nullptr)
        *native = node->native;
    free(node);
    return text;
}

void MsgFreeAll(MsgList* list)
{
    if (list == nullptr)
        return;
    for (ErrMsg* node = list->head; node != nullptr;) {
        // next is read before the node holding it is freed.
        ErrMsg* next = node->next;
        free(node->text);
        free(node);
        node = next;
    }
    // Resetting both ends leaves an empty list that MsgPush can use again.
    list->head = list->tail = nullptr;
}

// The returned text still belongs to the list: it is valid until its node is popped or the list is
// freed, and the caller must not free it.
const char* GetNthMsg(const MsgList* list, unsigned n, uint32_t* native)
{
    if (list == nullptr)
        return nullptr;
    const ErrMsg* node = list->head;
    for (unsigned i = 1; node != nullptr && i < n; ++i)
        node = node->next;
    if (node == nullptr)
        return nullptr;
    if (native != nullptr)
        *native = node->native;
    return node->text;
}

// mark must be null or a node still linked in this list, because the walk starts from its next
// pointer. A row that added no message and has error 0 leaves no trace.
void RecordRowFailure(HandleHead* rec, const ErrMsg* mark, uint32_t error, int64_t row)
{
    if (rec == nullptr)
        return;
    MsgList* list = &rec->messages;
    const ErrMsg* last = list->tail;
    // An unmoved tail means the row pushed no text of its own, so the error row is turned into
    // one. If the row did push messages, error is ignored.
    if (last == mark && error != 0) {
        // The text ReadDiag shows for the row: the driver's prefix, the
        // table's message and its state.
        if (error >= static_cast<uint32_t>(kSqlStateRows) || SqlStateTable[error].state[0] == '\0')
            error = ERR_S1000;
        // ReadDiag puts kMsgPrefix in front and cuts the text at the tag, so this yields the same
        // message and state as an error row read through kDriverMsgPrefix.
        std::string text = "[Driver]";
        text += SqlStateTable[error].message;
        text += "[SQLSTATE:";
        text += SqlStateTable[error].state;
        text += ']';
        MsgPush(list, text.c_str(), 0);
    }
    // Covers the messages after mark, including one just built above; a null mark means from the
    // head. Any place a message already had is overwritten, its column with the unknown value.
    for (ErrMsg* node = mark != nullptr ? mark->next : list->head; node != nullptr; node = node->next) {
        node->placed = true;
        node->row = row;
        node->column = SQL_COLUMN_NUMBER_UNKNOWN;
    }
}

unsigned MsgCount(const MsgList* list)
{
    unsigned n = 0;
    for (const ErrMsg* node = list != nullptr ? list->head : nullptr; node != nullptr; node = node->next)
        ++n;
    return n;
}

// List order decides between nodes; within a single text, "completed" is tested before "aborted".
int FindFailoverMsg(const MsgList* list)
{
    for (const ErrMsg* node = list != nullptr ? list->head : nullptr; node != nullptr; node = node->next) {
        if (strstr(node->text, "Failover completed.") != nullptr)
            return ERR_IM500;
        if (strstr(node->text, "Failover aborted.") != nullptr)
            return ERR_IM501;
    }
    return 0;
}

// The error row counts only when there are no texts, matching ReadDiag's preference: three texts
// plus an error row give 3, not 4. The record must not be null.
unsigned DiagRecCount(HandleHead* record)
{
    unsigned n = MsgCount(&record->messages);
    if (n == 0 && record->error != 0)
        n = 1;
    return n;
}

// ---------------------------------------------------------------------------
// Text copy-out
// ---------------------------------------------------------------------------

int TextOut(const char* text, long n, void* buf, long bufLen, TextUnit unit, int width, long* fullLen)
{
    // Refused before fullLen is written, so the caller's length keeps its earlier value.
    if (bufLen < 0)
        return -1;
    // A null text counts as empty, and so does a negative n other than SQL_NTS.
    size_t bytes = 0;
    if (text != nullptr)
        bytes = n == SQL_NTS ? strlen(text) : n > 0 ? static_cast<size_t>(n) : 0;
    if (width == 'W') {
        size_t units = bytes > 0 ? utf8_utf16_length(text, bytes) : 0;
        // The full length is stored before the buffer is looked at, so a caller can pass a null
        // buffer to learn the size needed.
        if (fullLen != nullptr)
            *fullLen = static_cast<long>(unit == TU_BYTES ? units * sizeof(SQLWCHAR) : units);
        if (buf == nullptr)
            return 0;
        // room counts UTF-16 units, terminator included; an odd last byte of a byte-counted buffer
        // is ignored. With 2-byte units, "abc" in a 6-byte buffer has room 3: two letters and the
        // terminator are written, the full length is 6 and the result is 1.
        size_t room = unit == TU_BYTES ? static_cast<size_t>(bufLen) / sizeof(SQLWCHAR) : static_cast<size_t>(bufLen);
        // Also keeps room - 1 below from wrapping round to a huge unsigned number.
        if (room == 0)
            return 1;  // not even the terminator fits: nothing written
        auto* out = static_cast<char16_t*>(buf);
        size_t consumed = 0;
        size_t written = bytes > 0 ? utf8_to_utf16(text, bytes, out, room - 1, &consumed) : 0;
        out[written] = 0;
        // Truncation is judged by source bytes consumed, since the count of UTF-16 units written
        // can differ from the count of UTF-8 bytes read.
        return consumed == bytes ? 0 : 1;
    }
    if (fullLen != nullptr)
        *fullLen = static_cast<long>(bytes);
    if (buf == nullptr)
        return 0;
    if (bufLen == 0)
        return 1;
    auto* out = static_cast<char*>(buf);
    // One byte is kept back for the terminator. A character that would be split is left out whole:
    // a text of "ab" plus a two-byte character in a 4-byte buffer comes out as "ab" with result 1.
    size_t cut = utf8_cut(text, bytes, static_cast<size_t>(bufLen) - 1);
    if (cut > 0)
        memmove(out, text, cut);  // NOLINT(clang-analyzer-core.NonNullParamChecker): cut is 0 when there is no text
    out[cut] = '\0';
    return cut == bytes ? 0 : 1;
}

namespace {

// Output lengths are 16-bit: a 40000-byte message reports 32767 instead of wrapping to a negative
// number.
inline SQLSMALLINT ClampSmall(long v) { return static_cast<SQLSMALLINT>(v > SHRT_MAX ? SHRT_MAX : v); }

// One diagnostic record as read from a handle.
struct DiagRecord {
    char state[6] = "00000";
    uint32_t native = 0;
    std::string message;  // with its prefix
};

// kConsume serves SQLError, where repeated calls walk through the records by removing them; kRead
// serves the calls that name a record number.
enum { kConsume = 1, kRead = 2 };

// Reads the handle's current record (kRead) or takes its first one
// (kConsume). Returns 0 with *out filled, or SQL_NO_DATA.
int ReadDiag(HandleHead* h, int mode, DiagRecord* out)
{
    const bool isDesc = h->tag == kTagDesc;
    std::string text;
    bool haveText = false;
    uint32_t native = 0;
    // In read mode diagRec must already hold the wanted number; DiagRecCommon and DiagFieldCommon
    // set it just before calling.
    if (mode == kRead || isDesc) {
        if (const char* t = GetNthMsg(&h->messages, h->diagRec, &native)) {
            text = t;
            haveText = true;
        }
    } else if (char* t = MsgPop(&h->messages, &native)) {
        text = t;
        free(t);
        haveText = true;
    }
    // A text hides the error row, so code stays 0 while there is a text to return.
    uint32_t code = haveText ? 0 : h->error;
    // Cleared even when a text was returned. Otherwise the error row would surface as one more
    // record once the last text had been popped.
    if (mode == kConsume && !isDesc)
        h->error = 0;

    if (haveText) {
        // Leading blanks are dropped; a text of nothing but blanks gives an empty body.
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos)
            start = text.size();
        const char* body = text.c_str() + start;
        const char* tag = stristr(body, "[SQLSTATE:");
        // The message ends where the tag begins, and whatever follows the tag is dropped. For "no
        // table[SQLSTATE:S0002]" the message is the prefix plus "no table" and the state S0002,
        // which an ODBC 3 handle sees as 42S02.
        size_t msgLen = tag != nullptr ? static_cast<size_t>(tag - body) : strlen(body);
        if (tag != nullptr) {
            const char* s = tag + strlen("[SQLSTATE:");
            size_t i = 0;
            // Stops at five characters, the closing bracket or the end of the text, so a short tag
            // can't run on into what follows and a long one can't overflow state.
            for (; i < 5 && s[i] != '\0' && s[i] != ']'; ++i)
                out->state[i] = s[i];
            out->state[i] = '\0';
        } else {
            // A text without a tag gets the general error state, which reads as HY000 on an ODBC 3
            // handle.
            memcpy(out->state, "S1000", 6);
        }
        out->message = kMsgPrefix;
        out->message.append(body, msgLen);
        out->native = native;
        Trace("Returning %s", out->message.c_str() + strlen(kMsgPrefix));
    } else if (code != 0) {
        out->native = 0;
        out->message = kDriverMsgPrefix;
        // Reserved rows have an empty state and are reported like numbers beyond the table, with
        // the code in the message.
        if (code < static_cast<uint32_t>(kSqlStateRows) && SqlStateTable[code].state[0] != '\0') {
            memcpy(out->state, SqlStateTable[code].state, 6);
            out->message += SqlStateTable[code].message;
        } else {
            memcpy(out->state, "S1000", 6);
            char buf[96];
            snprintf(buf, sizeof buf, "Undefined errorcode (%d).\nPlease install a newer client.",
                     static_cast<int>(code));
            out->message += buf;
        }
        Trace("returning %s", out->message.c_str());
    } else {
        Trace("returning NO_DATA_FOUND");
        return SQL_NO_DATA;
    }
    // ODBC 3 keeps 24000 for a cursor that is open where none may be
    // (ERR_24000_OPEN); the older 24000 rows read as 07005 there.
    if (RecordOdbcVersion(h) == SQL_OV_ODBC3 && code != static_cast<uint32_t>(ERR_24000_OPEN))
        MapSqlState3(out->state);
    return 0;
}

// The state is written whole (5 characters and the terminator).
void WriteState(SQLPOINTER buf, const char* state, int width)
{
    // A null state buffer is skipped; a non-null one must hold six characters of the given width,
    // as no length is passed for it.
    if (buf == nullptr)
        return;
    if (width == 'W') {
        auto* out = static_cast<SQLWCHAR*>(buf);
        for (int i = 0; i < 6; ++i)
            out[i] = static_cast<unsigned char>(state[i]);
    } else {
        memcpy(buf, state, 6);
    }
}

// Writes a record as SQLError and SQLGetDiagRec return it; the message buffer
// counts characters and the length is the whole message's.
SQLRETURN WriteRecord(const DiagRecord& d, SQLPOINTER state, SQLINTEGER* native, SQLPOINTER msg, int max,
                      SQLSMALLINT* len, int width)
{
    WriteState(state, d.state, width);
    if (native != nullptr)
        *native = static_cast<SQLINTEGER>(d.native);
    long full = 0;
    // The -1 for a negative max would be taken for success below, so both callers refuse a
    // negative max before they get here.
    int cut = TextOut(d.message.c_str(), static_cast<long>(d.message.size()), msg, max, TU_CHARS, width, &full);
    if (len != nullptr)
        *len = ClampSmall(full);
    if (cut == 1)
        Trace("returning SUCCESS_WITH_INFO");
    return cut == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Gives the outputs defined values when there is no record: state 00000, native code 0 and an
// empty message.
SQLRETURN WriteNoData(SQLPOINTER state, SQLINTEGER* native, SQLPOINTER msg, int max, SQLSMALLINT* len, int width)
{
    WriteState(state, "00000", width);
    if (native != nullptr)
        *native = 0;
    // DiagRecCommon can come here with a negative max; TextOut then writes nothing and the answer
    // is still SQL_NO_DATA.
    TextOut("", 0, msg, max, TU_CHARS, width, nullptr);
    if (len != nullptr)
        *len = 0;
    return SQL_NO_DATA;
}

SQLRETURN ErrorCommon(HandleHead* h, SQLPOINTER state, SQLINTEGER* native, SQLPOINTER msg, int max, SQLSMALLINT* len,
                      int width)
{
    // A negative length is refused before anything is consumed.
    if (max < 0)
        return SQL_ERROR;
    DiagRecord d;
    // A text is popped before its message is copied, so a call that returns a truncated message
    // can't be repeated for the rest: the next call gets the next record.
    if (ReadDiag(h, kConsume, &d) != 0)
        return WriteNoData(state, native, msg, max, len, width);
    return WriteRecord(d, state, native, msg, max, len, width);
}

SQLRETURN DiagRecCommon(HandleHead* h, int rec, SQLPOINTER state, SQLINTEGER* native, SQLPOINTER msg, int max,
                        SQLSMALLINT* len, int width)
{
    if (rec < 1)
        return SQL_ERROR;
    // Tested before the buffer length, so a number past the last record gives SQL_NO_DATA even
    // with a negative max. That lets a caller loop over 1, 2, 3 until the records run out.
    if (static_cast<unsigned>(rec) > DiagRecCount(h))
        return WriteNoData(state, native, msg, max, len, width);
    if (max < 0)
        return SQL_ERROR;
    // diagRec has 16 bits. Without the limit, record 65537 would wrap round to record 1.
    h->diagRec = static_cast<uint16_t>(rec > 0xFFFF ? 0xFFFF : rec);
    DiagRecord d;
    if (ReadDiag(h, kRead, &d) != 0)
        return WriteNoData(state, native, msg, max, len, width);
    return WriteRecord(d, state, native, msg, max, len, width);
}

// A string field of SQLGetDiagField: the buffer length counts bytes.
SQLRETURN DiagStringOut(const char* text, SQLPOINTER value, int max, SQLSMALLINT* len, int width)
{
    long full = 0;
    int cut = TextOut(text, SQL_NTS, value, max, TU_BYTES, width, &full);
    if (cut < 0)
        return SQL_ERROR;
    if (len != nullptr)
        *len = ClampSmall(full);
    return cut == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// T fixes how many bytes are written, so callers name the type the field requires, SQLLEN or
// SQLINTEGER. memcpy allows an unaligned address.
template <class T>
SQLRETURN NumberOut(SQLPOINTER value, T v)
{
    if (value != nullptr)
        memcpy(value, &v, sizeof v);
    return SQL_SUCCESS;
}

SQLRETURN DiagFieldCommon(HandleHead* h, int rec, int field, SQLPOINTER value, int max, SQLSMALLINT* len, int width)
{
    const bool isStmt = h->tag == kTagStmt;
    unsigned count = DiagRecCount(h);
    if (rec < 0)
        return SQL_ERROR;
    // Record 0 passes even when the handle has no diagnostics, so the header fields can be read
    // after a successful call.
    if (static_cast<unsigned>(rec) > count)
        return SQL_NO_DATA;
    if (rec == 0) {
        switch (field) {
        // Succeeds without writing to value.
        case SQL_DIAG_RETURNCODE:
            return SQL_SUCCESS;
        case SQL_DIAG_NUMBER:
            return NumberOut<SQLINTEGER>(value, static_cast<SQLINTEGER>(count));
        case SQL_DIAG_ROW_COUNT:
        case SQL_DIAG_CURSOR_ROW_COUNT: {
            if (!isStmt)
                return SQL_ERROR;
            SQLLEN rows = 0;
            int rc = StmtRowCount(static_cast<StmtRecord*>(h), &rows);
            // A failing count stores its error row on the statement, so this call can itself
            // create a record: with no texts, DiagRecCount goes from 0 to 1.
            if (rc != 0)
                return SetError(h, static_cast<uint32_t>(rc));
            return NumberOut<SQLLEN>(value, rows);
        }
        case SQL_DIAG_DYNAMIC_FUNCTION:
            if (!isStmt)
                return SQL_ERROR;
            return DiagStringOut(static_cast<StmtRecord*>(h)->selectFlag ? "SELECT CURSOR" : "", value, max, len,
                                 width);
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
            if (!isStmt)
                return SQL_ERROR;
            return NumberOut<SQLINTEGER>(value, static_cast<StmtRecord*>(h)->selectFlag ? SQL_DIAG_SELECT_CURSOR : 0);
        default:
            return SQL_ERROR;
        }
    }

    // Also the number GetNthMsgPlace uses below, so that text and place come from the same node.
    h->diagRec = static_cast<uint16_t>(rec > 0xFFFF ? 0xFFFF : rec);
    DiagRecord d;
    const bool have = ReadDiag(h, kRead, &d) == 0;
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        return DiagStringOut(have ? d.state : "00000", value, max, len, width);
    case SQL_DIAG_NATIVE:
        return NumberOut<SQLINTEGER>(value, static_cast<SQLINTEGER>(have ? d.native : 0));
    case SQL_DIAG_MESSAGE_TEXT:
        if (!have)
            return SQL_NO_DATA;
        return DiagStringOut(d.message.c_str(), value, max, len, width);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
        if (!have)
            return SQL_NO_DATA;
        // The test runs on the state after ODBC 3 mapping: IM001 answers "ODBC 3.0", HY000 answers
        // "ISO 9075".
        return DiagStringOut(strncmp(d.state, "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075", value, max, len, width);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
        // Both fields give the data source name; a handle without an owning connection, such as an
        // environment, gets an empty string.
        DbcRecord* dbc = OwningDbc(h);
        const char* dsn = dbc != nullptr && dbc->settings[CS_DSN] != nullptr ? dbc->settings[CS_DSN] : "";
        return DiagStringOut(dsn, value, max, len, width);
    }
    case SQL_DIAG_ROW_NUMBER:
    case SQL_DIAG_COLUMN_NUMBER: {
        if (!isStmt)
            return SQL_ERROR;
        // A record about one value knows its row and column.
        int64_t row = SQL_ROW_NUMBER_UNKNOWN;
        int32_t column = SQL_COLUMN_NUMBER_UNKNOWN;
        // A record made from the error row alone has no list node and therefore no place, so both
        // fields answer unknown.
        if (!have || !GetNthMsgPlace(&h->messages, h->diagRec, &row, &column)) {
            row = SQL_ROW_NUMBER_UNKNOWN;
            column = SQL_COLUMN_NUMBER_UNKNOWN;
        }
        // The two fields differ in width: the row number is written as SQLLEN, the column number
        // as SQLINTEGER.
        if (field == SQL_DIAG_ROW_NUMBER)
            return NumberOut<SQLLEN>(value, static_cast<SQLLEN>(row));
        return NumberOut<SQLINTEGER>(value, static_cast<SQLINTEGER>(column));
    }
    default:
        // These field numbers succeed on a numbered record with value and len left untouched;
        // other numbers not handled above are refused.
        if ((field >= 1 && field <= 3) || field == 7 || field >= 12)
            return SQL_SUCCESS;
        return SQL_ERROR;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Implementations behind the rows
// ---------------------------------------------------------------------------

// Rec names a type in the parameter lists: it cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define DIAG_IMPLS(Suffix, Rec)                                                                                        \
    SQLRETURN DoError##Suffix(Rec* r, SQLPOINTER st, SQLINTEGER* nat, SQLPOINTER msg, int max, SQLSMALLINT* len,       \
                              int w)                                                                                   \
    {                                                                                                                  \
        return ErrorCommon(r, st, nat, msg, max, len, w);                                                              \
    }
// SQLError gets no descriptor version, unlike the two functions generated below. Passing the
// record as HandleHead* lets one implementation serve the different handle kinds.
DIAG_IMPLS(Env, EnvRecord)
DIAG_IMPLS(Dbc, DbcRecord)
DIAG_IMPLS(Stmt, StmtRecord)
#undef DIAG_IMPLS
// NOLINTEND(bugprone-macro-parentheses)

// Rec names a type in the parameter lists: it cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define DIAG_IMPLS(Suffix, Rec)                                                                                        \
    SQLRETURN DoGetDiagRec##Suffix(Rec* r, int rec, SQLPOINTER st, SQLINTEGER* nat, SQLPOINTER msg, int max,           \
                                   SQLSMALLINT* len, int w)                                                            \
    {                                                                                                                  \
        return DiagRecCommon(r, rec, st, nat, msg, max, len, w);                                                       \
    }                                                                                                                  \
    SQLRETURN DoGetDiagField##Suffix(Rec* r, int rec, int field, SQLPOINTER value, int max, SQLSMALLINT* len, int w)   \
    {                                                                                                                  \
        return DiagFieldCommon(r, rec, field, value, max, len, w);                                                     \
    }
DIAG_IMPLS(Env, EnvRecord)
DIAG_IMPLS(Dbc, DbcRecord)
DIAG_IMPLS(Stmt, StmtRecord)
DIAG_IMPLS(Desc, DescRecord)
#undef DIAG_IMPLS
// NOLINTEND(bugprone-macro-parentheses)

// ---------------------------------------------------------------------------
// Failover notice
// ---------------------------------------------------------------------------

SQLRETURN NotifyFailover(DbcRecord* dbc, uint32_t kind, SQLRETURN rc)
{
    // For a statement or descriptor the record is taken from the busy slot, so this has to run
    // before the dispatcher calls ReleaseBusy. With no record or no callback, rc passes through
    // unchanged.
    HandleHead* rec = kind == HK_Dbc ? static_cast<HandleHead*>(dbc) : dbc->busy.load();
    if (rec == nullptr || dbc->failoverNotify == nullptr)
        return rc;
    int notice = 0;
    // The error row is looked at before the texts, and the source matters: a completed failover
    // recorded as an error row turns the result into SQL_SUCCESS_WITH_INFO.
    if (rec->error == ERR_IM500) {
        notice = 16;
        rc = SQL_SUCCESS_WITH_INFO;
    } else if (rec->error == ERR_IM501) {
        notice = 17;
        rc = SQL_ERROR;
    } else {
        // A completed failover known only from a message text still notifies with 16, but the call
        // is reported as failed. With no match, rc stays as it came.
        switch (FindFailoverMsg(&rec->messages)) {
        case ERR_IM500:
            notice = 16;
            rc = SQL_ERROR;
            break;
        case ERR_IM501:
            notice = 17;
            rc = SQL_ERROR;
            break;
        default:
            break;
        }
    }
    // The callback runs on the calling thread while the connection is still marked busy.
    // Diagnostic calls it makes on that connection are answered, but other calls there are
    // refused, since waiting for its own call would never end.
    if (notice != 0)
        dbc->failoverNotify(notice, dbc->failoverContext, 0);
    return rc;
}
