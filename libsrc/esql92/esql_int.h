// Private declarations of the ESQL-92 library: connections, cursors, the
// SQL text layer and the value conversions.  Nothing here is seen by the
// driver; its only view is esql92.h.
#pragma once

#include <pthread.h>
#include <sqlite3.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "esql92.h"

namespace esql {

// ---------------------------------------------------------------------------
// Letter case and character classes of ASCII
//
// Keywords, type names and SQL names fold by ASCII alone, whatever locale the
// host process has set: the C library's strcasecmp, toupper and is* follow
// it (under tr_TR "i" and "I" are no pair) and are undefined for negative
// chars. Bytes of UTF-8 sequences (0x80 and up) are no letters, digits or
// space here.

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool AsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool AsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool AsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool AsciiAlnum(unsigned char c) { return AsciiAlpha(c) || AsciiDigit(c); }
// strncasecmp by ASCII case: <0, 0 or >0 over at most n bytes.
inline int AsciiCaseCmpN(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}
// strcasecmp by ASCII case.
inline int AsciiCaseCmp(const char* a, const char* b) { return AsciiCaseCmpN(a, b, SIZE_MAX); }

// ---------------------------------------------------------------------------
// Errors

// One reported message; a call may queue several.
struct Error {
    int32_t code = 0;
    std::string state;
    std::string text;
    std::string detail;  // a second message queued behind the first, when given
};

// Fills `ca` (when given) with `e` as its first message; returns e.code.
int32_t Report(tpe_sqlca_t* ca, const Error& e);
// Adds a further message behind those already in `ca`.
void Queue(tpe_sqlca_t* ca, const Error& e);
// Resets `ca` to success at the start of a call.
void ClearCa(tpe_sqlca_t* ca);

Error MakeError(int32_t code, std::string text);
// Sets *err to MakeError(code, text) and answers code. Inline, so that the
// caller's code (and the static analyser) sees that the answer is `code`.
inline int32_t Fail(Error* err, int32_t code, std::string text)
{
    *err = MakeError(code, std::move(text));
    return code;
}
// The error of a failed database call on `db` (result code rc).
Error DbError(sqlite3* db, int rc);
// MakeError for the codes whose SQLSTATE MakeError does not know
// (TPE_E_DIVIDE, TPE_E_VALUES); any other code as MakeError makes it.
Error MakeCodedError(int32_t code, std::string text);
// The message a SQL function of the library answers when an allocation
// fails; RecastEngineError makes it TPE_E_NOMEM.
constexpr const char* kFunctionNoMemory = "Memory allocation failure in a SQL function";
// A SQL function of the library as the engine calls it. The engine is C: an
// exception unwinding through its frames would leave the statement, and the
// connection, half-way through a step. Whatever `Fn` throws ends as the
// function's error, a plain one (an out-of-memory error of the engine's own
// would roll back the whole transaction), so only the statement fails.
template <void (*Fn)(sqlite3_context*, int, sqlite3_value**)>
void EngineFunction(sqlite3_context* cx, int argc, sqlite3_value** argv) noexcept
{
    try {
        Fn(cx, argc, argv);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error(cx, kFunctionNoMemory, -1);
    } catch (...) {
        sqlite3_result_error(cx, "Internal error in a SQL function", -1);
    }
}
// A general error (TPE_E_GENERAL) whose message is one of the library's own
// SQL functions' failures, or the engine's wording of a value-count mismatch,
// becomes the error with its own SQLCODE, SQLSTATE and message.
void RecastEngineError(Error* e);
// Lets the connection wait for a lock another connection holds, for a while;
// DbError then tells a lock that was waited for from one refused at once.
// A lock held by another connection of this process is not waited for: the
// calls of a process run one at a time, so it cannot be released meanwhile.
void InstallLockWait(sqlite3* db);
// Forgets an earlier call's expired wait (at the start of a call); the next
// waits of the call share a new lock timeout.
void ForgetLockWait();
// True when another connection of this process, on the same database file
// as `db` and not inside a call, holds a write transaction (api.cc).
bool WriterInThisProcess(sqlite3* db);

// ---------------------------------------------------------------------------
// Types

// A column type as the database describes it.
struct ColType {
    int32_t code = TPE_TYPE_VARCHAR;
    uint32_t length = TPE_MAX_WIDTH + 1;  // value length in bytes
    uint32_t precision = TPE_MAX_WIDTH;
    int16_t scale = 0;
    bool known = false;  // false: guessed (no declared type)
    bool exact = false;  // NUMERIC kept as decimal text (decimal.h), not as a double
};

// Parses a declared type ("VARCHAR(40)", "NUMERIC(10,2)", "DOUBLE PRECISION").
// Returns false for a width beyond TPE_MAX_WIDTH or a malformed precision.
bool ParseDeclType(std::string_view decl, ColType* out);
ColType MakeType(int32_t code, uint32_t width = 0, int16_t scale = 0);
// The declared type that ParseDeclType reads back as t ("NUMERIC(10,2)").
std::string DeclText(const ColType& t);
// The types of a view's columns, written into its stored definition when it
// is created: its columns made from expressions have no declared type of
// their own. Text of the form /*esql_view_types:T1;T2;...*/.
constexpr const char* kViewTypesMark = "/*esql_view_types:";
// The declared types of a view's `count` columns read from its definition;
// empty when it has none (or not as many).
std::vector<std::string> ViewColumnDecls(const std::string& sql, size_t count);
bool IsCharType(int32_t code);
bool IsBinaryType(int32_t code);
bool IsIntType(int32_t code);
bool IsDateTimeType(int32_t code);

// ---------------------------------------------------------------------------
// Schema knowledge used by the SQL layer

struct ColumnInfo {
    std::string name;
    std::string decl;
    ColType type;
    bool notnull = false;
    bool key = false;  // part of the primary key
};

struct TableInfo {
    bool exists = false;
    std::vector<ColumnInfo> cols;
    int rowid_key = -1;  // index of the column that is the row id (a single INTEGER primary key)
    const ColumnInfo* Find(std::string_view name) const;
};

class Schema {
public:
    explicit Schema(sqlite3* db) : db_(db) {}
    ~Schema();
    // Columns of a table or view (empty when there is none); cached until the
    // database's schema changes.
    const TableInfo& Table(const std::string& name);
    void Refresh();  // drops the cache when the schema version moved
    int64_t Version()
    {
        Refresh();
        return version_seen_;
    }
    void Forget() { tables_.clear(); }
    // True when the engine compiles sql; else err is its refusal.
    bool Compiles(const std::string& sql, Error* err);
    int64_t Seen() const { return version_seen_; }  // the version last read

private:
    sqlite3* db_;
    sqlite3_stmt* version_ = nullptr;
    sqlite3_stmt* info_ = nullptr;
    sqlite3_stmt* view_ = nullptr;
    int64_t version_seen_ = -1;
    void ViewTypes(const std::string& name, TableInfo* info);
    std::unordered_map<std::string, TableInfo> tables_;
};

// ---------------------------------------------------------------------------
// The SQL text layer: Progress SQL in, the embedded database's SQL out.

enum class StmtKind { Query, Dml, Ddl, Commit, Rollback, SetIsolation, Other };

// What a parameter marker or literal stands against.
struct Target {
    bool known = false;     // the column it is compared with or stored in is known
    ColType type;           // that column's type
    std::string column;     // and name
    bool store = false;     // the value is stored in that column (INSERT VALUES, UPDATE SET)
    bool bare = false;      // compared with the column itself, not with arithmetic on it
    std::string notnull{};  // "table.column" when a NULL for it must be refused here
};

struct SelectItem {
    size_t first = 0, last = 0;  // token range [first, last)
    bool star = false;           // * or t.*
    std::string star_table;      // t of t.*
    std::string alias;           // AS alias
    bool plain_column = false;   // a bare (possibly qualified) column reference
};

struct TableRef {
    std::string table;  // lower-case name, empty for a derived table
    std::string alias;  // lower-case alias (or the table name)
    size_t at = 0;      // significant token where it is named (its "(" for a derived table)
};

struct Token {
    enum Kind { Space, Ident, QIdent, String, Number, Param, Punct, Op } kind;
    size_t pos, len;
    std::string text;  // identifier value (unquoted), literal value, or the token text
};

struct Analysis {
    StmtKind kind = StmtKind::Other;
    std::string sql;                // text for the embedded database
    std::vector<Token> toks;        // tokens of the original text
    std::vector<size_t> sig;        // indices of its significant (non-space) tokens
    std::vector<SelectItem> items;  // top-level select list
    // The select lists of the SELECTs joined to the first by UNION,
    // INTERSECT or EXCEPT at its level.
    std::vector<std::vector<SelectItem>> branches;
    std::vector<TableRef> tables;  // tables of the statement (outer level)
    std::vector<Target> params;    // per parameter marker, in order
    int isolation = -1;            // SET TRANSACTION ISOLATION LEVEL n
    bool items_ok = false;         // select list parsed
};

// The tokens of `text`, spaces and comments included (kind Space); the
// tokenizer stops after `max_significant` significant ones.
std::vector<Token> TokenizeSql(const std::string& text, size_t max_significant = SIZE_MAX);

// A keyword (case-insensitive); a name, plain or quoted.
inline bool Kw(const Token& t, const char* word)
{
    return t.kind == Token::Ident && AsciiCaseCmp(t.text.c_str(), word) == 0;
}
inline bool IsName(const Token& t) { return t.kind == Token::Ident || t.kind == Token::QIdent; }

// The significant (non-space) tokens of a token list, by position k.
struct SigTokens {
    const std::vector<Token>* tv = nullptr;
    std::vector<size_t> sig;  // indices into *tv of the non-space tokens

