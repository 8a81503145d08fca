// The agent's catalog operations (slots 25 to 34): each expands its query
// template over the database catalog, prepares and executes it on the agent
// cursor, rewrites the result descriptions into the ODBC result types and
// installs the post-fetch hook that corrects the fetched rows.
//
// The descriptions are rewritten in what the application sees (SQL type,
// column size, display size, digits, nullability); the cell layout
// (ValueType, value length) stays what the describe chose, because the
// database layer binds the cells of direct columns by it. The templates cast
// every integer column to the type of its ODBC result column for that reason.
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "drv_pro9/oa_catalog.h"
#include "sqlparse/sql_template.h"
#include "util/util.h"

namespace {

constexpr int32_t W = SQL_WVARCHAR;  // W32 columns: wide varchar of 32
constexpr int32_t D = -1;            // the described column size

const OA_CatFix kFixColumnPrivileges[] = {{W, 32}, {W, 32},          {W, 32},          {W, 32}, {W, 32},
                                          {W, 32}, {SQL_VARCHAR, D}, {SQL_VARCHAR, 3}, {0, 0}};
// REMARKS: one character unless the remarks are shown (patched below).
const OA_CatFix kFixTables[] = {{W, 32}, {W, 32}, {W, 32}, {SQL_VARCHAR, 32}, {W, 1}, {0, 0}};
const OA_CatFix kFixColumns[] = {{W, 32},
                                 {W, 32},
                                 {W, 32},
                                 {W, 32},
                                 {SQL_SMALLINT, 0},
                                 {SQL_VARCHAR, 32},
                                 {SQL_INTEGER, 0},
                                 {SQL_INTEGER, 0},
                                 {SQL_SMALLINT, 0},
                                 {SQL_SMALLINT, 0},
                                 {SQL_SMALLINT, 0},
                                 {W, 1},
                                 {W, D},
                                 {SQL_SMALLINT, 0},
                                 {SQL_SMALLINT, 0},
                                 {SQL_INTEGER, 0},
                                 {SQL_INTEGER, 0},
                                 {SQL_VARCHAR, 3},
                                 {0, 0}};
const OA_CatFix kFixForeignKeys[] = {{W, 32},           {W, 32}, {W, 32}, {W, 32},           {W, 32},
                                     {W, 32},           {W, 32}, {W, 32}, {SQL_SMALLINT, 0}, {SQL_SMALLINT, 0},
                                     {SQL_SMALLINT, 0}, {W, D},  {W, D},  {SQL_SMALLINT, 0}, {0, 0}};
const OA_CatFix kFixPrimaryKeys[] = {{W, 32}, {W, 32}, {W, 32}, {W, 32}, {SQL_SMALLINT, 0}, {W, D}, {0, 0}};
const OA_CatFix kFixProcColumns[] = {
    {W, 32},           {W, 32},           {W, 32},          {W, 32},          {SQL_SMALLINT, 0},
    {SQL_SMALLINT, 0}, {W, 32},           {SQL_INTEGER, 0}, {SQL_INTEGER, 0}, {SQL_SMALLINT, 0},
    {SQL_SMALLINT, 0}, {SQL_SMALLINT, 0}, {W, 1},           {W, D},           {SQL_SMALLINT, 0},
    {SQL_SMALLINT, 0}, {SQL_INTEGER, 0},  {SQL_INTEGER, 0}, {SQL_VARCHAR, 3}, {0, 0}};
const OA_CatFix kFixProcedures[] = {
    {W, 32}, {W, 32},           {W, 32}, {SQL_SMALLINT, 0}, {SQL_SMALLINT, 0}, {SQL_SMALLINT, 0},
    {W, 1},  {SQL_SMALLINT, 0}, {0, 0}};
const OA_CatFix kFixSpecialEmpty[] = {{SQL_SMALLINT, 0}, {W, 32},           {SQL_SMALLINT, 0},
                                      {W, 32},           {SQL_INTEGER, 0},  {SQL_INTEGER, 0},
                                      {SQL_SMALLINT, 0}, {SQL_SMALLINT, 0}, {0, 0}};
const OA_CatFix kFixStatistics[] = {
    {W, 32},           {W, 32}, {W, 32},       {SQL_SMALLINT, 0}, {W, 32},          {W, D}, {SQL_SMALLINT, 0},
    {SQL_SMALLINT, 0}, {W, 32}, {SQL_CHAR, 2}, {SQL_INTEGER, 0},  {SQL_INTEGER, 0}, {W, 1}, {0, 0}};
const OA_CatFix kFixTablePrivileges[] = {{W, 32}, {W, 32},          {W, 32},          {W, 32},
                                         {W, 32}, {SQL_VARCHAR, D}, {SQL_VARCHAR, 3}, {0, 0}};

// Result columns marked nullable after the fix.
const uint16_t kNullColumnPrivileges[] = {0, 1, 4, 7};
const uint16_t kNullTables[] = {0, 1, 2, 3, 4};
const uint16_t kNullColumns[] = {0, 1, 6, 7, 8, 9};
const uint16_t kNullForeignKeys[] = {0, 1, 4, 5, 9, 10, 11, 12, 13};
const uint16_t kNullPrimaryKeys[] = {0, 1, 5};
const uint16_t kNullProcColumns[] = {0, 1, 7, 8, 9, 10, 12, 13, 15, 16, 18};
const uint16_t kNullProcedures[] = {0, 1, 3, 4, 5, 6, 7};
const uint16_t kNullSpecialEmpty[] = {0, 4, 5, 6, 7};
const uint16_t kNullStatistics[] = {0, 1, 3, 4, 5, 7, 8, 9, 10, 11, 12};
const uint16_t kNullTablePrivileges[] = {0, 1, 3, 6};

bool WideConn(const OA_Conn* conn)
{
#if DRV_UNICODE
    return conn != nullptr && conn->wide != 0;
#else
    (void)conn;
    return false;
#endif
}

// The copies a template reads: quotes doubled; null stays null.
class Args {
public:
    ~Args()
    {
        for (char* p : texts_)
            free(p);
    }
    // Adds a caller's text; false when memory runs out.
    bool Add(const char* text)
    {
        bool failed = false;
        char* copy = OA_CatalogQuote(text, &failed);
        texts_.push_back(copy);
        return !failed;
    }
    // Adds a search pattern: a backslash that escapes nothing ("\\" before a
    // character other than "_", "%" and "\\") is a plain character, so it is
    // doubled; the pattern then means the same in a LIKE comparison (escape
    // character backslash) and, unescaped, in an equality.
    bool AddPattern(const char* text)
    {
        if (text == nullptr)
            return Add(nullptr);
        std::string t;
        for (const char* p = text; *p != 0; ++p) {
            t += *p;
            if (*p == '\\') {
                if (p[1] == '_' || p[1] == '%' || p[1] == '\\')
                    t += *++p;
                else
                    t += '\\';
            }
        }
        return Add(t.c_str());
    }
    // Adds a text of the driver's own (a switch or the quoted type list).
    bool AddRaw(const char* text)
    {
        char* copy = text != nullptr ? strdup(text) : nullptr;
        texts_.push_back(copy);
        return text == nullptr || copy != nullptr;
    }
    // The first n texts of a call, taken as they stand.
    bool AddExact(const OA_CatalogArgs* a, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!Add(a->text[i]))
                return false;
        return true;
    }
    // The catalog name as it stands, then n - 1 search patterns.
    bool AddCatalogAndPatterns(const OA_CatalogArgs* a, int n)
    {
        if (!Add(a->text[0]))
            return false;
        for (int i = 1; i < n; ++i)
            if (!AddPattern(a->text[i]))
                return false;
        return true;
    }
    char* const* data() const { return texts_.data(); }
    int count() const { return static_cast<int>(texts_.size()); }

private:
    std::vector<char*> texts_;
};

