// Random sequences of ODBC calls with random arguments: attributes,
// bindings (column-wise and row-wise, at any address and buffer length),
// prepare, execute, parameters and values supplied at execution, fetches in
// every direction and with any offset, SQLSetPos, SQLBulkOperations,
// SQLGetData, close and free, on statements of every cursor kind. No call
// sequence may crash the driver, trip a sanitizer, leak, or leave a handle
// unusable; and on a static or keyset-driven cursor over a table nobody
// changes, a fetch lands where the ODBC positioning rules say (rows, or no
// data when the target is out of range), never on another row.
//
// Usage: fuzz_callseq [SESSIONS [STEPS [SEED [ONLY]]]]
// Each session runs STEPS calls in a child process of its own on a fresh
// database, the driver variant alternating (Unicode, ANSI), so that a fault
// ends one session and the others still run; two sessions run at a time.
// Session N's calls are fixed by SEED + N. SESSIONS is a count (sessions 0
// to SESSIONS-1) or a range FIRST-LAST (those sessions of a longer run, both
// included), so that a long run can be cut into parts that run side by side
// and each part still runs the very sessions the whole run would. A line is
// printed as each session ends. A fault is reported with the calls that led
// to it; the exit status is 1 when any session failed. ONLY runs that one
// session alone and prints every call it makes (to follow a fault up).
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kvtest.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

namespace {

// ---------------------------------------------------------------------------
// The calls of the session so far: the last ones are printed when the
// session dies (from a signal handler or the sanitizer's death callback, so
// the ring is plain memory written with write(2)).
// ---------------------------------------------------------------------------

constexpr int kRing = 64;
constexpr size_t kLine = 240;
char g_ring[kRing][kLine];
long g_steps = 0;  // calls recorded so far
bool g_verbose = false;

void Say(const char* text, size_t n)
{
    while (n > 0) {
        const ssize_t done = write(2, text, n);
        if (done <= 0)
            return;
        text += done;
        n -= static_cast<size_t>(done);
    }
}

void SayText(const char* text) { Say(text, strlen(text)); }

void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...)
{
    if (g_verbose && g_steps > 0) {
        // The call before, with its answer and, when it was slow, its time.
        static auto last = std::chrono::steady_clock::now();
        const auto now = std::chrono::steady_clock::now();
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
        last = now;
        SayText(g_ring[(g_steps - 1) % kRing]);
        if (ms >= 100) {
            char took[40];
            snprintf(took, sizeof took, " (%ld ms)", ms);
            SayText(took);
        }
        SayText("\n");
    }
    char* line = g_ring[g_steps % kRing];
    va_list args;
    va_start(args, format);
    const int n = snprintf(line, kLine, "%6ld ", g_steps);
    vsnprintf(line + (n > 0 ? n : 0), kLine - static_cast<size_t>(n > 0 ? n : 0), format, args);
    va_end(args);
    ++g_steps;
}

// Appends the answer of the call noted last.
void Answer(SQLRETURN rc, const char* state = "")
{
    if (g_steps == 0)
        return;
    char* line = g_ring[(g_steps - 1) % kRing];
    const size_t at = strnlen(line, kLine);
    snprintf(line + at, kLine - at, " -> %d %s", static_cast<int>(rc), state);
}

void SayCalls()
{
    SayText("\nfuzz_callseq: the last calls of the session:\n");
    const long first = g_steps > kRing ? g_steps - kRing : 0;
    for (long i = first; i < g_steps; ++i) {
        SayText(g_ring[i % kRing]);
        SayText("\n");
    }
}

void OnFatalSignal(int sig)
{
    SayCalls();
    signal(sig, SIG_DFL);
    raise(sig);
}

// ---------------------------------------------------------------------------
// Values the random choices are made from.
// ---------------------------------------------------------------------------

constexpr int kRoRows = 12;  // rows of table ro, never changed
// The largest rowset a session's buffers hold: the driver lowers a larger
// size to 100, unless the connection asks for no limit (NRSSL), when a
// session asks for 120 at most.
constexpr SQLULEN kMostRows = 120;
constexpr size_t kArena = 320 * 1024;

const long kOffsets[] = {0,
                         1,
                         -1,
                         2,
                         -2,
                         3,
                         -4,
                         5,
                         kRoRows - 1,
                         kRoRows,
                         kRoRows + 1,
                         -kRoRows,
                         -kRoRows - 1,
                         INT32_MAX,
                         INT32_MIN,
                         static_cast<long>(UINT32_MAX),
                         1L << 32,
                         (1L << 32) + 1,
                         -(1L << 32) + 1,
                         -(1L << 32) - 1,
                         LONG_MAX,
                         LONG_MIN,
                         LONG_MAX - 1,
                         LONG_MIN + 1,
                         LONG_MAX / 2};

const SQLSMALLINT kCTypes[] = {SQL_C_CHAR,           SQL_C_WCHAR,       SQL_C_SLONG,   SQL_C_ULONG,     SQL_C_SSHORT,
                               SQL_C_USHORT,         SQL_C_STINYINT,    SQL_C_BIT,     SQL_C_SBIGINT,   SQL_C_UBIGINT,
                               SQL_C_DOUBLE,         SQL_C_FLOAT,       SQL_C_NUMERIC, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,
                               SQL_C_TYPE_TIMESTAMP, SQL_C_BINARY,      SQL_C_DEFAULT, SQL_C_WCHAR,     SQL_C_CHAR,
                               SQL_C_WCHAR,          SQL_C_INTERVAL_DAY};

const SQLSMALLINT kSqlTypes[] = {SQL_INTEGER,   SQL_VARCHAR,        SQL_WVARCHAR, SQL_NUMERIC,  SQL_DOUBLE,
                                 SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP, SQL_CHAR,     SQL_SMALLINT, SQL_LONGVARCHAR};

// The statements a session runs. Those over ro only read it: the session
// never changes ro through a cursor over it.
struct Query {
    const char* sql;
    bool ro;       // reads ro: no change goes through its cursor
    bool landing;  // all of ro ordered by id: the landing is checked
    int params;    // parameter markers
    bool select;   // has a result
};

const Query kQueries[] = {
    {"SELECT id, name, n, d, w, f FROM ro ORDER BY id", true, true, 0, true},
    {"SELECT id, w, name FROM ro ORDER BY id", true, true, 0, true},
    {"SELECT id, name, n, d, w, f FROM rw ORDER BY id", false, false, 0, true},
    {"SELECT id, w, name, n FROM rw WHERE id >= ? ORDER BY id", false, false, 1, true},
    {"SELECT w, id, d FROM rw", false, false, 0, true},
    {"SELECT id, name FROM ro WHERE id > ? ORDER BY id", true, false, 1, true},
    {"SELECT r.id, o.name FROM rw r, ro o WHERE r.id = o.id ORDER BY r.id", true, false, 0, true},
    {"SELECT COUNT(*), MAX(w) FROM rw", false, false, 0, true},
    {"INSERT INTO rw (id, name, n, d, w, f) VALUES (?, ?, ?, ?, ?, ?)", false, false, 6, false},
    {"UPDATE rw SET name = ?, w = ? WHERE id = ?", false, false, 3, false},
    {"DELETE FROM rw WHERE id = ?", false, false, 1, false},
    {"SELECT nothing FROM ro", true, false, 0, false},
};
constexpr int kSelects = 8;  // the first queries, those with a result

// The texts bound buffers are filled with (UTF-8; some not ASCII).
const char* const kTexts[] = {
    "",     "a",          "zz",           "héllo", "日本語", "x\xF0\x9F\x98\x80y",
    "12.5", "2024-02-29", "not a number", "-7",    "1e3",    "0123456789012345678901234567890123456789012"};

struct Rng {
    std::mt19937_64 g;
    explicit Rng(uint64_t seed) : g(seed) {}
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(g() % n); }
    bool OneIn(size_t n) { return Below(n) == 0; }
    long Between(long lo, long hi) { return lo + static_cast<long>(Below(static_cast<size_t>(hi - lo + 1))); }
    template <class T, size_t N>
    T Of(const T (&a)[N])
    {
        return a[Below(N)];
    }
};