    size_t n() const { return sig.size(); }
    const Token& T(size_t k) const { return (*tv)[sig[k]]; }
    bool P(size_t k, const char* p) const
    {
        return k < n() && (T(k).kind == Token::Punct || T(k).kind == Token::Op) && T(k).text == p;
    }
    bool K(size_t k, const char* w) const { return k < n() && Kw(T(k), w); }
    // Index of the ")" matching the "(" at k, or n().
    size_t Close(size_t k) const
    {
        int d = 0;
        for (size_t j = k; j < n(); ++j) {
            if (P(j, "("))
                ++d;
            if (P(j, ")") && --d == 0)
                return j;
        }
        return n();
    }
};

// Analyses and rewrites `text`; false with `err` set when the text is refused.
// Time is linear in the tokens; once `cancel` (when given) is set the
// translation stops with TPE_E_CANCELLED.
bool Translate(const std::string& text, Schema& schema, Analysis* out, Error* err,
               const std::atomic<bool>* cancel = nullptr);
// A definition as the engine keeps it (a view, or a table with CHECK and
// DEFAULT expressions) with the guards of Translate that act when it is
// evaluated (division by zero); guarded text comes back unchanged.
std::string GuardStoredDefinition(const std::string& stored);
// The type of select item `item` (expression inference); columns by the schema.
ColType InferItemType(const Analysis& a, const SelectItem& item, Schema& schema);
// The type of result column i of a query with the type `first` of its first
// SELECT: that type, or one that holds the values of every UNION, INTERSECT
// or EXCEPT branch too (unchanged when a select list has a "*").
ColType ResultColumnType(const Analysis& a, size_t i, const ColType& first, Schema& schema);

// Registers the dialect's SQL functions on a connection; RAND draws from
// `rand_gen`, the connection's own generator (it outlives `db`).
void RegisterFunctions(sqlite3* db, const std::string& user, const std::string& database, std::mt19937_64* rand_gen);

// ---------------------------------------------------------------------------
// Values

// Date and time fields as parsed from text.
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};
enum class DtKind { Date, Time, Timestamp };
// Parses ISO or Progress ('/' dates, ':' before milliseconds) forms.
bool ParseDateTime(std::string_view s, DtKind kind, DateTime* out);
bool ValidDateTime(const DateTime& d, DtKind kind);
// Canonical stored text: "YYYY-MM-DD", "hh:mm:ss", "YYYY-MM-DD hh:mm:ss.mmm".
std::string FormatDateTime(const DateTime& d, DtKind kind);