// Expands the template, prepares and executes it on the cursor. 0 or the
// first failure (its messages on the cursor).
int ExecTemplate(OA_Cursor* cursor, OaCatTemplate which, const Args& args)
{
    int rc;
    {
        ScopedPool pool;
        ExpandQueryTemplate(&pool.p, OA_CatalogTemplate(which), args.data(), args.count());
        rc = OA_PrepareText(cursor, mpl_finish(&pool.p), true);
    }
    if (rc == 0)
        rc = OA_ExecuteCursor(cursor);
    return rc;
}

// Switches of the templates: "Y" when on, missing (null) when off.
const char* RemarksSwitch(const OA_Conn* conn) { return conn->options.showRemarks != 0 ? "Y" : nullptr; }
const char* WideSwitch(const OA_Conn* conn) { return WideConn(conn) ? "Y" : nullptr; }

// How a call's texts become template arguments.
enum class ArgStyle {
    Exact,                // the first `texts` texts as they stand
    CatalogThenPatterns,  // text 0 as it stands, then texts 1.. as search patterns, `repeat` times over
};

// One catalog result: its template, arguments, row fix and result fix.
struct CatalogCall {
    OaCatTemplate tpl;
    ArgStyle style = ArgStyle::Exact;
    int texts = 0;
    int repeat = 1;
    // Named hook: an argument of the call's own after the texts (the type
    // list of Tables, the uniqueness switch of Statistics); null: none.
    const char* (*extraArg)(const OA_CatalogArgs* a) = nullptr;
    bool remarksSwitch = false;
    bool wideSwitch = false;
    OA_PostFetchHook rowFix = DRV_DDNoRowFix;
    const OA_CatFix* fix = nullptr;  // null: the descriptions stay as described
    int remarksRow = -1;             // row of REMARKS in `fix` (-1: none)
    std::span<const uint16_t> nullable{};
    // Named hook: a last correction of the descriptions; null: none.
    void (*after)(OA_Cursor* cursor) = nullptr;
};