// ---------------------------------------------------------------------------
// A statement of the session and what the session knows of it.
// ---------------------------------------------------------------------------

struct Binding {
    SQLUSMALLINT column = 0;
    SQLSMALLINT cType = 0;
    size_t at = 0;  // offset of row 0's data in the arena (column-wise) or in the row (row-wise)
    SQLLEN bufLen = 0;
    size_t lenAt = 0;  // offset of row 0's length, likewise
};

struct Stmt {
    SQLHSTMT h = nullptr;
    std::vector<unsigned char> arena = std::vector<unsigned char>(kArena);
    // Attributes as last set (the driver may have changed them: read back
    // where it matters).
    SQLULEN bindType = 0;  // 0 column-wise, else the row's size
    bool hasStatus = false, hasFetched = false;
    std::array<SQLUSMALLINT, kMostRows + 8> status{};
    std::array<SQLUSMALLINT, kMostRows + 8> operation{};
    SQLULEN fetched = 0;
    SQLULEN extCount = 0;
    std::array<SQLUSMALLINT, kMostRows + 8> extStatus{};
    SQLLEN bindOffset = 0;
    unsigned char bookmark[16] = {};
    bool hasBookmark = false;  // SQL_ATTR_FETCH_BOOKMARK_PTR points at bookmark
    std::vector<Binding> bound;
    // The statement text in force (-1 none) and whether it was executed.
    int query = -1;
    bool executed = false;
    bool needData = false;  // an execute, SQLSetPos or bulk operation waits for values
    // A cursor over ro may be open: no change goes through the statement
    // (set by an execute of a query over ro, cleared by a close or an
    // execute of another statement that succeeded).
    bool onRo = false;
    // The landing model: known while the session can tell where the
    // cursor stands (a static or keyset-driven cursor over ro).
    bool checked = false;
    bool onRowset = false;  // the last fetch delivered rows
    long cur = 0;           // first row of the rowset; 0 before the start, rows + 1 after the end
    long lastSize = 1;
    // Parameter buffers.
    std::vector<unsigned char> params = std::vector<unsigned char>(24 * 1024);
    SQLULEN paramBindType = SQL_PARAM_BIND_BY_COLUMN;
};

// The arena's layout: data and lengths of up to kMostRows rows of each of 8
// bindings. Column-wise: binding k's data at k * kDataSpan, lengths at
// kLenBase + k * kLenSpan. Row-wise: row r at r * row size, row size at
// most kRowMax.
constexpr size_t kMaxBufLen = 96;
constexpr size_t kDataSpan = ((kMaxBufLen + 16) * kMostRows + 64 + 63) / 64 * 64;
constexpr size_t kLenBase = 9 * kDataSpan;
constexpr size_t kLenSpan = ((sizeof(SQLLEN) + 1) * kMostRows + 64 + 63) / 64 * 64;
constexpr size_t kRowMax = 1024;
constexpr size_t kSlack = 2048;  // room for a bind offset
static_assert(kLenBase + 9 * kLenSpan + kSlack < kArena, "arena too small");
static_assert(kRowMax * kMostRows + kSlack < kArena, "arena too small for row-wise rows");

// ---------------------------------------------------------------------------
// The session.
// ---------------------------------------------------------------------------

class Session {
public:
    Session(uint64_t seed, long steps) : r_(seed), steps_(steps) {}

    int Run();

private:
    Rng r_;
    long steps_;
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    std::vector<Stmt> st_ = std::vector<Stmt>(3);
    bool autocommit_ = true;
    int odbcVersion_ = SQL_OV_ODBC3;
    // Half the sessions put buffers at any address and give them any
    // length; the others keep every buffer, row and length 8-aligned, so
    // that they get past what the first kind finds.
    bool odd_ = false;
    bool nrssl_ = false;

    size_t Skew(size_t most) { return odd_ ? r_.Below(most) : 0; }
    size_t Even(size_t n) { return odd_ ? n : (n + 7) / 8 * 8; }
    std::vector<unsigned char> scratch_ = std::vector<unsigned char>(4096);

    bool Connect();
    bool Exec(SQLHSTMT h, const char* sql);
    std::string Diag(SQLSMALLINT type, SQLHANDLE h);
    [[noreturn]] void Fail(const char* what, long detail = 0);
    // A wrong answer the session goes on after (the statement is no longer
    // followed): the session fails at its end.
    void Report(Stmt& s, const char* what, long detail);
    int reported_ = 0;

    void Step();
    void SetAttr(Stmt& s);
    void BindCol(Stmt& s, int column = -1, SQLSMALLINT cType = 0, SQLLEN bufLen = -1);
    void FillBound(Stmt& s);
    void BindParams(Stmt& s);
    void Prepare(Stmt& s, bool direct);
    void Execute(Stmt& s);
    SQLRETURN FeedData(Stmt& s, SQLRETURN rc);
    void Executed(Stmt& s, SQLRETURN rc);
    void Fetch(Stmt& s);
    void SetPos(Stmt& s);
    void Bulk(Stmt& s);
    void GetData(Stmt& s);
    void Describe(Stmt& s);
    void OpenCursor(Stmt& s, bool forChange, bool bulk = false);
    void FreeStmt(Stmt& s);
    void Transaction();
    void CheckLanding(Stmt& s, SQLSMALLINT orientation, long offset, SQLRETURN rc, bool extended);
    void Finish();

    SQLULEN RowsetSize(Stmt& s);
    SQLULEN CursorType(Stmt& s);
};

std::string Session::Diag(SQLSMALLINT type, SQLHANDLE h)
{
    std::string first;
    for (SQLSMALLINT i = 1; i < 12; ++i) {
        SQLCHAR state[6] = {0}, msg[600];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        // A short buffer now and then: the message is cut, never overrun.
        const SQLSMALLINT size =
            r_.OneIn(8) ? static_cast<SQLSMALLINT>(r_.Below(12)) : static_cast<SQLSMALLINT>(sizeof msg);
        const SQLRETURN rc = SQLGetDiagRec(type, h, i, state, &native, msg, size, &len);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (first.empty())
            first = reinterpret_cast<char*>(state);
    }
    return first;
}

void Session::Report(Stmt& s, const char* what, long detail)
{
    char line[400];
    snprintf(line, sizeof line, "\nfuzz_callseq: FAULT: %s (%ld)\n", what, detail);
    SayText(line);
    // The calls that led to the first; the one call of each later.
    if (reported_++ == 0) {
        SayCalls();
    } else {
        SayText(g_ring[(g_steps - 1) % kRing]);
        SayText("\n");
    }
    s.checked = false;
}

void Session::Fail(const char* what, long detail)
{
    char line[400];
    snprintf(line, sizeof line, "\nfuzz_callseq: FAULT: %s (%ld)\n", what, detail);
    SayText(line);
    SayCalls();
    _exit(3);
}

bool Session::Exec(SQLHSTMT h, const char* sql)
{
    SQLFreeStmt(h, SQL_CLOSE);
    return SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS));
}

bool Session::Connect()
{
    odbcVersion_ = r_.OneIn(4) ? SQL_OV_ODBC2 : SQL_OV_ODBC3;
    odd_ = r_.OneIn(2);
    Note("session: ODBC %d, %s driver, buffers %s", odbcVersion_ == SQL_OV_ODBC3 ? 3 : 2,
         kv::Unicode() ? "Unicode" : "ANSI", odd_ ? "at any address" : "8-aligned");
    SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(odbcVersion_)), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    nrssl_ = r_.OneIn(3);
    const std::string cs = kv::ConnStr(kv::FreshDb("callseq"), nrssl_ ? "NRSSL=YES;" : "");
    if (!SQL_SUCCEEDED(
            SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        return false;
    for (Stmt& s : st_)
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s.h)))
            return false;
    SQLHSTMT h = st_[0].h;
    const char* ddl[] = {
        "CREATE TABLE ro (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), n NUMERIC(10,2), d DATE, "
        "w VARCHAR(40), f FLOAT)",
        "CREATE TABLE rw (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), n NUMERIC(10,2), d DATE, "
        "w VARCHAR(40), f FLOAT)",
    };
    for (const char* sql : ddl)
        if (!Exec(h, sql))
            return false;
    for (int i = 1; i <= kRoRows; ++i) {
        char sql[300];
        snprintf(sql, sizeof sql,
                 "INSERT INTO ro VALUES (%d, 'n%d', %d.25, {d '2024-01-%02d'}, 'wide %d \xC3\xA9t\xC3\xA9', %d.5)", i,
                 i, i, i, i, i);
        if (!Exec(h, sql))
            return false;
        if (i <= 8) {
            memcpy(sql + 12, "rw", 2);  // INSERT INTO rw ...
            if (!Exec(h, sql))
                return false;
        }
    }
    SQLFreeStmt(h, SQL_CLOSE);
    return true;
}

