// Connect-string keywords: the process-wide keyword table, the splitting of
// a connect string into it, its completion from the data-source settings,
// and the process-wide connect-option block filled from it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/conn.h"
#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "util/util.h"

// Turns a connect string into one shared table of keyword values, fills the gaps from stored
// settings and hands the result on through lookups and g_ConnOptions. ParseConnStr runs the stages
// in order: clear, split, complete. Rows can also be set singly with SetConnKey before
// CompleteConnKeys runs. The supplied flag links the stages, since completion leaves a supplied
// row alone. FillConnOptions reads the finished table, so it belongs after them. Rows must stand
// in ConnKey order, because lookups index the table by the enum. Quoting of values and the
// password text form work without the table.
ConnKeyRow ConnKeyTable[CK_COUNT] = {
    {"DSN", nullptr, 1, 0, 0, nullptr},
    {"UID", "UID", 1, 129, 0, nullptr},
    {"READONLY", "ReadOnly", 1, 5, 0, nullptr},
    {"PWD", "PWD", 0, 129, 0, nullptr},
    {"FBS", "FetchBufferSize", 1, 5, 0, nullptr},
    {"NLB", "NoLoginBox", 1, 5, 0, nullptr},
    {"MAXROWS", "MaxRows", 1, 5, 0, nullptr},
    {"NOAC", "NoAutoCommit", 1, 6, 0, nullptr},
    {"JET", "JET", 1, 6, 0, nullptr},
    {"NRSSL", "NoRowsetSizeLimit", 1, 6, 0, nullptr},
    {"DRIVER", nullptr, 1, 81, 0, nullptr},
    {"FDSN", "File DSN", 0, 5, 0, nullptr},
    {"INITSQL", "InitialSQL", 1, 81, 0, nullptr},
    {"DYN_CURS_SENSITIVITY", "DynCursSensitivity", 1, 10, 0, nullptr},
    {"DATABASENAME", "DatabaseName", 1, 81, 0, nullptr},
    {"HOSTNAME", "HostName", 1, 41, 0, nullptr},
    {"PORT", "Port", 1, 41, 0, nullptr},
    {"SHOWREMARKS", "ShowRemarks", 1, 6, 0, nullptr},
    {"FILEDSN", nullptr, 1, 256, 0, nullptr},
    {"SQLDBMSNAME", "SqlDbmsName", 1, 41, 0, nullptr},
    {"DEFTXNISO", "DefaultTxnIso", 1, 41, 0, nullptr},
    {"IV", "IncludeViews", 1, 5, 0, nullptr},
    {"IA", "IncludeAll", 1, 5, 0, nullptr},
};

namespace {

constexpr int kIniFirstBuffer = 1024;
constexpr int kIniMaxBuffer = 64 * 1024;

// Paths and numbers are taken whole from the settings; every other value is
// cut to its keyword's limit.
bool TakenWhole(int row) { return row == CK_DATABASENAME || row == CK_INITSQL || row == CK_MAXROWS || row == CK_FBS; }

// Runs a settings read whole: the buffer grows while the value fills it.
// read(buffer, size) returns 0 when nothing could be read.
template <class Read>
std::string ReadWhole(Read read)
{
    // A value that exactly fills the buffer may have been cut, so it is read again at double the
    // size. With 1024 bytes, 1022 characters are accepted, while 1023 lead to a second read with
    // 2048. At 64 KB the loop takes what it has, at most 65535 bytes.
    for (int size = kIniFirstBuffer;; size *= 2) {
        std::string buf(static_cast<size_t>(size), '\0');
        if (read(buf.data(), size) == 0)
            buf[0] = '\0';
        buf[static_cast<size_t>(size) - 1] = '\0';
        size_t n = strlen(buf.c_str());
        if (n + 1 < static_cast<size_t>(size) || size >= kIniMaxBuffer) {
            buf.resize(n);
            return buf;
        }
    }
}

// Key of a section of odbc.ini; "" when missing or when the installer is
// not there.
std::string ReadIni(const char* section, const char* key)
{
    if (section == nullptr || section[0] == '\0' || key == nullptr || key[0] == '\0')
        return std::string();
    // The lambda reports success every time, so the buffer alone decides the result. A missing key
    // and an empty one both come back as "", which is what the LastUser fallback in
    // CompleteConnKeys tests for.
    return ReadWhole([&](char* buf, int size) {
        Inst_GetPrivateProfileString(section, key, "", buf, size, "odbc.ini");
        return 1;
    });
}

std::string ReadFileDsn(const char* file, const char* key)
{
    return ReadWhole([&](char* buf, int size) { return Inst_ReadFileDSN(file, "ODBC", key, buf, size); });
}

void FreeValue(ConnKeyRow& row)
{
    // Each value is its own allocation, so equal pointers mean that this is the PWD row. Its text
    // is overwritten before the memory is released.
    if (row.value != nullptr && row.value == ConnKeyTable[CK_PWD].value)
        memset(row.value, 0, strlen(row.value));
    free(row.value);
    row.value = nullptr;
}

void ClearTable()
{
    for (ConnKeyRow& row : ConnKeyTable) {
        FreeValue(row);
        row.supplied = 0;
    }
}

}  // namespace

