// SQLGetInfo and SQLGetFunctions.
//
// A few information types are answered here from fixed values, the
// connection record and the agent's type-conversion table; every other
// supported type is asked of the agent as a connection property and cached
// per connection, so each costs at most one agent call per connection.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"

namespace {

// 16-bit answers.
const uint16_t kShortTypes[] = {0,  1,  12, 15, 22, 23, 24, 28, 30,  31,  32,  33,  34,  35,  46,   74,
                                75, 84, 85, 88, 93, 97, 98, 99, 100, 101, 106, 107, 114, 116, 10005};
// 32-bit answers (SQL_MAX_ASYNC_CONCURRENT_STATEMENTS is an SQLUINTEGER).
const uint16_t kIntTypes[] = {3,   4,   5,   8,   26,  43,  44,  48,  49,  50,  51,    52,    72,    76,   78,
                              79,  80,  81,  82,  83,  86,  91,  92,  95,  96,  102,   104,   105,   108,  109,
                              110, 112, 115, 117, 118, 119, 120, 121, 123, 124, 127,   128,   129,   130,  131,
                              132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142,   143,   144,   145,  146,
                              147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157,   158,   159,   160,  161,
                              162, 163, 164, 165, 166, 167, 168, 169, 170, 172, 10001, 10021, 10022, 65003};
// Text answers. SQL_DATABASE_NAME (16) is asked every time.
const uint16_t kTextTypes[] = {6,  7,  10, 11, 13, 14, 17, 18, 19, 20, 21,  25,  27,  29,    36,    37,    38,   39,
                               40, 41, 42, 45, 47, 73, 87, 89, 90, 94, 103, 111, 113, 10000, 10002, 10003, 10004};
static_assert(sizeof kIntTypes / sizeof kIntTypes[0] <= kInfoU32Slots);
static_assert(sizeof kShortTypes / sizeof kShortTypes[0] <= kInfoU16Slots);
static_assert(sizeof kTextTypes / sizeof kTextTypes[0] <= kInfoTextSlots);

template <size_t N>
int SlotOf(const uint16_t (&list)[N], unsigned type)
{
    const uint16_t* end = list + N;
    const uint16_t* p = std::find(list, end, static_cast<uint16_t>(type));
    return p == end ? -1 : static_cast<int>(p - list);
}

// Handle-sized answers (SQLULEN): the driver's own handles and library.
bool PointerSized(unsigned type)
{
    return type == SQL_DRIVER_HDBC || type == SQL_DRIVER_HENV || type == SQL_DRIVER_HSTMT || type == SQL_DRIVER_HLIB ||
           type == SQL_DRIVER_HDESC;
}

SQLRETURN PutShort(SQLPOINTER value, SQLSMALLINT* outLen, uint16_t v)
{
    if (value != nullptr)
        memcpy(value, &v, sizeof v);
    if (outLen != nullptr)
        *outLen = sizeof v;
    return SQL_SUCCESS;
}

SQLRETURN PutInt(SQLPOINTER value, SQLSMALLINT* outLen, uint32_t v)
{
    if (value != nullptr)
        memcpy(value, &v, sizeof v);
    if (outLen != nullptr)
        *outLen = sizeof v;
    return SQL_SUCCESS;
}

SQLRETURN PutULen(SQLPOINTER value, SQLSMALLINT* outLen, SQLULEN v)
{
    if (value != nullptr)
        memcpy(value, &v, sizeof v);
    if (outLen != nullptr)
        *outLen = sizeof v;
    return SQL_SUCCESS;
}

// Texts: bytes in the application's buffer, UTF-16 for the wide entry; the
// returned length is the full length in bytes.
SQLRETURN PutString(DbcRecord* dbc, const char* text, SQLPOINTER value, int bufLen, SQLSMALLINT* outLen, int width)
{
    if (bufLen < 0 && value != nullptr)
        return SetError(dbc, ERR_S1090);
    long full = 0;
    int cut = TextOut(text, SQL_NTS, value, bufLen < 0 ? 0 : bufLen, TU_BYTES, width, &full);
    if (outLen != nullptr)
        *outLen = static_cast<SQLSMALLINT>(full > SHRT_MAX ? SHRT_MAX : full);
    if (cut == 1 && value != nullptr) {
        dbc->error = ERR_01004;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

// The default C type of an SQL type, as far as the conversion table needs
// it: the date and time types by the application's ODBC version.
int DefaultCType(int sqlType, uint32_t odbcVersion)
{
    const bool v3 = odbcVersion >= SQL_OV_ODBC3;
    switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return v3 ? SQL_C_TYPE_DATE : SQL_C_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return v3 ? SQL_C_TYPE_TIME : SQL_C_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return v3 ? SQL_C_TYPE_TIMESTAMP : SQL_C_TIMESTAMP;
    default:
        return sqlType;
    }
}

bool InfoConvertSupported(const DbcRecord* dbc, int sqlType, uint32_t mask)
{
    if (dbc->convType != 1 || dbc->convTable == nullptr)
        return false;
    const int cType = DefaultCType(sqlType, dbc->env != nullptr ? dbc->env->odbcVersion : 2);
    const auto* rows = static_cast<const TypeConvertRow*>(dbc->convTable);
    for (uint32_t i = 0; i < dbc->convRows; ++i)
        if (rows[i].sqlType == cType)
            return (rows[i].mask & mask) != 0;
    return false;
}

constexpr uint32_t kWideCvt = SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR;

bool IsConvertType(unsigned type)
{
    return (type >= SQL_CONVERT_BIGINT && type <= SQL_CONVERT_VARCHAR) || type == SQL_CONVERT_LONGVARBINARY ||
           type == SQL_CONVERT_WCHAR || type == SQL_CONVERT_WLONGVARCHAR || type == SQL_CONVERT_WVARCHAR;
}

uint32_t ConvertAnswer(const DbcRecord* dbc, unsigned type, int width)
{
    const uint32_t wide = width == 'W' ? kWideCvt : 0;
    switch (type) {
    case SQL_CONVERT_BINARY:
    case SQL_CONVERT_VARBINARY:
    case SQL_CONVERT_LONGVARBINARY:
        return InfoConvertSupported(dbc, SQL_BINARY, ~0u) ? 0x40F01u | wide : 0;
    case SQL_CONVERT_DATE:
        return InfoConvertSupported(dbc, SQL_DATE, ~0u) ? 0x28301u | wide : 0;
    case SQL_CONVERT_TIME:
        return InfoConvertSupported(dbc, SQL_TIME, ~0u) ? 0x30301u | wide : 0;
    case SQL_CONVERT_TIMESTAMP:
        return InfoConvertSupported(dbc, SQL_TIMESTAMP, ~0u) ? 0x38301u | wide : 0;
    default:
        return 0x73FFu | wide;
    }
}

int AskAgent(DbcRecord* dbc, uint32_t code, void* buffer, uint16_t size)
{
    uint16_t len = 0;
    return OpCall(&dbc->agent, &OpTable::GetProperty, dbc->agentConn, code, buffer, size, &len);
}

constexpr uint16_t kInfoTextBuffer = 4096;

}  // namespace

namespace {

// The info types the driver answers with a fixed 32-bit value: what the
// cursor library serves for each kind of cursor.
// - Forward-only cursors move NEXT; SQLSetPos positions on a row of the
//   current rowset (the row SQLGetData reads) and does nothing else there.
// - Static and keyset-driven cursors scroll in every direction, with
//   bookmarks that are row numbers (keyset positions), and over one table
//   with key columns, under lock or values concurrency, change rows by key:
//   SQLSetPos UPDATE, DELETE and ADD, the bulk add and the update and delete
//   by bookmark. Their own updates show at the next fetch; rows they delete
//   stay as holes, rows they add are not among theirs.
// - Dynamic cursors scroll in every direction but by bookmark (their rows
//   have no lasting numbers, so no bulk operations either) and show every
//   change at the next fetch, their own and others'.
// SQL_ATTR_MAX_ROWS bounds the queries of every kind but dynamic and mixed,
// and every catalog result (a scrollable one is a static copy); the exact
// row count of a result is known on static and keyset-driven cursors only.
// Every kind grants read-only, lock and values concurrency (row versions are
// served as values, with 01S02); no lock but SQL_LOCK_NO_CHANGE, no
// positioned UPDATE or DELETE statement (WHERE CURRENT OF), so nothing
// simulated either.
struct FixedInfo {
    unsigned type;
    uint32_t value;
};
constexpr uint32_t kConcurrencies =
    SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY;
constexpr uint32_t kByKeyAttributes1 =
    SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK | SQL_CA1_LOCK_NO_CHANGE |
    SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH | SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE | SQL_CA1_BULK_ADD |
    SQL_CA1_BULK_UPDATE_BY_BOOKMARK | SQL_CA1_BULK_FETCH_BY_BOOKMARK | SQL_CA1_BULK_DELETE_BY_BOOKMARK;
constexpr uint32_t kByKeyAttributes2 = kConcurrencies | SQL_CA2_SENSITIVITY_UPDATES | SQL_CA2_MAX_ROWS_SELECT |
                                       SQL_CA2_MAX_ROWS_CATALOG | SQL_CA2_CRC_EXACT;
constexpr FixedInfo kCursorInfo[] = {
    {SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                              SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE | SQL_FD_FETCH_BOOKMARK},
    // SQLSetPos(SQL_POSITION, SQL_LOCK_NO_CHANGE) within the rowset.
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, kConcurrencies | SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_MAX_ROWS_CATALOG},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, kByKeyAttributes1},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, kByKeyAttributes2},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, kByKeyAttributes1},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, kByKeyAttributes2},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_LOCK_NO_CHANGE |
                                         SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH | SQL_CA1_POS_UPDATE |
                                         SQL_CA1_POS_DELETE},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, kConcurrencies | SQL_CA2_SENSITIVITY_ADDITIONS | SQL_CA2_SENSITIVITY_DELETIONS |
                                         SQL_CA2_SENSITIVITY_UPDATES | SQL_CA2_MAX_ROWS_CATALOG},
    {SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES},
    {SQL_BOOKMARK_PERSISTENCE, SQL_BP_SCROLL},
    // Static and keyset-driven cursors alike.
    {SQL_STATIC_SENSITIVITY, SQL_SS_UPDATES},
    {SQL_POS_OPERATIONS, SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD},
    {SQL_LOCK_TYPES, SQL_LCK_NO_CHANGE},
};

