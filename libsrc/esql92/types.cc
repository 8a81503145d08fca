// Declared types and the schema cache.
#include <cstring>

#include "decimal.h"
#include "esql_int.h"

namespace esql {

namespace {

// Works on a copy, one byte at a time, so the result has the length of s and the caller's text
// stays as it was.
std::string Upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = AsciiUpper(c);
    return r;
}

// Case matters here: the caller passes a name already put through Upper and words in capitals.
bool Has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

}  // namespace

bool IsCharType(int32_t c) { return c == TPE_TYPE_CHARACTER || c == TPE_TYPE_VARCHAR; }
bool IsBinaryType(int32_t c) { return c == TPE_TYPE_BINARY || c == TPE_TYPE_VARBINARY; }
// BIT counts as an integer type, so its values take the integer paths when stored and bound.
// NUMERIC does not, because it has a scale and a slot layout of its own.
bool IsIntType(int32_t c)
{
    return c == TPE_TYPE_INTEGER || c == TPE_TYPE_SMALLINT || c == TPE_TYPE_TINYINT || c == TPE_TYPE_BIT ||
           c == TPE_TYPE_BIGINT;
}
bool IsDateTimeType(int32_t c) { return c == TPE_TYPE_DATE || c == TPE_TYPE_TIME || c == TPE_TYPE_TIMESTAMP; }

// Builds the type for a code. A width of 0 means that none was given and is replaced by a default;
// scale matters for NUMERIC alone. The precision is the declared size, the length is a size in
// bytes. The exact mark is not set here: ParseDeclType adds it after the call.
ColType MakeType(int32_t code, uint32_t width, int16_t scale)
{
    ColType t;
    t.code = code;
    t.known = true;
    t.scale = 0;
    switch (code) {
    case TPE_TYPE_CHARACTER:
    case TPE_TYPE_VARCHAR:
        // CHARACTER without a width is one byte wide, VARCHAR without one gets TPE_MAX_WIDTH.
        if (width == 0)
            width = code == TPE_TYPE_CHARACTER ? 1 : TPE_MAX_WIDTH;
        t.precision = width;
        // One byte more than the width for the terminating zero that StoreValue writes:
        // VARCHAR(10) has length 11, and a value of ten bytes just fits.
        t.length = width + 1;
        break;
    case TPE_TYPE_BINARY:
    case TPE_TYPE_VARBINARY:
        if (width == 0)
            width = code == TPE_TYPE_BINARY ? 1 : TPE_MAX_WIDTH;
        t.precision = width;
        t.length = width;
        break;
    case TPE_TYPE_NUMERIC:
        if (width == 0)
            width = 32;
        t.precision = width;
        t.scale = scale;
        // Three more than the digits leaves room for a sign, a point and a terminator.
        // NUMERIC(5,2) gives 8: "-123.45" takes seven characters and the zero byte one.
        t.length = width + 3;
        break;
    case TPE_TYPE_INTEGER:
        t.length = 4;
        t.precision = 10;
        break;
    case TPE_TYPE_SMALLINT:
        t.length = 2;
        t.precision = 5;
        break;
    case TPE_TYPE_TINYINT:
        t.length = 1;
        t.precision = 3;
        break;
    case TPE_TYPE_BIT:
        t.length = 1;
        t.precision = 1;
        break;
    case TPE_TYPE_BIGINT:
        t.length = 8;
        t.precision = 19;
        break;
    case TPE_TYPE_REAL:
        t.length = 4;
        t.precision = 7;
        break;
    case TPE_TYPE_FLOAT:
        t.length = 8;
        t.precision = 15;
        break;
    case TPE_TYPE_DATE:
        t.length = 4;
        t.precision = 10;
        break;
    case TPE_TYPE_TIME:
        // The packed layout of PutDateTime: hour, minute, second and three zero bytes. A DATE
        // takes four bytes there and a TIMESTAMP ten, so these lengths must change together with
        // that function.
        t.length = 6;
        t.precision = 8;
        break;
    case TPE_TYPE_TIMESTAMP:
        t.length = 10;
        // The length of the text FormatDateTime makes, "2024-03-05 07:08:09.010": 10 for the date,
        // 1 for the blank, 8 for the time and 4 for the fraction.
        t.precision = 23;
        t.scale = 3;
        break;
    default:
        // A code without a case becomes VARCHAR of the same width. The second call ends at once,
        // since VARCHAR has its own case above.
        return MakeType(TPE_TYPE_VARCHAR, width);
    }
    return t;
}