namespace {

// One "keyword=value" of a connect string from `at`; `at` moves past it and
// its ';'. A value in braces may hold ';', '=' and '{', and "}}" stands for
// one '}'; text between the closing brace and the next ';' is dropped. A
// brace that never closes runs to the end of the string. A part without '='
// has an empty keyword.
void NextAttribute(std::string_view text, size_t* at, std::string_view* key, std::string* value)
{
    // Either path moves the position forward by at least one character, which lets the caller's
    // loop end. For "PWD={a;b}}c};UID=x" the first call yields PWD with the value a;b}c and leaves
    // the position at the U of UID.
    size_t i = *at;
    size_t eq = text.find_first_of("=;", i);
    // A ';' found before any '=' ends a part without a value. The value argument keeps its old
    // content here, so the caller must check for an empty keyword first.
    if (eq == std::string_view::npos || text[eq] == ';') {
        *key = std::string_view();
        *at = eq == std::string_view::npos ? text.size() : eq + 1;
        return;
    }
    *key = text.substr(i, eq - i);
    value->clear();
    size_t j = eq + 1;
    if (j < text.size() && text[j] == '{') {
        for (++j; j < text.size(); ++j) {
            if (text[j] == '}') {
                if (j + 1 < text.size() && text[j + 1] == '}') {
                    *value += '}';
                    ++j;
                    continue;
                }
                break;
            }
            *value += text[j];
        }
    } else {
        size_t semi = text.find(';', j);
        *value = text.substr(j, semi == std::string_view::npos ? std::string_view::npos : semi - j);
        j = semi == std::string_view::npos ? text.size() : semi;
    }
    size_t semi = text.find(';', j);
    *at = semi == std::string_view::npos ? text.size() : semi + 1;
}

}  // namespace

void SplitConnStr(const char* text)
{
    if (text == nullptr)
        return;
    const std::string_view all(text);
    std::string value;
    for (size_t at = 0; at < all.size();) {
        std::string_view key;
        NextAttribute(all, &at, &key, &value);
        if (key.empty())
            continue;
        for (ConnKeyRow& row : ConnKeyTable) {
            // The key is a view without a terminator, so the lengths are compared first and the
            // text compare is bounded. Equal lengths also keep a mere prefix such as "DATABASE"
            // from matching DATABASENAME. Blanks around a keyword are not trimmed.
            if (strlen(row.key) == key.size() && ascii_strncasecmp(row.key, key.data(), key.size()) == 0) {
                // A keyword given twice keeps its first value.
                if (row.supplied)
                    break;
                char* copy = strdup(value.c_str());
                // When the copy fails the row stays unsupplied, so completion may still fill it
                // from the settings.
                if (copy != nullptr) {
                    FreeValue(row);
                    row.value = copy;
                    row.supplied = 1;
                }
                break;
            }
        }
    }
}

std::string ConnStrValue(const std::string& value, bool braced)
{
    // An '=' needs no braces, because NextAttribute takes an unbraced value up to the next ';'.
    // For example, a}b becomes {a}}b}, which splits back into a}b.
    const bool plain = value.find_first_of(";{}") == std::string::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain && !braced)
        return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    out += '}';
    return out;
}

void CompleteConnKeys()
{
    const std::string dsn = ConnKeyValue(CK_DSN);
    const std::string fileDsn = ConnKeyValue(CK_FILEDSN);
    for (int i = 0; i < CK_COUNT; ++i) {
        ConnKeyRow& row = ConnKeyTable[i];
        if (row.supplied || row.iniKey == nullptr)
            continue;
        std::string value;
        // Exactly one source serves all rows: the DSN's section, else the file DSN, else
        // "Default". A key missing from a named DSN does not fall back to "Default" and becomes an
        // empty value. File DSNs are searched by the connect-string keyword, not by the odbc.ini
        // key.
        if (!dsn.empty()) {
            value = ReadIni(dsn.c_str(), row.iniKey);
            if (value.empty() && i == CK_UID)
                value = ReadIni(dsn.c_str(), "LastUser");
        } else if (!fileDsn.empty()) {
            value = ReadFileDsn(fileDsn.c_str(), row.key);
        } else {
            value = ReadIni("Default", row.iniKey);
        }
        // maxLength counts the terminator, so a UID limit of 129 keeps at most 128 bytes. The
        // limit of 5 on NLB still holds "TRUE", and "FALSE" cut to "FALS" remains not true.
        if (!TakenWhole(i) && row.maxLength > 0 && value.size() > row.maxLength - 1)
            value.resize(utf8_cut(value.c_str(), value.size(), row.maxLength - 1));
        char* copy = strdup(value.c_str());
        if (copy == nullptr)
            return;  // out of memory: the remaining rows stay absent
        FreeValue(row);
        row.value = copy;
    }
}

void ParseConnStr(const char* text, int)
{
    ClearTable();
    if (text == nullptr)
        return;
    SplitConnStr(text);
    CompleteConnKeys();
}