SQLULEN Session::RowsetSize(Stmt& s)
{
    SQLULEN v = 1;
    SQLGetStmtAttr(s.h, SQL_ATTR_ROW_ARRAY_SIZE, &v, 0, nullptr);
    return v;
}

SQLULEN Session::CursorType(Stmt& s)
{
    SQLULEN v = SQL_CURSOR_FORWARD_ONLY;
    SQLGetStmtAttr(s.h, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr);
    return v;
}

void Session::SetAttr(Stmt& s)
{
    SQLINTEGER attr = 0;
    SQLPOINTER value = nullptr;
    switch (r_.Below(17)) {
    case 0:
    case 1: {
        const SQLULEN types[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN,
                                 SQL_CURSOR_DYNAMIC, 7};
        attr = SQL_ATTR_CURSOR_TYPE;
        value = reinterpret_cast<SQLPOINTER>(r_.Of(types));
        break;
    }
    case 2:
    case 3: {
        const SQLULEN kinds[] = {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES,
                                 SQL_CONCUR_ROWVER,    SQL_CONCUR_LOCK, SQL_CONCUR_VALUES};
        attr = SQL_ATTR_CONCURRENCY;
        value = reinterpret_cast<SQLPOINTER>(r_.Of(kinds));
        break;
    }
    case 4:
    case 5: {
        // Sizes the session's buffers hold (a connection without NRSSL
        // lowers any size to 100).
        const SQLULEN sizes[] = {1, 1, 2, 3, 4, 5, 8, 13, 0, 100, 101, 1UL << 32, ULONG_MAX};
        attr = r_.OneIn(4) ? SQL_ROWSET_SIZE : SQL_ATTR_ROW_ARRAY_SIZE;
        SQLULEN size = r_.Of(sizes);
        if (nrssl_ && size > kMostRows)
            size = kMostRows;
        value = reinterpret_cast<SQLPOINTER>(size);
        break;
    }
    case 6: {
        // Column-wise, or rows of any size (odd ones put every row's
        // cells at odd addresses).
        const SQLULEN sizes[] = {0, 0, 64, 65, 97, 200, 333, kRowMax};
        attr = SQL_ATTR_ROW_BIND_TYPE;
        value = reinterpret_cast<SQLPOINTER>(Even(r_.Of(sizes)));
        if (SQL_SUCCEEDED(SQLSetStmtAttr(s.h, attr, value, 0)))
            s.bindType = reinterpret_cast<SQLULEN>(value);
        Note("stmt %p SetStmtAttr(ROW_BIND_TYPE, %lu)", (void*)s.h, static_cast<unsigned long>(s.bindType));
        return;
    }
    case 7: {
        const SQLULEN v[] = {SQL_UB_OFF, SQL_UB_VARIABLE, SQL_UB_ON};
        attr = SQL_ATTR_USE_BOOKMARKS;
        value = reinterpret_cast<SQLPOINTER>(r_.Of(v));
        break;
    }
    case 8: {
        attr = SQL_ATTR_ROW_STATUS_PTR;
        s.hasStatus = !r_.OneIn(3);
        value = s.hasStatus ? s.status.data() : nullptr;
        break;
    }
    case 9: {
        attr = SQL_ATTR_ROWS_FETCHED_PTR;
        s.hasFetched = !r_.OneIn(3);
        value = s.hasFetched ? &s.fetched : nullptr;
        break;
    }
    case 10: {
        // The bind offset: set once to the statement's own variable, then
        // changed in place, within the arena's slack.
        s.bindOffset = static_cast<SQLLEN>(r_.OneIn(3) ? 0 : Even(r_.Below(kSlack / 2)));
        attr = SQL_ATTR_ROW_BIND_OFFSET_PTR;
        value = r_.OneIn(5) ? nullptr : &s.bindOffset;
        break;
    }
    case 11: {
        for (auto& o : s.operation)
            o = r_.OneIn(3) ? SQL_ROW_IGNORE : SQL_ROW_PROCEED;
        attr = SQL_ATTR_ROW_OPERATION_PTR;
        value = r_.OneIn(3) ? nullptr : s.operation.data();
        break;
    }
    case 12: {
        const long v = r_.OneIn(2) ? r_.Between(-3, kRoRows + 3) : r_.Of(kOffsets);
        memcpy(s.bookmark, &v, sizeof v);
        attr = SQL_ATTR_FETCH_BOOKMARK_PTR;
        value = s.bookmark;
        s.hasBookmark = true;
        Note("stmt %p bookmark %ld", (void*)s.h, v);
        break;
    }
    case 13: {
        const SQLULEN v[] = {0, 0, 1, 3, 5, 20};
        attr = SQL_ATTR_KEYSET_SIZE;
        value = reinterpret_cast<SQLPOINTER>(r_.Of(v));
        break;
    }
    case 14: {
        const SQLULEN v[] = {0, 0, 0, 2, 5, 50};
        attr = r_.OneIn(2) ? SQL_ATTR_MAX_ROWS : SQL_ATTR_RETRIEVE_DATA;
        value = reinterpret_cast<SQLPOINTER>(attr == SQL_ATTR_MAX_ROWS ? r_.Of(v) : r_.Below(2));
        break;
    }
    case 15: {
        // Parameters column-wise or in rows of any size (each parameter's
        // rows stay inside its own buffer).
        // The parameters bound before are dropped: their buffers were laid
        // out for the type before.
        const SQLULEN v[] = {SQL_PARAM_BIND_BY_COLUMN, SQL_PARAM_BIND_BY_COLUMN, 37, 64, 120};
        const SQLULEN type = Even(r_.Of(v));
        Note("stmt %p SetStmtAttr(PARAM_BIND_TYPE, %lu), FreeStmt(RESET_PARAMS)", (void*)s.h,
             static_cast<unsigned long>(type));
        const SQLRETURN rc = SQLSetStmtAttr(s.h, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
        Answer(rc);
        if (SQL_SUCCEEDED(rc)) {
            SQLFreeStmt(s.h, SQL_RESET_PARAMS);
            s.paramBindType = type;
        }
        return;
    }
    default: {
        const SQLULEN v[] = {1, 2, 3, 8};
        attr = SQL_ATTR_PARAMSET_SIZE;
        value = reinterpret_cast<SQLPOINTER>(r_.OneIn(2) ? 1 : r_.Of(v));
        break;
    }
    }
    Note("stmt %p SetStmtAttr(%d, %p)", (void*)s.h, static_cast<int>(attr), value);
    const SQLRETURN rc = SQLSetStmtAttr(s.h, attr, value, 0);
    Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
    if (!SQL_SUCCEEDED(rc)) {
        if (attr == SQL_ATTR_ROW_STATUS_PTR)
            s.hasStatus = false;
        if (attr == SQL_ATTR_ROWS_FETCHED_PTR)
            s.hasFetched = false;
    }
}

// A column bound at random (or the given one, in the given C type and
// buffer length).
void Session::BindCol(Stmt& s, int column, SQLSMALLINT cType, SQLLEN bufLen)
{
    if (column < 0 && r_.OneIn(6)) {
        Note("stmt %p FreeStmt(UNBIND)", (void*)s.h);
        Answer(SQLFreeStmt(s.h, SQL_UNBIND));
        s.bound.clear();
        return;
    }
    Binding b;
    b.column = static_cast<SQLUSMALLINT>(column >= 0 ? column : r_.OneIn(7) ? 0 : r_.Between(1, r_.OneIn(10) ? 9 : 6));
    b.cType = cType != 0 ? cType : b.column == 0 ? (r_.OneIn(2) ? SQL_C_VARBOOKMARK : SQL_C_BOOKMARK) : r_.Of(kCTypes);
    // Buffer lengths: odd ones put column-wise rows at odd addresses.
    const SQLLEN lens[] = {0, 1, 2, 3, 4, 7, 8, 9, 16, 17, 25, 33, 40, 63, 64, kMaxBufLen, -1};
    b.bufLen = bufLen >= 0 ? bufLen : r_.Of(lens);
    if (b.bufLen > 0)
        b.bufLen = static_cast<SQLLEN>(Even(static_cast<size_t>(b.bufLen)));
    const size_t slot = std::min<size_t>(b.column, 8);
    // A row-wise binding puts each cell anywhere in the row, overlapping
    // cells aside; a column-wise one gives each column its own span.
    if (s.bindType != 0) {
        const size_t room = s.bindType > kMaxBufLen + 16 ? s.bindType - kMaxBufLen - 16 : 0;
        b.at = Even(r_.Below(room + 1));
        b.lenAt = Even(r_.Below(room + 1));
        if (s.bindType < kMaxBufLen + 16) {
            // A short row: the cell and its length must fit it.
            b.bufLen = std::min<SQLLEN>(b.bufLen, static_cast<SQLLEN>(s.bindType) / 2 - 8);
            b.at = 0;
            b.lenAt = Even(static_cast<size_t>(s.bindType) / 2);
        }
    } else {
        b.at = slot * kDataSpan + Skew(4);
        b.lenAt = kLenBase + slot * kLenSpan + (r_.OneIn(4) ? Skew(8) : 0);
    }
    SQLLEN* len = column < 0 && r_.OneIn(8) ? nullptr : reinterpret_cast<SQLLEN*>(s.arena.data() + b.lenAt);
    SQLPOINTER target = column < 0 && r_.OneIn(12) ? nullptr : s.arena.data() + b.at;
    Note("stmt %p BindCol(%u, %d, arena+%zu, %ld, %s)", (void*)s.h, b.column, b.cType, b.at,
         static_cast<long>(b.bufLen), len != nullptr ? "len" : "null");
    const SQLRETURN rc = SQLBindCol(s.h, b.column, b.cType, target, b.bufLen, len);
    Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
    if (SQL_SUCCEEDED(rc) && target != nullptr && len != nullptr) {
        std::erase_if(s.bound, [&](const Binding& o) { return o.column == b.column; });
        s.bound.push_back(b);
    }
}

// Writes values into the bound buffers of the rowset, as an application
// does before SQLSetPos(SQL_UPDATE, SQL_ADD) or SQLBulkOperations.
void Session::FillBound(Stmt& s)
{
    const SQLULEN rows = std::min<SQLULEN>(RowsetSize(s), kMostRows);
    Note("stmt %p fill bound buffers of %lu rows", (void*)s.h, static_cast<unsigned long>(rows));
    for (const Binding& b : s.bound) {
        if (b.column == 0)
            continue;
        for (SQLULEN i = 0; i < rows; ++i) {
            const size_t dataStride = s.bindType != 0 ? s.bindType : static_cast<size_t>(b.bufLen > 0 ? b.bufLen : 16);
            const size_t lenStride = s.bindType != 0 ? s.bindType : sizeof(SQLLEN);
            unsigned char* data = s.arena.data() + b.at + i * dataStride;
            unsigned char* lenp = s.arena.data() + b.lenAt + i * lenStride;
            if (data + 64 > s.arena.data() + s.arena.size() || lenp + 8 > s.arena.data() + s.arena.size())
                break;
            SQLLEN len = 0;
            const size_t room = b.bufLen > 0 ? static_cast<size_t>(b.bufLen) : 0;
            if (b.cType == SQL_C_CHAR || b.cType == SQL_C_BINARY || b.cType == SQL_C_DEFAULT) {
                const char* t = r_.Of(kTexts);
                const size_t n = std::min(strlen(t), room > 0 ? room - 1 : 0);
                memcpy(data, t, n);
                if (room > 0)
                    data[n] = 0;
                len = r_.OneIn(2) ? SQL_NTS : static_cast<SQLLEN>(n);
            } else if (b.cType == SQL_C_WCHAR) {
                const std::u16string w = u"wïde" + std::u16string(r_.Below(30), u'é');
                const size_t n = std::min(w.size(), room / 2 > 0 ? room / 2 - 1 : 0);
                memcpy(data, w.data(), n * 2);
                if (room >= 2)
                    memset(data + n * 2, 0, 2);
                len = r_.OneIn(2) ? SQL_NTS : static_cast<SQLLEN>(n * 2);
            } else {
                for (int k = 0; k < 16; ++k)
                    data[k] = static_cast<unsigned char>(r_.OneIn(2) ? 0 : r_.Below(256));
                if (b.cType == SQL_C_TYPE_DATE) {
                    const SQL_DATE_STRUCT d{2024, static_cast<SQLUSMALLINT>(1 + r_.Below(13)),
                                            static_cast<SQLUSMALLINT>(1 + r_.Below(31))};
                    memcpy(data, &d, sizeof d);
                }
                len = 0;
            }
            const SQLLEN special[] = {SQL_NULL_DATA, SQL_COLUMN_IGNORE, SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(3),
                                      SQL_NTS};
            if (r_.OneIn(6))
                len = r_.Of(special);
            memcpy(lenp, &len, sizeof len);
        }
    }
}

void Session::BindParams(Stmt& s)
{
    const int n = s.query >= 0 ? kQueries[s.query].params : static_cast<int>(r_.Below(3));
    if (r_.OneIn(5)) {
        Note("stmt %p FreeStmt(RESET_PARAMS)", (void*)s.h);
        Answer(SQLFreeStmt(s.h, SQL_RESET_PARAMS));
        return;
    }
    for (int p = 1; p <= n + (r_.OneIn(8) ? 1 : 0); ++p) {
        const SQLSMALLINT cType = r_.Of(kCTypes);
        const SQLSMALLINT sqlType = r_.Of(kSqlTypes);
        // Each parameter's buffers, at any address: its values in 1500
        // bytes, its lengths in 1000, room for 8 rows column-wise (at the
        // stride the driver reads them: the buffer length, for text without
        // one its column size) or row-wise. Text ends within its cell.
        const size_t at = static_cast<size_t>(p) * 1500 + Skew(4);
        const size_t lenAt = 16000 + static_cast<size_t>(p) * 1000 + (r_.OneIn(4) ? Skew(8) : 0);
        unsigned char* data = s.params.data() + at;
        const SQLLEN bufLen = static_cast<SQLLEN>(Even(r_.Below(120)));
        const bool wide = cType == SQL_C_WCHAR;
        const bool text = wide || cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_DEFAULT;
        const size_t cellSize = bufLen > 0 ? static_cast<size_t>(bufLen) : wide ? 40 : 20;
        const size_t stride = s.paramBindType != 0 ? s.paramBindType : text ? cellSize : 16;
        const size_t lenStride = s.paramBindType != 0 ? s.paramBindType : sizeof(SQLLEN);
        const size_t room = text ? std::min(cellSize, stride) : 16;
        for (int row = 0; row < 8; ++row) {
            unsigned char* cell = data + static_cast<size_t>(row) * stride;
            if (wide) {
                const std::u16string w = room >= 4 ? u"7" : u"";
                memcpy(cell, w.c_str(), (w.size() + 1) * 2);  // a cell of 1 byte: its terminator spills over
            } else if (text) {
                const char* t = r_.Of(kTexts);
                const size_t n = std::min(strlen(t), room - 1);
                memcpy(cell, t, n);
                cell[n] = 0;
            } else {
                for (size_t k = 0; k < room; ++k)
                    cell[k] = static_cast<unsigned char>(r_.OneIn(2) ? 0 : r_.Below(256));
            }
            const SQLLEN lens[] = {SQL_NTS, SQL_NTS, 1, 3, SQL_NULL_DATA, SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(5),
                                   0,       4};
            const SQLLEN len = r_.Of(lens);
            memcpy(s.params.data() + lenAt + static_cast<size_t>(row) * lenStride, &len, sizeof len);
        }
        const SQLSMALLINT io = r_.OneIn(10) ? SQL_PARAM_OUTPUT : SQL_PARAM_INPUT;
        Note("stmt %p BindParameter(%d, io %d, c %d, sql %d, params+%zu, %ld)", (void*)s.h, p, io, cType, sqlType, at,
             static_cast<long>(bufLen));
        const SQLRETURN rc = SQLBindParameter(s.h, static_cast<SQLUSMALLINT>(p), io, cType, sqlType, 20, 2, data,
                                              bufLen, reinterpret_cast<SQLLEN*>(s.params.data() + lenAt));
        Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
    }
}

void Session::Prepare(Stmt& s, bool direct)
{
    const int q = static_cast<int>(r_.Below(std::size(kQueries)));
    s.query = q;
    s.executed = false;
    s.onRowset = false;
    s.checked = false;
    if (direct) {
        BindParams(s);
        Note("stmt %p ExecDirect(%s)", (void*)s.h, kQueries[q].sql);
        const SQLRETURN rc = SQLExecDirect(s.h, (SQLCHAR*)kQueries[q].sql, SQL_NTS);
        Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
        Executed(s, rc);
        return;
    }
    Note("stmt %p Prepare(%s)", (void*)s.h, kQueries[q].sql);
    const SQLRETURN rc = SQLPrepare(s.h, (SQLCHAR*)kQueries[q].sql, SQL_NTS);
    Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
    if (!SQL_SUCCEEDED(rc))
        s.query = -1;
}

void Session::Execute(Stmt& s)
{
    if (r_.OneIn(3))
        BindParams(s);
    Note("stmt %p Execute", (void*)s.h);
    const SQLRETURN rc = SQLExecute(s.h);
    Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
    Executed(s, rc);
}

// Values supplied at execution while a call waits for them; the answer of
// the call that ran the statement (or its last piece).
SQLRETURN Session::FeedData(Stmt& s, SQLRETURN rc)
{
    s.needData = rc == SQL_NEED_DATA;
    while (rc == SQL_NEED_DATA) {
        if (r_.OneIn(12)) {
            Note("stmt %p Cancel (abandons the values)", (void*)s.h);
            Answer(SQLCancel(s.h));
            s.needData = false;
            return SQL_ERROR;
        }
        SQLPOINTER token = nullptr;
        Note("stmt %p ParamData", (void*)s.h);
        rc = SQLParamData(s.h, &token);
        Answer(rc, rc == SQL_NEED_DATA || rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
        if (rc != SQL_NEED_DATA)
            break;
        // At least one piece: the driver manager asks for one before the
        // next SQLParamData.
        const int pieces = 1 + static_cast<int>(r_.Below(3));
        for (int k = 0; k < pieces; ++k) {
            const char* t = r_.Of(kTexts);
            const bool wide = r_.OneIn(3);
            std::u16string w;
            for (const char* c = t; *c != 0; ++c)
                w += static_cast<char16_t>(static_cast<unsigned char>(*c));
            SQLLEN len = wide ? static_cast<SQLLEN>(w.size() * 2) : static_cast<SQLLEN>(strlen(t));
            if (r_.OneIn(6))
                len = r_.OneIn(2) ? SQL_NULL_DATA : SQL_NTS;
            // Pieces at odd addresses too.
            unsigned char* at = scratch_.data() + Skew(4);
            if (wide)
                memcpy(at, w.c_str(), (w.size() + 1) * 2);
            else
                memcpy(at, t, strlen(t) + 1);
            Note("stmt %p PutData(%s%s, %ld)", (void*)s.h, wide ? "wide " : "", t, static_cast<long>(len));
            const SQLRETURN prc = SQLPutData(s.h, at, len);
            Answer(prc, prc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
            if (!SQL_SUCCEEDED(prc))
                break;
        }
    }
    s.needData = rc == SQL_NEED_DATA;
    return rc;
}

// After an execute: what the session knows of the new cursor.
void Session::Executed(Stmt& s, SQLRETURN rc)
{
    rc = FeedData(s, rc);
    s.executed = SQL_SUCCEEDED(rc) && s.query >= 0 && kQueries[s.query].select;
    s.onRowset = false;
    if (s.query >= 0 && kQueries[s.query].ro && rc != SQL_ERROR)
        s.onRo = true;
    else if (SQL_SUCCEEDED(rc))
        s.onRo = false;
    s.cur = 0;
    s.lastSize = 1;
    // The landing is checked on a static or keyset-driven cursor over ro,
    // without a row limit or a keyset size (a mixed cursor has no row
    // numbers).
    SQLULEN maxRows = 0, keyset = 0;
    SQLGetStmtAttr(s.h, SQL_ATTR_MAX_ROWS, &maxRows, 0, nullptr);
    SQLGetStmtAttr(s.h, SQL_ATTR_KEYSET_SIZE, &keyset, 0, nullptr);
    const SQLULEN type = s.executed ? CursorType(s) : SQL_CURSOR_FORWARD_ONLY;
    s.checked = s.executed && kQueries[s.query].landing && maxRows == 0 && keyset == 0 &&
                (type == SQL_CURSOR_STATIC || type == SQL_CURSOR_KEYSET_DRIVEN);
}

// The ODBC positioning rules, with sums that cannot overflow: the first
// row of the rowset a fetch lands on (0 before the start, rows + 1 after
// the end).
long Landing(SQLSMALLINT o, long off, long cur, long lastSize, long size, long rows, const unsigned char* bookmark)
{
    const long before = 0, after = rows + 1;
    auto at = [&](long start) { return start > rows ? after : start; };
    auto absolute = [&](long n) -> long {
        if (n < 0) {
            if (n >= -rows)
                return at(rows + n + 1);
            if (n < -size)
                return before;
            return rows > 0 ? 1 : after;
        }
        return n == 0 ? before : at(n);
    };
    const bool isBefore = cur<1, isAfter = cur> rows;
    long sum = 0;
    switch (o) {
    case SQL_FETCH_NEXT:
        return isBefore ? at(1) : isAfter ? after : at(cur + lastSize);
    case SQL_FETCH_PRIOR:
        if (isBefore || cur == 1)
            return before;
        if (isAfter)
            return rows < size ? at(1) : at(rows - size + 1);
        return cur <= size ? 1 : at(cur - size);
    case SQL_FETCH_FIRST:
        return at(1);
    case SQL_FETCH_LAST:
        return at(rows > size ? rows - size + 1 : 1);
    case SQL_FETCH_ABSOLUTE:
        return absolute(off);
    case SQL_FETCH_RELATIVE:
        if ((isBefore && off > 0) || (isAfter && off < 0))
            return absolute(off);
        if (isBefore)
            return before;
        if (isAfter)
            return after;
        if (__builtin_add_overflow(cur, off, &sum))
            return off > 0 ? after : before;
        if (sum < 1)
            return cur == 1 || off < -size ? before : 1;
        return at(sum);
    case SQL_FETCH_BOOKMARK: {
        long bm = 0;
        int32_t bm32 = 0;
        memcpy(&bm32, bookmark, sizeof bm32);
        bm = bm32;
        if (__builtin_add_overflow(bm, off, &sum))
            return off > 0 ? after : before;
        return sum < 1 ? before : at(sum);
    }
    default:
        return -1;
    }
}

void Session::CheckLanding(Stmt& s, SQLSMALLINT o, long off, SQLRETURN rc, bool extended)
{
    if (!s.checked)
        return;
    const long size = static_cast<long>(RowsetSize(s));
    if (extended || size < 1 || size > static_cast<long>(kMostRows) || (o == SQL_FETCH_BOOKMARK && !s.hasBookmark)) {
        // SQLExtendedFetch takes another size: the session stops following.
        s.checked = false;
        return;
    }
    const long expect = Landing(o, off, s.cur, s.lastSize, size, kRoRows, s.bookmark);
    if (expect < 0) {
        s.checked = false;
        return;
    }
    if (rc == SQL_NO_DATA) {
        if (expect >= 1 && expect <= kRoRows)
            return Report(s, "a fetch answered no data where rows are", expect);
        s.cur = expect;
        s.lastSize = size;
        return;
    }
    if (!SQL_SUCCEEDED(rc)) {
        s.checked = false;
        return;
    }
    if (expect < 1 || expect > kRoRows)
        return Report(s, "a fetch out of range answered rows, expected no data", expect);
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    const SQLRETURN grc = SQLGetData(s.h, 1, SQL_C_SLONG, &id, 0, &ind);
    if (!SQL_SUCCEEDED(grc)) {
        s.checked = false;
        return;
    }
    if (id != expect) {
        char what[120];
        snprintf(what, sizeof what, "a fetch landed on row %d; the positioning rules give row", static_cast<int>(id));
        return Report(s, what, expect);
    }
    s.cur = expect;
    s.lastSize = size;
}

void Session::Fetch(Stmt& s)
{
    const SQLSMALLINT orientations[] = {SQL_FETCH_NEXT,     SQL_FETCH_NEXT,     SQL_FETCH_PRIOR,    SQL_FETCH_FIRST,
                                        SQL_FETCH_LAST,     SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE, SQL_FETCH_RELATIVE,
                                        SQL_FETCH_BOOKMARK, SQL_FETCH_ABSOLUTE, SQL_FETCH_BOOKMARK, 99};
    const SQLSMALLINT o = r_.Of(orientations);
    const long off = r_.OneIn(3) ? r_.Between(-kRoRows - 2, kRoRows + 2) : r_.Of(kOffsets);
    SQLRETURN rc;
    const int how = static_cast<int>(r_.Below(8));
    if (how == 0) {
        Note("stmt %p Fetch", (void*)s.h);
        rc = SQLFetch(s.h);
        Answer(rc, SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
        if (odbcVersion_ == SQL_OV_ODBC3)
            CheckLanding(s, SQL_FETCH_NEXT, 0, rc, false);
        else
            s.checked = false;
    } else if (how == 1) {
        // The status array stays the statement's: SQLSetPos writes into it
        // until the next fetch.
        Note("stmt %p ExtendedFetch(%d, %ld)", (void*)s.h, o, off);
        rc = SQLExtendedFetch(s.h, static_cast<SQLUSMALLINT>(o), off, &s.extCount, s.extStatus.data());
        Answer(rc, SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
        CheckLanding(s, o, off, rc, true);
    } else {
        Note("stmt %p FetchScroll(%d, %ld)", (void*)s.h, o, off);
        rc = SQLFetchScroll(s.h, o, off);
        Answer(rc, SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
        if (odbcVersion_ == SQL_OV_ODBC3)
            CheckLanding(s, o, off, rc, false);
        else
            s.checked = false;
    }
    s.onRowset = SQL_SUCCEEDED(rc);
}

void Session::SetPos(Stmt& s)
{
    // Mostly rows of the rowset and the one lock served; now and then a row
    // beyond it, at the ends of the type too, or another lock.
    const SQLSETPOSIROW rows[] = {0, 1, 1, 2, 1, 3, 5, 0, 1, 100, 101, 1UL << 32, (1UL << 32) + 1, ULONG_MAX};
    const SQLUSMALLINT ops[] = {SQL_POSITION, SQL_REFRESH, SQL_UPDATE, SQL_DELETE, SQL_ADD, SQL_UPDATE, 9};
    const SQLUSMALLINT locks[] = {SQL_LOCK_NO_CHANGE, SQL_LOCK_NO_CHANGE, SQL_LOCK_NO_CHANGE, SQL_LOCK_NO_CHANGE,
                                  SQL_LOCK_NO_CHANGE, SQL_LOCK_EXCLUSIVE, SQL_LOCK_UNLOCK};
    const SQLSETPOSIROW row = r_.Of(rows);
    const SQLUSMALLINT op = r_.Of(ops);
    const bool change = op == SQL_UPDATE || op == SQL_DELETE || op == SQL_ADD;
    if (change && s.onRo)
        return;  // ro stays as it is
    if (change && !r_.OneIn(3))
        FillBound(s);
    Note("stmt %p SetPos(%lu, %u)", (void*)s.h, static_cast<unsigned long>(row), op);
    const SQLRETURN rc = SQLSetPos(s.h, row, op, r_.Of(locks));
    Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
    FeedData(s, rc);
    if (op != SQL_POSITION && op != SQL_REFRESH)
        s.checked = false;
}

void Session::Bulk(Stmt& s)
{
    const SQLUSMALLINT ops[] = {SQL_ADD, SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK, SQL_FETCH_BY_BOOKMARK, 9};
    const SQLUSMALLINT op = r_.Of(ops);
    if (op != SQL_FETCH_BY_BOOKMARK && s.onRo)
        return;
    if (op != SQL_FETCH_BY_BOOKMARK && op != SQL_DELETE_BY_BOOKMARK)
        FillBound(s);
    Note("stmt %p BulkOperations(%u)", (void*)s.h, op);
    const SQLRETURN rc = SQLBulkOperations(s.h, op);
    Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
    FeedData(s, rc);
    s.checked = false;
}

void Session::GetData(Stmt& s)
{
    if (r_.OneIn(3)) {
        const SQLSETPOSIROW row = r_.Below(4);
        Note("stmt %p SetPos(%lu, POSITION)", (void*)s.h, static_cast<unsigned long>(row));
        const SQLRETURN rc = SQLSetPos(s.h, row, SQL_POSITION, SQL_LOCK_NO_CHANGE);
        Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
    }
    const int pieces = 1 + static_cast<int>(r_.Below(3));
    const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(r_.OneIn(8) ? 0 : r_.Between(1, 7));
    const SQLSMALLINT cType = r_.OneIn(8) ? SQL_ARD_TYPE : r_.Of(kCTypes);
    for (int k = 0; k < pieces; ++k) {
        const SQLLEN lens[] = {0, 1, 2, 3, 5, 7, 8, 16, 31, 200};
        const SQLLEN bufLen = static_cast<SQLLEN>(Even(static_cast<size_t>(r_.Of(lens))));
        unsigned char* at = scratch_.data() + Skew(4);
        SQLLEN ind = 0;
        Note("stmt %p GetData(%u, %d, scratch+%ld, %ld)", (void*)s.h, col, cType,
             static_cast<long>(at - scratch_.data()), static_cast<long>(bufLen));
        const SQLRETURN rc = SQLGetData(s.h, col, cType, at, bufLen, r_.OneIn(6) ? nullptr : &ind);
        Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
        if (!SQL_SUCCEEDED(rc))
            break;
    }
}

void Session::Describe(Stmt& s)
{
    SQLSMALLINT cols = 0, params = 0;
    Note("stmt %p NumResultCols / DescribeCol / ColAttribute / NumParams / DescribeParam / RowCount", (void*)s.h);
    SQLNumResultCols(s.h, &cols);
    SQLNumParams(s.h, &params);
    for (SQLUSMALLINT p = 1; p <= params + 1 && p < 8; ++p) {
        SQLSMALLINT type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeParam(s.h, p, &type, &size, &scale, &nullable);
    }
    for (SQLUSMALLINT c = 0; c <= cols && c < 10; ++c) {
        char text[40];
        SQLSMALLINT len = 0;
        SQLLEN num = 0;
        const SQLUSMALLINT fields[] = {SQL_DESC_NAME,         SQL_DESC_TYPE,
                                       SQL_DESC_OCTET_LENGTH, SQL_DESC_BASE_TABLE_NAME,
                                       SQL_DESC_UNSIGNED,     SQL_DESC_LABEL};
        SQLColAttribute(s.h, c, r_.Of(fields), text, static_cast<SQLSMALLINT>(r_.Below(sizeof text)), &len, &num);
    }
    for (SQLUSMALLINT c = 1; c <= cols && c < 10; ++c) {
        SQLCHAR name[64];
        SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(s.h, c, name, static_cast<SQLSMALLINT>(r_.Below(sizeof name)), &nameLen, &type, &size, &scale,
                       &nullable);
    }
    SQLLEN count = 0;
    SQLRowCount(s.h, &count);
}

void Session::FreeStmt(Stmt& s)
{
    switch (r_.Below(5)) {
    case 0:
        Note("stmt %p FreeHandle, then AllocHandle", (void*)s.h);
        SQLFreeHandle(SQL_HANDLE_STMT, s.h);
        s.h = nullptr;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s.h)))
            Fail("a statement cannot be allocated");
        s.bound.clear();
        s.bindType = 0;
        s.hasStatus = s.hasFetched = s.hasBookmark = false;
        s.query = -1;
        s.onRo = false;
        s.paramBindType = SQL_PARAM_BIND_BY_COLUMN;
        break;
    case 1: {
        Note("stmt %p CloseCursor", (void*)s.h);
        const SQLRETURN rc = SQLCloseCursor(s.h);
        Answer(rc);
        if (SQL_SUCCEEDED(rc))
            s.onRo = false;
        break;
    }
    case 2:
        Note("stmt %p Cancel", (void*)s.h);
        Answer(SQLCancel(s.h));
        break;
    default: {
        Note("stmt %p FreeStmt(CLOSE)", (void*)s.h);
        const SQLRETURN rc = SQLFreeStmt(s.h, SQL_CLOSE);
        Answer(rc);
        if (SQL_SUCCEEDED(rc))
            s.onRo = false;
        break;
    }
    }
    s.executed = false;
    s.onRowset = false;
    s.checked = false;
    s.needData = false;
}

void Session::Transaction()
{
    if (r_.OneIn(3)) {
        autocommit_ = !autocommit_;
        Note("dbc SetConnectAttr(AUTOCOMMIT, %d)", autocommit_ ? 1 : 0);
        const SQLRETURN rc =
            SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(autocommit_ ? 1UL : 0UL), 0);
        Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_DBC, dbc_).c_str());
        if (!SQL_SUCCEEDED(rc))
            autocommit_ = !autocommit_;
        return;
    }
    const SQLSMALLINT how = r_.OneIn(2) ? SQL_COMMIT : SQL_ROLLBACK;
    Note("dbc EndTran(%s)", how == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
    Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_DBC, dbc_).c_str());
    // An end of transaction may close cursors.
    for (Stmt& s : st_)
        s.checked = false;
}