// Writes one fetched value of described type `t` into element `dst`
// (`len` bytes).  0 or an error code with `err` filled.
struct OutCol;
int32_t StoreValue(sqlite3_value* v, const OutCol& c, unsigned char* dst, uint32_t len, int32_t* ind, Error* err);

// Binds parameter `idx` (1-based) of row `row` from descriptor column `dc`.
// `copy`: the statement keeps copies of the values (for a query that is
// fetched after the call).
int32_t BindParam(sqlite3_stmt* st, int idx, const PRO_SQLDA_COL& dc, uint32_t row, const Target& target,
                  std::string* scratch, bool copy, Error* err);

// How a parameter's value reaches the statement: the common pairs of buffer
// type and column straight, everything else by BindParam.
enum class BindWay : uint8_t { General, Int32, Double, Text };
// The way chosen for one parameter, and the descriptor column's type and
// length it was chosen for: it holds while they stay as they are (and the
// parameter's target does: the steps are made anew at every prepare).
struct BindStep {
    int32_t type = INT32_MIN;
    uint32_t length = 0;
    BindWay way = BindWay::General;
};
// Binds the `n` parameters of row `row` of `da` (which has at least `n`
// columns) as BindParam does, by `steps` (one per parameter, chosen again
// where a column's type or length changed).
int32_t BindValues(sqlite3_stmt* st, const PRO_SQLDA& da, uint32_t row, size_t n, BindStep* steps,
                   const Target* targets, std::string* scratch, bool copy, Error* err);