// The way back from a ColType to a declaration that ParseDeclType can read. Sizes come from the
// precision, because the length of a character type includes its terminator.
std::string DeclText(const ColType& t)
{
    auto sized = [](const char* name, uint32_t width) { return std::string(name) + "(" + std::to_string(width) + ")"; };
    switch (t.code) {
    case TPE_TYPE_CHARACTER:
        return sized("CHARACTER", t.precision);
    case TPE_TYPE_VARCHAR:
        return sized("VARCHAR", t.precision);
    case TPE_TYPE_BINARY:
        return sized("BINARY", t.precision);
    case TPE_TYPE_VARBINARY:
        return sized("VARBINARY", t.precision);
    case TPE_TYPE_NUMERIC:
        // The name carries the exact mark: ParseDeclType sets it for kExactTypeName and clears it
        // for plain NUMERIC, so writing the wrong name here would change how the column's values
        // are kept.
        return std::string(t.exact ? kExactTypeName : "NUMERIC") + "(" + std::to_string(t.precision) + "," +
               std::to_string(t.scale) + ")";
    case TPE_TYPE_INTEGER:
        return "INTEGER";
    case TPE_TYPE_SMALLINT:
        return "SMALLINT";
    case TPE_TYPE_TINYINT:
        return "TINYINT";
    case TPE_TYPE_BIGINT:
        return "BIGINT";
    case TPE_TYPE_BIT:
        return "BIT";
    case TPE_TYPE_REAL:
        return "REAL";
    case TPE_TYPE_FLOAT:
        return "FLOAT";
    case TPE_TYPE_DATE:
        return "DATE";
    case TPE_TYPE_TIME:
        return "TIME";
    case TPE_TYPE_TIMESTAMP:
        return "TIMESTAMP";
    default:
        return "VARCHAR";
    }
}