void Session::Step()
{
    Stmt& s = st_[r_.Below(st_.size())];
    if (s.needData) {
        // A statement waiting for values takes only these (else the driver
        // manager refuses the call).
        if (!r_.OneIn(3)) {
            FeedData(s, SQL_NEED_DATA);
        } else {
            Note("stmt %p Cancel (abandons the values)", (void*)s.h);
            Answer(SQLCancel(s.h));
            s.needData = false;
        }
        return;
    }
    const size_t pick = r_.Below(100);
    // A fetch, a change or SQLGetData mostly meets an open cursor, a change
    // one that takes changes.
    const bool change = pick >= 66 && pick < 80;
    const bool bulk = pick >= 74 && pick < 80;
    if (pick >= 42 && pick < 88 && (!s.executed || (change && s.onRo) || (bulk && !r_.OneIn(3))) && !r_.OneIn(6))
        OpenCursor(s, change, bulk);
    else if (change && s.executed && !s.onRowset && !r_.OneIn(4))
        Fetch(s);
    if (pick < 12)
        SetAttr(s);
    else if (pick < 22)
        BindCol(s);
    else if (pick < 27)
        Prepare(s, false);
    else if (pick < 36)
        Prepare(s, true);
    else if (pick < 42)
        Execute(s);
    else if (pick < 66)
        Fetch(s);
    else if (pick < 74)
        SetPos(s);
    else if (pick < 80)
        Bulk(s);
    else if (pick < 88)
        GetData(s);
    else if (pick < 91)
        Describe(s);
    else if (pick < 96)
        FreeStmt(s);
    else
        Transaction();
}