// Plain decimal text of a double with at least `scale` decimals; false when
// it does not fit.
bool FormatDecimal(double v, int scale, char* out, size_t size);
// d rounded to `scale` decimals, in decimal, half away from zero, from its
// shortest text (a double made by arithmetic keeps its noise otherwise).
double RoundedToScale(double d, int scale);

// Numbers as text in the C locale whatever locale the host process set (one
// with a decimal comma would otherwise read "1.5" as 1 and write "1,5"):
// CStrtod and CStrtof read as strtod and strtof do in the C locale;
// FormatFixed and FormatGeneral write the text of "%.*f" and "%.*g" in it,
// NUL-terminated, and answer its length, or -1 when it does not fit in `size`.
double CStrtod(const char* s, char** end);
float CStrtof(const char* s, char** end);
int FormatFixed(double v, int decimals, char* out, size_t size);
int FormatGeneral(double v, int digits, char* out, size_t size);

// ---------------------------------------------------------------------------
// The system catalog

struct Conn;
// True when the text may read the catalog tables.
bool MentionsCatalog(const std::string& text);
// Creates the catalog tables of the connection, or brings them up to date
// with the database's schema.
int32_t EnsureCatalog(Conn& c, Error* err);
// Views and tables stored before the guards of GuardStoredDefinition existed
// get them, in one transaction; a database that cannot be written, or is
// busy, is left as it is until a later connection.
void GuardOldDefinitions(sqlite3* db);

// ---------------------------------------------------------------------------
// Connections and cursors