const FixedInfo* FindFixedInfo(unsigned type)
{
    for (const FixedInfo& f : kCursorInfo)
        if (f.type == type)
            return &f;
    return nullptr;
}

// Dynamic and mixed cursors only where the connection allows them
// (DynCursSensitivity DISABLED does not: a keyset size then leaves the
// cursor keyset-driven over its whole result).
uint32_t ScrollOptions(DbcRecord* dbc)
{
    uint32_t agent = SQL_SO_DYNAMIC | SQL_SO_MIXED;
    if (dbc->state == 2 && AskAgent(dbc, OA_InfoU32(SQL_SCROLL_OPTIONS), &agent, 4) != 0)
        agent = SQL_SO_DYNAMIC | SQL_SO_MIXED;
    return SQL_SO_FORWARD_ONLY | SQL_SO_STATIC | SQL_SO_KEYSET_DRIVEN | (agent & (SQL_SO_DYNAMIC | SQL_SO_MIXED));
}

// A 16-bit answer of the agent, cached per connection.
SQLRETURN AgentShort(DbcRecord* dbc, unsigned type, int slot, SQLPOINTER value, SQLSMALLINT* outLen)
{
    uint16_t& cached = dbc->cs.infoU16[slot];
    if (cached == 0xFFFF) {
        uint32_t v = 0;
        int rc = AskAgent(dbc, OA_InfoU32(type), &v, 4);
        if (rc != 0)
            return SetError(dbc, static_cast<uint32_t>(rc));
        cached = static_cast<uint16_t>(v);
        if (cached == 0xFFFF)  // not cacheable: the empty marker
            return PutShort(value, outLen, 0xFFFF);
    }
    return PutShort(value, outLen, cached);
}