// The type list comes quoted from the driver core: it is not quoted again.
// An empty list is every type.
const char* TableTypes(const OA_CatalogArgs* a)
{
    return a->text[3] != nullptr && a->text[3][0] != 0 ? a->text[3] : nullptr;
}

const char* UniqueSwitch(const OA_CatalogArgs* a) { return a->value[0] == SQL_INDEX_UNIQUE ? "UNIQUE" : nullptr; }

// ASC_OR_DESC is one character wide.
void OneCharacterAscOrDesc(OA_Cursor* c)
{
    if (c->colCount > 9)
        c->cols[9].column_size = c->cols[9].display_size = 1;
}

// clang-format off
constexpr CatalogCall kColumnPrivileges{.tpl = OA_TPL_COLUMN_PRIVILEGES, .style = ArgStyle::CatalogThenPatterns,
    .texts = 4, .repeat = kOaColumnPrivMembers, .fix = kFixColumnPrivileges, .nullable = kNullColumnPrivileges};
constexpr CatalogCall kColumns{.tpl = OA_TPL_COLUMNS, .style = ArgStyle::CatalogThenPatterns, .texts = 4,
    .remarksSwitch = true, .wideSwitch = true, .rowFix = DRV_DDColumnsRowFix, .fix = kFixColumns, .remarksRow = 11,
    .nullable = kNullColumns};
constexpr CatalogCall kForeignKeys{.tpl = OA_TPL_FOREIGN_KEYS, .texts = 6, .fix = kFixForeignKeys,
    .nullable = kNullForeignKeys};
constexpr CatalogCall kPrimaryKeys{.tpl = OA_TPL_PRIMARY_KEYS, .texts = 3, .fix = kFixPrimaryKeys,
    .nullable = kNullPrimaryKeys};
constexpr CatalogCall kProcedureColumns{.tpl = OA_TPL_PROC_COLUMNS, .style = ArgStyle::CatalogThenPatterns,
    .texts = 4, .wideSwitch = true, .rowFix = DRV_DDProcedureColumnsRowFix, .fix = kFixProcColumns,
    .nullable = kNullProcColumns};
constexpr CatalogCall kProcedures{.tpl = OA_TPL_PROCEDURES, .style = ArgStyle::CatalogThenPatterns, .texts = 3,
    .fix = kFixProcedures, .nullable = kNullProcedures};