// The lock of a connection (and of the connection registry): taken again by
// the thread that holds it (calls nest), waited for by the others. Every
// call of the library passes one or two, several per executed or fetched
// row: without a waiter it is taken and let go with one atomic instruction,
// with plain stores while the process has a single thread (as the C
// library's own locks decide).
class CallMutex {
public:
    void lock()
    {
        const uintptr_t self = Self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        if (__libc_single_threaded != 0) {
            state_.store(1, std::memory_order_relaxed);
        } else {
            int seen = 0;
            if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
                Wait();
        }
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    bool try_lock()
    {
        const uintptr_t self = Self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        int seen = 0;
        if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }
    // Only the holder lets go (as with the standard mutexes).
    void unlock()
    {
        if (--depth_ > 0)
            return;
        owner_.store(0, std::memory_order_relaxed);
        if (__libc_single_threaded != 0)
            state_.store(0, std::memory_order_relaxed);
        else if (state_.exchange(0, std::memory_order_release) == 2)
            state_.notify_one();
    }

private:
    static uintptr_t Self() { return static_cast<uintptr_t>(pthread_self()); }
    // Sleeps until the lock is free, then holds it (marked as waited for).
    void Wait();
    std::atomic<int> state_{0};  // 0 free, 1 held, 2 held and waited for
    // The holder (0: none); only the holder ever finds itself here.
    std::atomic<uintptr_t> owner_{0};
    unsigned depth_ = 0;  // the holder's entries; written by the holder only
};

struct OutCol {
    ColType type;
    std::string name;  // empty: no name (expression)
    bool has_name = false;
    uint32_t nullable = 1;
    int16_t updatable = 0;
    // Straight from a table's column: a NUMERIC value is read rounded to its
    // scale (a file may hold digits its column cannot).
    bool stored = false;
};

struct Conn;
struct ProcCursor;  // proc.cc: a CREATE PROCEDURE, DROP PROCEDURE or CALL statement

struct Cursor {
    uint64_t id = 0;
    Conn* conn = nullptr;
    std::string stmt_id;  // 16 bytes
    std::string name;
    std::string text;  // as given
    Analysis an;
    sqlite3_stmt* st = nullptr;
    bool prepared = false;
    bool evicted = false;  // its compiled statement was given back (EvictIdle): prepare again when used
    bool open = false;
    bool pending_row = false;  // open stepped onto a row that fetch has not taken
    bool at_end = false;
    bool uses_catalog = false;
    int64_t schema_seen = -1;
    // Prepared again after a schema change that changed its description (or
    // no longer prepared): declare, open and execute answer TPE_E_CHANGED
    // until tpe_sqlprepare (NeedPrepared).
    bool changed = false;
    std::string described;  // what describe tells of it, as prepared last (api.cc, Description)
    uint64_t last_used = 0;
    std::vector<OutCol> cols;
    std::vector<std::string> scratch;  // per parameter conversion text
    // Per parameter, how its values are bound (BindRow); made anew at every
    // prepare, since the parameters' targets may have changed with the schema.
    std::vector<BindStep> bind_steps;
    std::shared_ptr<ProcCursor> proc;  // set for the procedure statements