bool SetConnKey(ConnKey key, const char* value)
{
    // Copying before freeing keeps the old value when memory runs out, and lets the argument point
    // into the row itself. A null is stored as a supplied "", which stops completion from filling
    // the row.
    char* copy = strdup(value != nullptr ? value : "");
    if (copy == nullptr)
        return false;
    FreeValue(ConnKeyTable[key]);
    ConnKeyTable[key].value = copy;
    ConnKeyTable[key].supplied = 1;
    return true;
}

const char* ConnKeyValue(ConnKey key)
{
    const char* v = ConnKeyTable[key].value;
    return v != nullptr ? v : "";
}

bool ConnBoolText(const char* value)
{
    return value != nullptr && (ascii_strcasecmp(value, "TRUE") == 0 || ascii_strcasecmp(value, "YES") == 0);
}

bool ConnKeyBool(ConnKey key) { return ConnBoolText(ConnKeyTable[key].value); }

char* GetDsnDriverName()
{
    const char* dsn = ConnKeyValue(CK_DSN);
    std::string name;
    if (dsn[0] != '\0')
        name = ReadIni("ODBC Data Sources", dsn);
    if (name.size() > 254)
        name.resize(utf8_cut(name.c_str(), name.size(), 254));
    return strdup(name.c_str());
}

void FillConnOptions()
{
    ConnOptions& o = g_ConnOptions;
    o.jet = ConnKeyBool(CK_JET) ? 1 : 0;
    o.noAutoCommit = ConnKeyBool(CK_NOAC) ? 1 : 0;
    o.noRowsetSizeLimit = ConnKeyBool(CK_NRSSL) ? 1 : 0;
    o.showRemarks = ConnKeyBool(CK_SHOWREMARKS) ? 1 : 0;
    // Text without a leading number gives 0, and "250 rows" gives 250.
    o.maxRows = static_cast<int32_t>(strtol(ConnKeyValue(CK_MAXROWS), nullptr, 10));
    o.dynCursSensitivity = OA_ParseDynCursSensitivity(ConnKeyValue(CK_DYNCURS));
    // The block owns its own copies, so these texts outlive the next clearing of the table.
    free(o.initialSql);
    o.initialSql = nullptr;
    if (ConnKeyValue(CK_INITSQL)[0] != '\0')
        o.initialSql = strdup(ConnKeyValue(CK_INITSQL));
    free(o.sqlDbmsName);
    o.sqlDbmsName = nullptr;
    if (ConnKeyValue(CK_SQLDBMSNAME)[0] != '\0')
        o.sqlDbmsName = strdup(ConnKeyValue(CK_SQLDBMSNAME));
    // Names are matched in exact letter case. Empty text gives 0, while any other unlisted text,
    // "Read Committed" included, selects read committed.
    const char* iso = ConnKeyValue(CK_DEFTXNISO);
    if (iso[0] == '\0')
        o.defaultTxnIso = 0;
    else if (strcmp(iso, "Read Uncommitted") == 0)
        o.defaultTxnIso = SQL_TXN_READ_UNCOMMITTED;
    else if (strcmp(iso, "Repeatable Read") == 0)
        o.defaultTxnIso = SQL_TXN_REPEATABLE_READ;
    else if (strcmp(iso, "Serializable") == 0)
        o.defaultTxnIso = SQL_TXN_SERIALIZABLE;
    else
        o.defaultTxnIso = SQL_TXN_READ_COMMITTED;
}

// ---------------------------------------------------------------------------
// Scrambled password text
// ---------------------------------------------------------------------------

namespace {

// The arithmetic relies on unsigned 32-bit wrap-around in the step from the seed. A wider type
// would change the sequence and make stored texts unreadable.
uint32_t NextKey(uint32_t state) { return (state * 6084u + 99991u) % 480436u; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Other characters count as 0, so a damaged text gives different bytes, not an error.
    return 0;
}

}  // namespace

char* ScramblePassword(const char* password)
{
    if (password == nullptr)
        return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "1";
    // Seed and stepping must match UnscramblePassword. The first byte is combined with B7, the
    // seed's low byte, so "A" (41) becomes "1F6".
    uint32_t state = 0x5ac1e0b7u;
    for (const char* p = password; *p != '\0'; ++p) {
        auto b = static_cast<unsigned char>(static_cast<unsigned char>(*p) ^ (state & 0xFF));
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
        state = NextKey(state);
    }
    return strdup(out.c_str());
}

char* UnscramblePassword(const char* text)
{
    if (text == nullptr || strlen(text) < 2 || text[0] != '1')
        return nullptr;
    std::string out;
    uint32_t state = 0x5ac1e0b7u;
    // Digits are taken in pairs, and an odd one at the end is ignored.
    for (const char* p = text + 1; p[0] != '\0' && p[1] != '\0'; p += 2) {
        auto b = static_cast<unsigned char>(HexValue(p[0]) << 4 | HexValue(p[1]));
        out += static_cast<char>(b ^ (state & 0xFF));
        state = NextKey(state);
    }
    return strdup(out.c_str());
}