// A 32-bit (or pointer-sized) answer of the agent; cached per connection
// when the type has a slot (-1: the conversion types, asked each time).
SQLRETURN AgentInt(DbcRecord* dbc, unsigned type, int slot, SQLPOINTER value, SQLSMALLINT* outLen)
{
    uint32_t v = 0;
    if (slot >= 0 && dbc->cs.infoU32[slot] != 0xFFFFFFFFu) {
        v = dbc->cs.infoU32[slot];
    } else {
        int rc = AskAgent(dbc, OA_InfoU32(type), &v, 4);
        if (rc != 0)
            return SetError(dbc, static_cast<uint32_t>(rc));
        if (slot >= 0)
            dbc->cs.infoU32[slot] = v;
    }
    if (PointerSized(type))
        return PutULen(value, outLen, v);
    return PutInt(value, outLen, v);
}

// A text answer of the agent; cached per connection when the type has a
// slot (-1: the database name, asked each time).
SQLRETURN AgentText(DbcRecord* dbc, unsigned type, int slot, SQLPOINTER value, int bufLen, SQLSMALLINT* outLen,
                    int width)
{
    if (slot >= 0 && dbc->cs.infoText[slot] != nullptr)
        return PutString(dbc, dbc->cs.infoText[slot], value, bufLen, outLen, width);
    char buf[kInfoTextBuffer] = {};
    int rc = AskAgent(dbc, OA_InfoText(type), buf, sizeof buf);
    if (rc != 0)
        return SetError(dbc, static_cast<uint32_t>(rc));
    buf[sizeof buf - 1] = '\0';
    if (slot >= 0)
        dbc->cs.infoText[slot] = strdup(buf);  // uncached when memory runs out
    return PutString(dbc, buf, value, bufLen, outLen, width);
}

}  // namespace