    void Finalize();
    ~Cursor() { Finalize(); }
};

struct Conn {
    uint64_t id = 0;
    std::string name;
    std::string path;
    sqlite3* db = nullptr;
    std::unique_ptr<Schema> schema;
    int level = 1;
    bool abort_mark = false;
    bool catalog_ready = false;  // the catalog tables exist and hold catalog_version
    // The schema version was read inside the write transaction in force, and
    // nothing that could change the schema has run since: no other connection
    // can write before it ends, and every end of a transaction, every
    // statement of another kind than a query or DML prepared or run here
    // clears it (api.cc, NeedPrepared).
    bool schema_held = false;
    // Set while a cursor's statement takes its first step (StepPinned): the
    // engine compiles it anew inside the step only when the schema changed
    // since the check that let it run; the schema watch then refuses that
    // compile (step_refused), so nothing runs under another description.
    bool pin_step = false;
    bool step_refused = false;
    int64_t catalog_version = -1;
    uint64_t tick = 0;
    CallMutex mu;
    std::mutex interrupt_mu;  // guards db against tpe_sql_interrupt while it closes
    // Set by tpe_sql_interrupt; the progress handler then fails the step that
    // is running. Cleared when the next call starts a statement, so a cancel
    // never reaches a later statement and never sticks to the connection the
    // way sqlite3_interrupt does while a sibling cursor stays open.
    std::atomic<bool> cancel{false};
    std::atomic<bool> running{false};  // inside open, execute or fetch (RunScope)
    std::map<uint64_t, std::unique_ptr<Cursor>> cursors;
    // The cursor a call named last (a statement's calls come in runs): found
    // without a walk of `cursors`. Forgotten when it is dropped.
    Cursor* last_cursor = nullptr;
    Cursor* FindCursor(uint64_t id)
    {
        if (last_cursor != nullptr && last_cursor->id == id)
            return last_cursor;
        auto it = cursors.find(id);
        if (it == cursors.end())
            return nullptr;
        last_cursor = it->second.get();
        return last_cursor;
    }
    std::unordered_map<std::string, uint64_t> by_stmt_id;
    uint64_t next_cursor = 1;
    // RAND's numbers: one sequence per connection, which RAND(seed) starts
    // again.
    std::mt19937_64 rand_gen{std::random_device{}()};

    // The database file as opened (st_dev, st_ino of `path`).
    uint64_t file_dev = 0, file_ino = 0;
    // Fails when `path` no longer names the file the connection opened (it
    // was deleted or replaced): what would be written could never be read.
    int32_t CheckFile(Error* err) const;
    // Begins a transaction when none is open (after CheckFile).
    int32_t EnsureTransaction(Error* err);
    // Before a change: at read committed and below, a transaction that has only
    // read so far (and reads nothing at the moment) starts again on the newest
    // committed data, as its next statement would see it on a server that
    // locks rows. Otherwise its first change after another connection's commit
    // would be refused as a conflict with data it read under the old state.
    // Repeatable read and serializable keep what the transaction read.
    int32_t FreshenForWrite(Error* err);
    ~Conn();
};

// Marks a call that runs a statement for the user: a cancel asked before it
// is forgotten, one asked while it runs fails the running step.
struct RunScope {
    Conn& conn;
    explicit RunScope(Conn& c) : conn(c)
    {
        conn.cancel.store(false);
        conn.running.store(true);
    }
    ~RunScope()
    {
        conn.running.store(false);
        conn.cancel.store(false);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

// ---------------------------------------------------------------------------
// Stored procedures (proc.cc)

enum class ProcStmt { None, Create, Drop, Call };
// Which procedure statement `text` is (None for any other).
ProcStmt ProcKind(const std::string& text);
// Prepares a procedure statement: sets cur.proc, the CALL's parameter
// targets (cur.an.params) and its RESULT columns (cur.cols).
int32_t PrepareProc(Conn& c, Cursor& cur, Error* err);
bool ProcIsCall(const Cursor& cur);
// Declared direction (1 in, 2 in/out, 4 out) of a CALL's marker `marker`.
int16_t ProcDirection(const Cursor& cur, size_t marker);
int32_t ExecuteProc(Conn& c, Cursor& cur, PRO_SQLDA* da, uint32_t* affected, Error* err);
int32_t OpenProc(Cursor& cur, Error* err);
int32_t FetchProc(Cursor& cur, PRO_SQLDA* da, uint32_t* fetched, Error* err);

// The procedures of the database, for the catalog.
struct ProcInfo {
    struct Col {
        std::string name;
        const char* argtype;  // "in", "out", "inout" or "result"
        ColType type;
    };
    int64_t id = 0;
    std::string owner, name;
    std::vector<Col> cols;  // parameters, then result columns
};
std::vector<ProcInfo> ListProcedures(sqlite3* db);

}  // namespace esql