constexpr CatalogCall kBestRowId{.tpl = OA_TPL_BEST_ROWID, .texts = 3, .wideSwitch = true,
    .rowFix = DRV_DDSpecialColumnsRowFix};
constexpr CatalogCall kSpecialEmpty{.tpl = OA_TPL_SPECIAL_EMPTY, .fix = kFixSpecialEmpty,
    .nullable = kNullSpecialEmpty};
constexpr CatalogCall kStatistics{.tpl = OA_TPL_STATISTICS, .texts = 3, .extraArg = UniqueSwitch,
    .rowFix = DRV_DDStatisticsRowFix, .fix = kFixStatistics, .nullable = kNullStatistics,
    .after = OneCharacterAscOrDesc};
constexpr CatalogCall kTablePrivileges{.tpl = OA_TPL_TABLE_PRIVILEGES, .style = ArgStyle::CatalogThenPatterns,
    .texts = 3, .repeat = kOaTablePrivMembers, .fix = kFixTablePrivileges, .nullable = kNullTablePrivileges};
constexpr CatalogCall kTables{.tpl = OA_TPL_TABLES, .style = ArgStyle::CatalogThenPatterns, .texts = 3,
    .extraArg = TableTypes, .remarksSwitch = true, .fix = kFixTables, .remarksRow = 4, .nullable = kNullTables};
constexpr CatalogCall kSchemaList{.tpl = OA_TPL_SCHEMA_LIST, .fix = kFixTables};
constexpr CatalogCall kTypeList{.tpl = OA_TPL_TYPE_LIST, .fix = kFixTables};
// clang-format on

// The template arguments of a call; false when memory runs out.
bool BuildArgs(const CatalogCall& call, const OA_Conn* conn, const OA_CatalogArgs* a, Args* args)
{
    if (call.style == ArgStyle::Exact) {
        if (!args->AddExact(a, call.texts))
            return false;
    } else {
        if (!args->Add(a->text[0]))
            return false;
        for (int m = 0; m < call.repeat; ++m)
            for (int i = 1; i < call.texts; ++i)
                if (!args->AddPattern(a->text[i]))
                    return false;
    }
    if (call.extraArg != nullptr && !args->AddRaw(call.extraArg(a)))
        return false;
    if (call.remarksSwitch && !args->AddRaw(RemarksSwitch(conn)))
        return false;
    return !call.wideSwitch || args->AddRaw(WideSwitch(conn));
}

// Every catalog operation: the arguments, the template executed on the
// cursor, then the row fix, the fixed descriptions (REMARKS keeps the
// described length when the remarks are shown, else it is one character:
// always NULL then) and the nullable marks. 0 or the first failure.
int RunCatalog(uint32_t handle, const OA_CatalogArgs* a, const CatalogCall* (*pick)(const OA_CatalogArgs*, ErrRow*))
{
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr || a == nullptr)
        return ERR_S1009;
    ErrRow refused = ERR_S1000;
    const CatalogCall* call = pick(a, &refused);
    if (call == nullptr) {
        OA_SetError(&c->errors, refused);
        return refused;
    }
    Args args;
    if (!BuildArgs(*call, c->conn, a, &args))
        return ERR_S1001;
    if (int rc = ExecTemplate(c, call->tpl, args))
        return rc;
    c->postFetch = call->rowFix;
    if (call->fix != nullptr) {
        size_t rows = 0;  // the table ends with {0, 0}
        while (call->fix[rows].sqlType != 0 || call->fix[rows].length != 0)
            ++rows;
        std::vector<OA_CatFix> fix(call->fix, call->fix + rows + 1);
        if (call->remarksRow >= 0 && c->conn->options.showRemarks != 0)
            fix[static_cast<size_t>(call->remarksRow)].length = D;
        DRV_DDFixColumns(c, fix.data(), WideConn(c->conn));
    }
    for (uint16_t col : call->nullable)
        DRV_DDMarkNullable(c, col);
    if (call->after != nullptr)
        call->after(c);
    return 0;
}