// Reads a declaration in three steps: name and sizes are split, exact names are matched, then
// parts of the name decide. False means a malformed or out-of-range size, and *out is then
// untouched. An unknown name is no failure: it becomes VARCHAR with known set to false only when
// the name is empty.
bool ParseDeclType(std::string_view decl, ColType* out)
{
    std::string u = Upper(decl);
    // Split the name from its "(a[,b])".
    size_t paren = u.find('(');
    // Without a parenthesis paren is npos, and substr then takes the whole text.
    std::string name = u.substr(0, paren);
    while (!name.empty() && AsciiSpace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    size_t b = 0;
    while (b < name.size() && AsciiSpace(static_cast<unsigned char>(name[b])))
        ++b;
    name = name.substr(b);
    // Collapse inner blanks to single ones.
    std::string n2;
    for (char c : name) {
        if (AsciiSpace(static_cast<unsigned char>(c))) {
            if (!n2.empty() && n2.back() != ' ')
                n2 += ' ';
        } else {
            n2 += c;
        }
    }
    name = n2;
    long a = 0, s = 0;
    bool has_a = false, has_s = false;
    if (paren != std::string::npos) {
        // Pointers into u's own terminated text: the scans below stop at its zero byte when the
        // closing parenthesis is missing.
        const char* p = u.c_str() + paren + 1;
        char* end;
        while (AsciiSpace(static_cast<unsigned char>(*p)))
            ++p;
        a = strtol(p, &end, 10);
        // No digits were read, as in "VARCHAR()".
        if (end == p)
            return false;
        has_a = true;
        p = end;
        while (AsciiSpace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == ',') {
            ++p;
            // No loop over blanks is needed before this number, because strtol skips them itself:
            // "NUMERIC(10, 2)" reads as 10 and 2.
            s = strtol(p, &end, 10);
            if (end == p)
                return false;
            has_s = true;
            p = end;
            while (AsciiSpace(static_cast<unsigned char>(*p)))
                ++p;
        }
        // Text after the closing parenthesis is not looked at.
        if (*p != ')')
            return false;
        if (a < 0 || s < 0)
            return false;
    }
    // For types with one size. An explicit 0 is refused, so the 0 handed to MakeType can only mean
    // that no size was written. A second number is ignored here.
    auto width = [&](int32_t code) -> bool {
        if (has_a && (a < 1 || a > static_cast<long>(TPE_MAX_WIDTH)))
            return false;
        *out = MakeType(code, has_a ? static_cast<uint32_t>(a) : 0);
        return true;
    };
    if (name == "VARCHAR" || name == "CHARACTER VARYING" || name == "CHAR VARYING" || name == "NVARCHAR" ||
        name == "VARCHAR2" || name == "TEXT" || name == "CLOB" || name == "STRING" || name == "LVARCHAR")
        return width(TPE_TYPE_VARCHAR);
    if (name == "CHARACTER" || name == "CHAR" || name == "NCHAR")
        return width(TPE_TYPE_CHARACTER);
    if (name == "VARBINARY" || name == "BINARY VARYING" || name == "BLOB" || name == "LVARBINARY")
        return width(TPE_TYPE_VARBINARY);
    if (name == "BINARY")
        return width(TPE_TYPE_BINARY);
    if (name == "NUMERIC" || name == "DECIMAL" || name == "DEC" || name == "NUMBER" || name == kExactTypeName) {
        // Precision runs from 1 to 50. Without a size MakeType supplies 32, and without a second
        // number the scale is 0.
        if (has_a && (a < 1 || a > 50))
            return false;
        // NUMERIC(5,5) passes and NUMERIC(5,6) does not. With the limit of 50 above, this also
        // keeps the scale within the int16_t it is cast to.
        if (has_s && s > a)
            return false;
        *out = MakeType(TPE_TYPE_NUMERIC, has_a ? static_cast<uint32_t>(a) : 0, static_cast<int16_t>(s));
        out->exact = name == kExactTypeName;
        return true;
    }
    // A size after an integer name is parsed but has no effect: INT(11) is a plain INTEGER.
    if (name == "INTEGER" || name == "INT" || name == "MEDIUMINT") {
        *out = MakeType(TPE_TYPE_INTEGER);
        return true;
    }
    if (name == "SMALLINT") {
        *out = MakeType(TPE_TYPE_SMALLINT);
        return true;
    }
    if (name == "TINYINT") {
        *out = MakeType(TPE_TYPE_TINYINT);
        return true;
    }
    if (name == "BIGINT" || name == "INT8") {
        *out = MakeType(TPE_TYPE_BIGINT);
        return true;
    }
    if (name == "BIT" || name == "BOOLEAN" || name == "BOOL" || name == "LOGICAL") {
        *out = MakeType(TPE_TYPE_BIT);
        return true;
    }
    if (name == "REAL") {
        *out = MakeType(TPE_TYPE_REAL);
        return true;
    }
    if (name == "FLOAT" || name == "DOUBLE" || name == "DOUBLE PRECISION") {
        *out = MakeType(TPE_TYPE_FLOAT);
        return true;
    }
    if (name == "DATE") {
        *out = MakeType(TPE_TYPE_DATE);
        return true;
    }
    if (name == "TIME") {
        *out = MakeType(TPE_TYPE_TIME);
        return true;
    }
    if (name == "TIMESTAMP" || name == "DATETIME") {
        *out = MakeType(TPE_TYPE_TIMESTAMP);
        return true;
    }
    // Any other name: the embedded database's affinity rules decide.
    if (Has(name, "INT")) {
        *out = MakeType(TPE_TYPE_INTEGER);
        return true;
    }
    if (Has(name, "CHAR") || Has(name, "CLOB") || Has(name, "TEXT"))
        return width(TPE_TYPE_VARCHAR);
    if (Has(name, "BLOB"))
        return width(TPE_TYPE_VARBINARY);
    if (Has(name, "REAL") || Has(name, "FLOA") || Has(name, "DOUB")) {
        *out = MakeType(TPE_TYPE_FLOAT);
        return true;
    }
    *out = MakeType(TPE_TYPE_VARCHAR);
    // An empty declaration, such as a view's expression column has, still returns true but is
    // marked as not known.
    out->known = !name.empty();
    return true;
}

// ---------------------------------------------------------------------------

const ColumnInfo* TableInfo::Find(std::string_view name) const
{
    // Sizes are compared first because name need not end in a zero byte. The result points into
    // cols, so it holds only while that vector stays unchanged.
    for (const ColumnInfo& c : cols)
        if (c.name.size() == name.size() && AsciiCaseCmpN(c.name.data(), name.data(), name.size()) == 0)
            return &c;
    return nullptr;
}

// Finalizing a null statement does nothing, so those not yet prepared need no test. The connection
// must still be open here.
Schema::~Schema()
{
    sqlite3_finalize(version_);
    sqlite3_finalize(info_);
    sqlite3_finalize(view_);
}

// Prepares the text without running it. On failure *err gets the connection's error.
bool Schema::Compiles(const std::string& sql, Error* err)
{
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    sqlite3_finalize(st);
    if (rc == SQLITE_OK)
        return true;
    *err = DbError(db_, rc);
    return false;
}

// Reads the list written between kViewTypesMark and the end of its comment, parted by semicolons.
// With "INTEGER;;DATE" the result has three entries, the middle one empty. No mark, no end or a
// wrong number of entries gives an empty vector.
std::vector<std::string> ViewColumnDecls(const std::string& sql, size_t count)
{
    const size_t at = sql.find(kViewTypesMark);
    const size_t end = at == std::string::npos ? at : sql.find("*/", at);
    if (end == std::string::npos)
        return {};
    std::vector<std::string> decls;
    size_t from = at + strlen(kViewTypesMark);
    // A semicolon beyond the comment's end, or none at all (npos), fails the comparison and ends
    // the loop; the last entry is added after it.
    for (size_t semi; (semi = sql.find(';', from)) < end; from = semi + 1)
        decls.push_back(sql.substr(from, semi - from));
    decls.push_back(sql.substr(from, end - from));
    // Entries belong to columns by position, so a list of another length cannot be matched up and
    // is dropped whole.
    if (decls.size() != count)
        return {};
    return decls;
}

// A view's columns made from expressions: the types written into its
// definition when it was created (none in a view made before they were).
void Schema::ViewTypes(const std::string& name, TableInfo* info)
{
    if (!view_ &&
        sqlite3_prepare_v3(db_, "SELECT sql FROM sqlite_master WHERE type = 'view' AND name = ? COLLATE NOCASE", -1,
                           SQLITE_PREPARE_PERSISTENT, &view_, nullptr) != SQLITE_OK)
        return;
    sqlite3_bind_text(view_, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    std::string sql;
    if (sqlite3_step(view_) == SQLITE_ROW) {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(view_, 0));
        sql = t ? t : "";
    }
    // The text is copied into sql before this point, since the reset makes the column pointer
    // invalid. A statement left inside its rows would also keep its read transaction open.
    sqlite3_reset(view_);
    sqlite3_clear_bindings(view_);
    const std::vector<std::string> decls = ViewColumnDecls(sql, info->cols.size());
    for (size_t i = 0; i < decls.size(); ++i) {
        ColumnInfo& c = info->cols[i];
        ColType t;
        // A declared type from the table wins; an entry from the list fills in a column that has
        // none.
        if (c.decl.empty() && ParseDeclType(decls[i], &t)) {
            c.decl = decls[i];
            c.type = t;
        }
    }
}

// Drops the cached tables when the schema's version number has changed. References handed out by
// Table die with them, so none may be held across this call.
void Schema::Refresh()
{
    if (!version_ && sqlite3_prepare_v3(db_, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &version_,
                                        nullptr) != SQLITE_OK)
        return;
    // Stands when the step gives no row: unless -2 was also the last value seen, the cache is then
    // dropped rather than trusted.
    int64_t v = -2;
    if (sqlite3_step(version_) == SQLITE_ROW)
        v = sqlite3_column_int64(version_, 0);
    sqlite3_reset(version_);
    if (v != version_seen_) {
        tables_.clear();
        // Another connection changed the schema: the engine notices only when
        // a statement that reads a table starts, and compiles against its own
        // copy until then, so a statement prepared now would be described by
        // the old tables (and then run, prepared again by the engine, against
        // the new ones). Reading the schema table brings its copy up to date.
        if (version_seen_ >= 0)
            sqlite3_exec(db_, "SELECT 1 FROM sqlite_schema LIMIT 0", nullptr, nullptr, nullptr);
        version_seen_ = v;
    }
}

// Returns the cached description, reading it on first use. The key is in lower case, so "Orders"
// and "ORDERS" share one entry. A name without columns is cached too, with exists false, until
// Refresh clears the map; the reference holds as long.
const TableInfo& Schema::Table(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        c = AsciiLower(c);
    auto it = tables_.find(key);
    if (it != tables_.end())
        return it->second;
    TableInfo info;
    if (info_ || sqlite3_prepare_v3(db_, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)", -1,
                                    SQLITE_PREPARE_PERSISTENT, &info_, nullptr) == SQLITE_OK) {
        // An earlier read that ran out of memory left the statement inside
        // its rows: it starts over, or its rows would be that table's rest.
        sqlite3_reset(info_);
        sqlite3_bind_text(info_, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(info_) == SQLITE_ROW) {
            ColumnInfo c;
            const char* n = reinterpret_cast<const char*>(sqlite3_column_text(info_, 0));
            const char* d = reinterpret_cast<const char*>(sqlite3_column_text(info_, 1));
            c.name = n ? n : "";
            c.decl = d ? d : "";
            // A declaration with a bad size, such as NUMERIC(99), leaves the column usable as
            // VARCHAR of the greatest width, while decl keeps the text as written.
            if (!ParseDeclType(c.decl, &c.type))
                c.type = MakeType(TPE_TYPE_VARCHAR);
            c.notnull = sqlite3_column_int(info_, 2) != 0;
            // pk holds the column's place in the primary key, counted from 1, and 0 for a column
            // outside it.
            c.key = sqlite3_column_int(info_, 3) != 0;
            info.cols.push_back(std::move(c));
        }
        // A single INTEGER primary key is the table's row id: the embedded
        // database gives it the next number for a NULL, so the SQL layer refuses
        // NULL for it (sqltext.cc, RowIdKey).
        int keys = 0;
        for (size_t i = 0; i < info.cols.size(); ++i)
            if (info.cols[i].key)
                ++keys, info.rowid_key = static_cast<int>(i);
        // The count is tested first, so cols is indexed only when the loop found exactly one key.
        // The declaration must be the word INTEGER itself: a key declared INT is no row id.
        if (keys != 1 || AsciiCaseCmp(info.cols[info.rowid_key].decl.c_str(), "INTEGER") != 0)
            info.rowid_key = -1;
        sqlite3_reset(info_);
        sqlite3_clear_bindings(info_);
        info.exists = !info.cols.empty();
        // One call handles the whole table, hence the break. A real table with an undeclared
        // column comes here too; the query in ViewTypes asks for views and finds nothing for it.
        for (const ColumnInfo& c : info.cols) {
            if (c.decl.empty()) {
                ViewTypes(name, &info);
                break;
            }
        }
    }
    return tables_.emplace(key, std::move(info)).first->second;
}

}  // namespace esql