SQLRETURN DoGetInfo(DbcRecord* dbc, unsigned type, SQLPOINTER value, int bufLen, SQLSMALLINT* outLen, int width)
{
    type &= 0xFFFF;
    bufLen = static_cast<int16_t>(bufLen);
    switch (type) {
    case SQL_DATA_SOURCE_NAME:
        // Before the first connect there is no name: an empty one.
        return PutString(dbc, dbc->settings[CS_DSN] != nullptr ? dbc->settings[CS_DSN] : "", value, bufLen, outLen,
                         width);
    case SQL_ODBC_API_CONFORMANCE:
        return PutShort(value, outLen, 1);
    case SQL_DRIVER_ODBC_VER:
        return PutString(dbc, "03.50", value, bufLen, outLen, width);
    case SQL_DTC_TRANSITION_COST:
        return PutInt(value, outLen, 3);
    default:
        break;
    }
    if (IsConvertType(type) && !dbc->cn_cap200)
        return PutInt(value, outLen, ConvertAnswer(dbc, type, width));
    if (type == SQL_SCROLL_OPTIONS)
        return PutInt(value, outLen, ScrollOptions(dbc));
    if (const FixedInfo* f = FindFixedInfo(type))
        return PutInt(value, outLen, f->value);

    if (dbc->state != 2)
        return SetError(dbc, ERR_08003);
    if (type == SQL_DATABASE_NAME)
        return AgentText(dbc, type, -1, value, bufLen, outLen, width);
    if (int slot = SlotOf(kShortTypes, type); slot >= 0)
        return AgentShort(dbc, type, slot, value, outLen);
    if (IsConvertType(type))
        return AgentInt(dbc, type, -1, value, outLen);
    if (int slot = SlotOf(kIntTypes, type); slot >= 0)
        return AgentInt(dbc, type, slot, value, outLen);
    if (int slot = SlotOf(kTextTypes, type); slot >= 0)
        return AgentText(dbc, type, slot, value, bufLen, outLen, width);
    return SetError(dbc, ERR_S1096);
}

// ---------------------------------------------------------------------------
// SQLGetFunctions
// ---------------------------------------------------------------------------

namespace {

bool SupportedV2(unsigned f)
{
    return (f >= 1 && f <= 24) || (f >= 40 && f <= 54) || f == 56 || (f >= 58 && f <= 68) || f == 70 || f == 72;
}

bool SupportedV3Only(unsigned f)
{
    switch (f) {
    case SQL_API_SQLALLOCHANDLE:
    case SQL_API_SQLCLOSECURSOR:
    case SQL_API_SQLCOPYDESC:
    case SQL_API_SQLENDTRAN:
    case SQL_API_SQLFREEHANDLE:
    case SQL_API_SQLGETCONNECTATTR:
    case SQL_API_SQLGETDESCFIELD:
    case SQL_API_SQLGETDESCREC:
    case SQL_API_SQLGETDIAGFIELD:
    case SQL_API_SQLGETDIAGREC:
    case SQL_API_SQLGETENVATTR:
    case SQL_API_SQLGETSTMTATTR:
    case SQL_API_SQLSETCONNECTATTR:
    case SQL_API_SQLSETDESCFIELD:
    case SQL_API_SQLSETDESCREC:
    case SQL_API_SQLSETENVATTR:
    case SQL_API_SQLSETSTMTATTR:
    case SQL_API_SQLFETCHSCROLL:
        return true;
    default:
        return false;
    }
}

}  // namespace

SQLRETURN DoGetFunctions(DbcRecord*, unsigned function, SQLUSMALLINT* supported)
{
    function &= 0xFFFF;
    if (supported == nullptr)
        return SQL_SUCCESS;
    if (function == SQL_API_ALL_FUNCTIONS) {
        for (unsigned f = 0; f < 100; ++f)
            supported[f] = SupportedV2(f) ? SQL_TRUE : SQL_FALSE;
        return SQL_SUCCESS;
    }
    if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
        for (unsigned w = 0; w < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++w)
            supported[w] = 0;
        for (unsigned f = 0; f < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++f)
            if (SupportedV2(f) || SupportedV3Only(f))
                supported[f >> 4] = static_cast<SQLUSMALLINT>(supported[f >> 4] | (1u << (f & 0xF)));
        return SQL_SUCCESS;
    }
    if (function < 100)
        *supported = SupportedV2(function) ? SQL_TRUE : SQL_FALSE;
    else if (function < 4000)
        *supported = SupportedV3Only(function) ? SQL_TRUE : SQL_FALSE;
    else
        *supported = SQL_FALSE;
    return SQL_SUCCESS;
}