// A cursor as an application opens one: its kind and rowset, some columns
// bound, a query run, mostly a first rowset fetched. One for a change is a
// scrollable cursor over rw that takes changes, its wide text and (for the
// bulk operations) its bookmarks bound.
void Session::OpenCursor(Stmt& s, bool forChange, bool bulk)
{
    // A prepared statement keeps its cursor type: a new handle now and then.
    if (s.query >= 0 && (forChange || r_.OneIn(2))) {
        Note("stmt %p FreeHandle, then AllocHandle", (void*)s.h);
        SQLFreeHandle(SQL_HANDLE_STMT, s.h);
        s = Stmt{};
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s.h)))
            Fail("a statement cannot be allocated");
    }
    const SQLULEN types[] = {SQL_CURSOR_STATIC,       SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC,
                             SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC,        SQL_CURSOR_KEYSET_DRIVEN};
    const SQLULEN concurrencies[] = {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES};
    const SQLULEN sizes[] = {1, 2, 3, 5, 8};
    // The bulk operations serve static and keyset-driven cursors with
    // bookmarks.
    SQLULEN type = r_.Of(types);
    if ((forChange && type == SQL_CURSOR_FORWARD_ONLY) || (bulk && type == SQL_CURSOR_DYNAMIC))
        type = SQL_CURSOR_STATIC;
    const SQLULEN concurrency = forChange ? (r_.OneIn(2) ? SQL_CONCUR_LOCK : SQL_CONCUR_VALUES) : r_.Of(concurrencies);
    const SQLULEN size = r_.Of(sizes);
    const SQLULEN keyset = type == SQL_CURSOR_KEYSET_DRIVEN && !bulk && r_.OneIn(3) ? 10 : 0;
    const SQLULEN bookmarks = !bulk && r_.OneIn(forChange ? 3 : 2) ? SQL_UB_OFF : SQL_UB_VARIABLE;
    Note("stmt %p open a cursor: type %lu, concurrency %lu, rowset %lu, keyset %lu, bookmarks %lu", (void*)s.h,
         static_cast<unsigned long>(type), static_cast<unsigned long>(concurrency), static_cast<unsigned long>(size),
         static_cast<unsigned long>(keyset), static_cast<unsigned long>(bookmarks));
    SQLFreeStmt(s.h, SQL_CLOSE);
    SQLSetStmtAttr(s.h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
    SQLSetStmtAttr(s.h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0);
    SQLSetStmtAttr(s.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0);
    SQLSetStmtAttr(s.h, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(size), 0);
    SQLSetStmtAttr(s.h, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(keyset), 0);
    SQLSetStmtAttr(s.h, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(bookmarks), 0);
    SQLSetStmtAttr(s.h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(s.h, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
    s.paramBindType = SQL_PARAM_BIND_BY_COLUMN;
    if (forChange) {
        // Only these columns: the ids as numbers or text, the wide text as
        // UTF-16, the bookmarks.
        SQLFreeStmt(s.h, SQL_UNBIND);
        s.bound.clear();
        const SQLSMALLINT idTypes[] = {SQL_C_SLONG, SQL_C_SLONG, SQL_C_CHAR, SQL_C_WCHAR, SQL_C_DOUBLE};
        const SQLLEN wideLens[] = {20, 21, 33, 40, 63, 64, 96};
        const SQLSMALLINT idType = r_.Of(idTypes);
        BindCol(s, 1, idType, idType == SQL_C_SLONG || idType == SQL_C_DOUBLE ? 0 : 24);
        BindCol(s, 2, SQL_C_WCHAR, r_.Of(wideLens));
        if (bookmarks != SQL_UB_OFF)
            BindCol(s, 0, r_.OneIn(2) ? SQL_C_VARBOOKMARK : SQL_C_BOOKMARK, 8);
    }
    const int binds = forChange ? 0 : static_cast<int>(r_.Below(4));
    for (int k = 0; k < binds; ++k)
        BindCol(s);
    // Queries over rw for a change: its plain ones.
    const int forChanges[] = {2, 3, 4};
    const int q = forChange ? r_.Of(forChanges) : static_cast<int>(r_.Below(kSelects));
    s.query = q;
    // Parameters: zeros, enough for any parameter array the statement is
    // given later (the first 1500 bytes of its parameter buffers are kept
    // for them).
    memset(s.params.data(), 0, 1500);
    for (int p = 1; p <= kQueries[q].params; ++p)
        SQLBindParameter(s.h, static_cast<SQLUSMALLINT>(p), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                         s.params.data(), 0, nullptr);
    Note("stmt %p ExecDirect(%s)", (void*)s.h, kQueries[q].sql);
    const SQLRETURN rc = SQLExecDirect(s.h, (SQLCHAR*)kQueries[q].sql, SQL_NTS);
    Answer(rc, rc == SQL_SUCCESS ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
    Executed(s, rc);
    if (s.executed && (forChange || !r_.OneIn(4))) {
        // A rowset: SQLExtendedFetch under ODBC 2 (its SQLFetch reads one row).
        const bool odbc3 = odbcVersion_ == SQL_OV_ODBC3;
        Note("stmt %p %s(FIRST)", (void*)s.h, odbc3 ? "FetchScroll" : "ExtendedFetch");
        const SQLRETURN frc = odbc3 ? SQLFetchScroll(s.h, SQL_FETCH_FIRST, 0)
                                    : SQLExtendedFetch(s.h, SQL_FETCH_FIRST, 0, &s.extCount, s.extStatus.data());
        Answer(frc, SQL_SUCCEEDED(frc) || frc == SQL_NO_DATA ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
        CheckLanding(s, SQL_FETCH_FIRST, 0, frc, odbcVersion_ != SQL_OV_ODBC3);
        s.onRowset = SQL_SUCCEEDED(frc);
    }
}

// Every statement still serves: closed and run again, it reads ro whole.
void Session::Finish()
{
    for (Stmt& s : st_) {
        if (s.needData) {
            SQLCancel(s.h);
            s.needData = false;
        }
        SQLFreeStmt(s.h, SQL_CLOSE);
        SQLFreeStmt(s.h, SQL_UNBIND);
        SQLFreeStmt(s.h, SQL_RESET_PARAMS);
        SQLSetStmtAttr(s.h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(s.h, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
        SQLSetStmtAttr(s.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(s.h, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(0), 0);
        SQLSetStmtAttr(s.h, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0);
        SQLSetStmtAttr(s.h, SQL_ATTR_RETRIEVE_DATA, reinterpret_cast<SQLPOINTER>(SQL_RD_ON), 0);
        Note("stmt %p the check: SELECT id FROM ro ORDER BY id", (void*)s.h);
        SQLRETURN rc = SQLExecDirect(s.h, (SQLCHAR*)"SELECT id FROM ro ORDER BY id", SQL_NTS);
        Answer(rc, SQL_SUCCEEDED(rc) ? "" : Diag(SQL_HANDLE_STMT, s.h).c_str());
        if (!SQL_SUCCEEDED(rc))
            Fail("a statement no longer runs a query");
        long n = 0;
        while (SQL_SUCCEEDED(rc = SQLFetch(s.h))) {
            SQLINTEGER id = 0;
            if (!SQL_SUCCEEDED(SQLGetData(s.h, 1, SQL_C_SLONG, &id, 0, nullptr)))
                Fail("the check cannot read a value");
            if (id != n + 1)
                Fail("the check read another row", id);
            ++n;
        }
        if (rc != SQL_NO_DATA || n != kRoRows)
            Fail("the check read another number of rows", n);
        SQLFreeStmt(s.h, SQL_CLOSE);
    }
    for (Stmt& s : st_)
        SQLFreeHandle(SQL_HANDLE_STMT, s.h);
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

int Session::Run()
{
    if (!Connect()) {
        fprintf(stderr, "fuzz_callseq: cannot set up the session's database\n");
        return 2;
    }
    for (long i = 0; i < steps_; ++i)
        Step();
    Finish();
    return reported_ != 0 ? 3 : 0;
}

// Runs one session in a child process; true when it ended well.
bool RunSession(long number, uint64_t seed, long steps, pid_t* pid)
{
    fflush(nullptr);
    *pid = fork();
    if (*pid < 0)
        return false;
    if (*pid != 0)
        return true;
    setenv("KV_VARIANT", number % 2 == 0 ? "w" : "a", 1);
    Session session(seed, steps);
    const int rc = session.Run();
    fflush(nullptr);
    exit(rc);  // leak detection runs at exit
}

}  // namespace

int main(int argc, char** argv)
{
    // Sessions first to last, both included.
    long first = 0;
    long last = 19;
    if (argc > 1) {
        const char* dash = strchr(argv[1], '-');
        first = dash != nullptr ? atol(argv[1]) : 0;
        last = dash != nullptr ? atol(dash + 1) : atol(argv[1]) - 1;
    }
    if (first < 0 || last < first) {
        fprintf(stderr, "fuzz_callseq: no sessions in \"%s\"\n", argv[1]);
        return 2;
    }
    const long steps = argc > 2 ? atol(argv[2]) : 2000;
    const uint64_t seed = argc > 3 ? strtoull(argv[3], nullptr, 10) : 20261214u;
    const long only = argc > 4 ? atol(argv[4]) : -1;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reports a crash itself, then names the calls.
    __sanitizer_set_death_callback(SayCalls);
#else
    signal(SIGSEGV, OnFatalSignal);
    signal(SIGBUS, OnFatalSignal);
    signal(SIGFPE, OnFatalSignal);
#endif
    signal(SIGABRT, OnFatalSignal);

    // Two sessions at a time; each is told apart by its number.
    constexpr int kParallel = 2;
    struct Running {
        pid_t pid;
        long number;
        std::chrono::steady_clock::time_point start;
    };
    std::vector<Running> running;
    std::vector<long> failed;
    long next = first;
    if (only >= 0) {
        g_verbose = true;
        setenv("KV_VARIANT", only % 2 == 0 ? "w" : "a", 1);
        Session session(seed + static_cast<uint64_t>(only), steps);
        return session.Run();
    }
    auto reap = [&]() {
        int status = 0;
        const pid_t done = wait(&status);
        for (size_t i = 0; i < running.size(); ++i) {
            if (running[i].pid != done)
                continue;
            const long number = running[i].number;
            const long seconds = static_cast<long>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - running[i].start)
                    .count());
            const char* driver = number % 2 == 0 ? "Unicode" : "ANSI";
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "fuzz_callseq: session %ld (seed %" PRIu64 ", %s driver) failed: %s %d\n", number,
                        seed + static_cast<uint64_t>(number), driver, WIFEXITED(status) ? "exit status" : "signal",
                        WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
                failed.push_back(number);
            } else {
                printf("fuzz_callseq: session %ld (seed %" PRIu64 ", %s driver) ok, %ld s\n", number,
                       seed + static_cast<uint64_t>(number), driver, seconds);
            }
            fflush(nullptr);
            running.erase(running.begin() + static_cast<long>(i));
            return;
        }
    };
    while (next <= last || !running.empty()) {
        if (next <= last && running.size() < kParallel) {
            pid_t pid = 0;
            const auto start = std::chrono::steady_clock::now();
            if (!RunSession(next, seed + static_cast<uint64_t>(next), steps, &pid)) {
                fprintf(stderr, "fuzz_callseq: cannot start a session\n");
                return 2;
            }
            running.push_back({pid, next, start});
            ++next;
            continue;
        }
        reap();
    }
    printf("fuzz_callseq: sessions %ld to %ld of %ld calls (seed %" PRIu64 "): %s\n", first, last, steps, seed,
           failed.empty() ? "ok" : "FAILED");
    return failed.empty() ? 0 : 1;
}