// Named hooks that pick the result by the call's arguments.
const CatalogCall* PickTables(const OA_CatalogArgs* a, ErrRow* refused)
{
    switch (DRV_DDTablesKind(a)) {
    case 1:
        *refused = ERR_S1C00;
        return nullptr;
    case 2:
        return &kSchemaList;
    case 8:
        return &kTypeList;
    default:
        return &kTables;
    }
}

// Row versions (and any other identifier type): the empty result.
const CatalogCall* PickSpecialColumns(const OA_CatalogArgs* a, ErrRow*)
{
    return a->value[0] == SQL_BEST_ROWID ? &kBestRowId : &kSpecialEmpty;
}

template <const CatalogCall& Call>
const CatalogCall* Always(const OA_CatalogArgs*, ErrRow*)
{
    return &Call;
}

int16_t Get16(const DS_Column* col, uint32_t row) { return static_cast<int16_t>(OA_CellInt(col, row)); }

// Runs the catalog type fix-up on one row. Cells that the result lacks are
// given as column -1 and read as scratch values.
void FixTypeRow(Dataset* rows, uint32_t r, const OA_Conn* conn, int type, int bufLen, int size, int digits, int radix,
                int sqlType, int sub)
{
    auto col = [&](int i) -> DS_Column* { return i >= 0 && i < rows->col_count ? &rows->columns[i] : nullptr; };
    DS_Column* cType = col(type);
    if (cType == nullptr || DS_IsNullInd(cType->ind[r]))
        return;
    int16_t t = Get16(cType, r);
    int32_t bl = col(bufLen) ? static_cast<int32_t>(OA_CellInt(col(bufLen), r)) : 0;
    int32_t cs = col(size) ? static_cast<int32_t>(OA_CellInt(col(size), r)) : 0;
    int16_t dd = col(digits) ? Get16(col(digits), r) : 0;
    int16_t sdt = col(sqlType) ? Get16(col(sqlType), r) : 0;
    int16_t sub16 = col(sub) ? Get16(col(sub), r) : 0;
    int16_t aux1 = 0, aux2 = 0, aux3 = 0;
    db_FixCatalogColumnType(&t, &bl, &cs, &dd, &aux1, &aux2, &aux3, &sdt, &sub16, conn->odbcVersion, WideConn(conn));
    OA_SetCellInt(cType, r, t);
    if (col(bufLen))
        OA_SetCellInt(col(bufLen), r, bl);
    if (col(size))
        OA_SetCellInt(col(size), r, cs);
    if (col(digits)) {
        OA_SetCellInt(col(digits), r, dd);
        if (aux1 == -1)
            col(digits)->ind[r] = DS_IND_NULL;
    }
    if (col(radix) && aux2 == -1)
        col(radix)->ind[r] = DS_IND_NULL;
    if (col(sqlType))
        OA_SetCellInt(col(sqlType), r, sdt);
    if (col(sub)) {
        OA_SetCellInt(col(sub), r, sub16);
        if (aux3 == -1)
            col(sub)->ind[r] = DS_IND_NULL;
        else
            col(sub)->ind[r] = DS_IND_VALUE;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Argument helpers
// ---------------------------------------------------------------------------

char* OA_CatalogQuote(const char* text, bool* failed)
{
    if (text == nullptr)
        return nullptr;
    size_t quotes = 0, n = 0;
    for (; text[n] != 0; ++n)
        quotes += text[n] == '\'';
    auto* out = static_cast<char*>(malloc(n + quotes + 1));
    if (out == nullptr) {
        if (failed != nullptr)
            *failed = true;
        return nullptr;
    }
    char* w = out;
    for (const char* p = text; *p != 0; ++p) {
        *w++ = *p;
        if (*p == '\'')
            *w++ = '\'';
    }
    *w = 0;
    return out;
}

char* OA_CatalogEscapeName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    size_t extra = 0, n = 0;
    for (; name[n] != 0; ++n)
        extra += name[n] == '\\' || name[n] == '_' || name[n] == '%';
    auto* out = static_cast<char*>(malloc(n + extra + 1));
    if (out == nullptr)
        return nullptr;
    char* w = out;
    for (const char* p = name; *p != 0; ++p) {
        if (*p == '\\' || *p == '_' || *p == '%')
            *w++ = '\\';
        *w++ = *p;
    }
    *w = 0;
    return out;
}

// ---------------------------------------------------------------------------
// Descriptions
// ---------------------------------------------------------------------------

void DRV_DDFixColumns(OA_Cursor* cursor, const OA_CatFix* fix, bool wide)
{
#if !DRV_UNICODE
    wide = false;
#endif
    for (uint16_t i = 0; i < cursor->colCount; ++i) {
        const OA_CatFix& row = fix[i];
        if (row.sqlType == 0 && row.length == 0)
            break;
        ColDesc* d = &cursor->cols[i];
        int32_t type = row.sqlType;
        uint32_t length = row.length == D ? d->column_size : static_cast<uint32_t>(row.length);
        if (!wide) {
            if (type == SQL_WCHAR)
                type = SQL_CHAR;
            else if (type == SQL_WVARCHAR)
                type = SQL_VARCHAR;
        }
        d->sql_type = type;
        d->decimal_digits = 0;
        d->flags = (d->flags & COLDESC_UPD_MASK) | 2;
        switch (type) {
        case SQL_WVARCHAR:
        case SQL_WCHAR:
        case SQL_CHAR:
        case SQL_VARCHAR:
            d->column_size = length;
            d->display_size = length;
            break;
        case SQL_INTEGER:
            d->column_size = 10;
            d->display_size = 11;
            break;
        case SQL_SMALLINT:
            d->column_size = 5;
            d->display_size = 6;
            break;
        default:
            break;
        }
    }
}

void DRV_DDMarkNullable(OA_Cursor* cursor, uint16_t column)
{
    if (column < cursor->colCount)
        cursor->cols[column].flags = 1;
}

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------

int64_t OA_CellInt(const DS_Column* col, uint32_t row)
{
    if (col->type == VT_CSTR)
        return strtoll(reinterpret_cast<const char*>(DS_Cell(col, row)), nullptr, 10);
    return DS_IntegerCell(col, row);
}

void OA_SetCellInt(DS_Column* col, uint32_t row, int64_t value)
{
    unsigned char* p = DS_Cell(col, row);
    switch (col->type) {
    case VT_BIT:
    case VT_UTINYINT:
    case VT_TINYINT:
        *p = static_cast<unsigned char>(value);
        break;
    case VT_SMALLINT:
    case VT_USMALLINT: {
        auto v = static_cast<int16_t>(value);
        memcpy(p, &v, 2);
        break;
    }
    case VT_INTEGER:
    case VT_UINTEGER: {
        auto v = static_cast<int32_t>(value);
        memcpy(p, &v, 4);
        break;
    }
    case VT_CSTR:
        if (col->width > 0)
            snprintf(reinterpret_cast<char*>(p), col->width, "%lld", static_cast<long long>(value));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Catalog type codes
// ---------------------------------------------------------------------------

void db_FixCatalogColumnType(int16_t* type, int32_t* bufferLength, int32_t* columnSize, int16_t* decimalDigits,
                             int16_t* aux1, int16_t* aux2, int16_t* aux3, int16_t* sqlDataType, int16_t* datetimeSub,
                             uint32_t odbcVersion, bool wide)
{
#if !DRV_UNICODE
    wide = false;
#endif
    // Only the outputs a code names are written; -1 marks "no value".
    auto set16 = [](int16_t* p, int v) {
        if (p != nullptr)
            *p = static_cast<int16_t>(v);
    };
    auto set32 = [](int32_t* p, int v) {
        if (p != nullptr)
            *p = v;
    };
    const bool v3 = odbcVersion >= 3;
    int code = *type;
    int sql = code;  // NOLINT(clang-analyzer-deadcode.DeadStores): the initialiser keeps an added case safe
    switch (code) {
    case 1:
        sql = wide ? SQL_WVARCHAR : SQL_VARCHAR;
        set16(sqlDataType, sql);
        set16(aux1, -1), set16(aux2, -1), set16(aux3, -1);
        break;
    case 2:
        sql = v3 ? SQL_TYPE_DATE : SQL_DATE;
        set32(columnSize, 10), set32(bufferLength, 6);
        set16(sqlDataType, SQL_DATETIME), set16(datetimeSub, 1);
        set16(aux1, -1), set16(aux2, -1);
        break;
    case 3:
        sql = SQL_BIT;
        set32(columnSize, 1), set32(bufferLength, 1), set16(decimalDigits, 0);
        set16(sqlDataType, sql), set16(aux3, -1);
        break;
    case 4:
        sql = SQL_INTEGER;
        set32(columnSize, 10), set32(bufferLength, 4), set16(decimalDigits, 0);
        set16(sqlDataType, sql), set16(aux3, -1);
        break;
    case 5:
        sql = SQL_DECIMAL;
        if (bufferLength != nullptr && columnSize != nullptr)
            *bufferLength = *columnSize + 2;
        set16(sqlDataType, SQL_NUMERIC), set16(aux3, -1);
        break;
    case 8:
        sql = SQL_VARBINARY;
        set16(sqlDataType, sql);
        set16(aux1, -1), set16(aux2, -1), set16(aux3, -1);
        break;
    case 21:
        sql = SQL_TINYINT;
        set32(columnSize, 3), set32(bufferLength, 1), set16(decimalDigits, 0);
        set16(sqlDataType, sql), set16(aux3, -1);
        break;
    case 22:
        sql = SQL_SMALLINT;
        set32(columnSize, 5), set32(bufferLength, 2), set16(decimalDigits, 0);
        set16(sqlDataType, sql), set16(aux3, -1);
        break;
    case 24:
        sql = SQL_REAL;
        set32(columnSize, 7), set32(bufferLength, 4);
        set16(sqlDataType, sql), set16(aux1, -1), set16(aux3, -1);
        break;
    case 25:
        sql = SQL_DOUBLE;
        set32(columnSize, 15), set32(bufferLength, 8);
        set16(sqlDataType, sql), set16(aux1, -1), set16(aux3, -1);
        break;
    case 31:
        sql = wide ? SQL_WCHAR : SQL_CHAR;
        set16(sqlDataType, sql);
        set16(aux1, -1), set16(aux2, -1), set16(aux3, -1);
        break;
    case 32:
        sql = SQL_BIGINT;
        set32(columnSize, 19), set32(bufferLength, 20), set16(decimalDigits, 0);
        set16(sqlDataType, sql), set16(aux3, -1);
        break;
    case 33:
        sql = v3 ? SQL_TYPE_TIME : SQL_TIME;
        set32(columnSize, 8), set32(bufferLength, 6), set16(decimalDigits, 0);
        set16(sqlDataType, SQL_DATETIME), set16(datetimeSub, 2), set16(aux2, -1);
        break;
    case 34:
        sql = v3 ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP;
        set32(columnSize, 23), set32(bufferLength, 16), set16(decimalDigits, 3);
        set16(sqlDataType, SQL_DATETIME), set16(datetimeSub, 3), set16(aux2, -1);
        break;
    case 35:
        sql = SQL_BINARY;
        set16(sqlDataType, sql);
        set16(aux1, -1), set16(aux2, -1), set16(aux3, -1);
        break;
    default:
        return;
    }
    *type = static_cast<int16_t>(sql);
}

// ---------------------------------------------------------------------------
// Row fix-ups
// ---------------------------------------------------------------------------

void DRV_DDNoRowFix(DB_Stmt*, Dataset*) {}

void DRV_DDColumnsRowFix(DB_Stmt* stmt, Dataset* rows)
{
    if (stmt == nullptr || rows == nullptr || rows->col_count < 17)
        return;
    const OA_Conn* conn = stmt->cursor->conn;
    for (uint32_t r = 0; r < rows->row_count; ++r) {
        FixTypeRow(rows, r, conn, 4, 7, 6, 8, 9, 13, 14);
        DS_Column* pos = &rows->columns[16];
        if (!DS_IsNullInd(pos->ind[r]))
            OA_SetCellInt(pos, r, OA_CellInt(pos, r) - 1);
    }
}

void DRV_DDProcedureColumnsRowFix(DB_Stmt* stmt, Dataset* rows)
{
    if (stmt == nullptr || rows == nullptr || rows->col_count < 16)
        return;
    const OA_Conn* conn = stmt->cursor->conn;
    for (uint32_t r = 0; r < rows->row_count; ++r)
        FixTypeRow(rows, r, conn, 5, 8, 7, 9, 10, 14, 15);
}

void DRV_DDSpecialColumnsRowFix(DB_Stmt* stmt, Dataset* rows)
{
    if (stmt == nullptr || rows == nullptr || rows->col_count < 7)
        return;
    const OA_Conn* conn = stmt->cursor->conn;
    for (uint32_t r = 0; r < rows->row_count; ++r)
        FixTypeRow(rows, r, conn, 2, 5, 4, 6, -1, -1, -1);
}

// ASC_OR_DESC is one character: a longer text cell is cut after its first
// character (the cell layout stays).
void DRV_DDStatisticsRowFix(DB_Stmt* stmt, Dataset* rows)
{
    if (stmt == nullptr || rows == nullptr || rows->col_count < 10)
        return;
    DS_Column* col = &rows->columns[9];
    for (uint32_t r = 0; r < rows->row_count; ++r) {
        if (DS_IsNullInd(col->ind[r]))
            continue;
        unsigned char* p = DS_Cell(col, r);
        if (col->type == VT_CSTR && col->width >= 2)
            p[1] = 0;
        else if (col->type == VT_WSTR && col->width >= 4)
            p[2] = p[3] = 0;
    }
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

int DRV_DDTablesKind(const OA_CatalogArgs* args)
{
    int given = 0, all = 0;
    const int bits[4] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i) {
        const char* t = args->text[i];
        if (t != nullptr && *t != 0)
            given |= bits[i];
        if (t != nullptr && strcmp(t, "%") == 0)
            all |= bits[i];
    }
    if ((all & 1) && (given & (2 | 4)))
        all = 0;
    if ((all & 2) && (given & (1 | 4)))
        all = 0;
    if (all >= 8 && (given & (1 | 2 | 4)))
        all = 0;
    if (all & 1)
        return 1;
    if (all & 2)
        return 2;
    if (all & 8)
        return 8;
    return 0;
}

int DRV_DDTables(uint32_t handle, OA_CatalogArgs* a) { return RunCatalog(handle, a, PickTables); }

int DRV_DDColumns(uint32_t handle, OA_CatalogArgs* a) { return RunCatalog(handle, a, Always<kColumns>); }

int DRV_DDForeignKeys(uint32_t handle, OA_CatalogArgs* a) { return RunCatalog(handle, a, Always<kForeignKeys>); }

int DRV_DDPrimaryKeys(uint32_t handle, OA_CatalogArgs* a) { return RunCatalog(handle, a, Always<kPrimaryKeys>); }

int DRV_DDProcedureColumns(uint32_t handle, OA_CatalogArgs* a)
{
    return RunCatalog(handle, a, Always<kProcedureColumns>);
}

int DRV_DDProcedures(uint32_t handle, OA_CatalogArgs* a) { return RunCatalog(handle, a, Always<kProcedures>); }

int DRV_DDSpecialColumns(uint32_t handle, OA_CatalogArgs* a) { return RunCatalog(handle, a, PickSpecialColumns); }

int DRV_DDStatistics(uint32_t handle, OA_CatalogArgs* a) { return RunCatalog(handle, a, Always<kStatistics>); }

int DRV_DDTablePrivileges(uint32_t handle, OA_CatalogArgs* a)
{
    return RunCatalog(handle, a, Always<kTablePrivileges>);
}

int DRV_DDColumnPrivileges(uint32_t handle, OA_CatalogArgs* a)
{
    return RunCatalog(handle, a, Always<kColumnPrivileges>);
}
