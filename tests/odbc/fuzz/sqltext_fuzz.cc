// SQL text through SQLExecDirect, from the statements that the tests spell
// out (corpus.sql, made by make_corpus.py) changed a few tokens at a time: no
// input may crash the driver, trip a sanitizer or leave a handle unusable.
//
// Usage: fuzz_sqltext CORPUS [MUTATIONS [SEED]]
// The run is fixed by the seed and the number of mutated statements; the
// sanitizer build runs it as a test. Every corpus statement runs once first,
// unchanged, so that the tables the statements name exist. A crash names the
// statement that caused it.
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kvtest.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's runtime calls the registered function just before it ends the process, so a
// sanitizer report is followed by the statement too.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

namespace {

// The statement being run and its number among the changed ones (-1: a
// corpus statement as it stands), for the report of a crash.
char g_current[4096];
// Both are plain globals because neither a signal handler nor the sanitizer's callback can be
// handed the statement.
long g_number = -1;

// Writes to stderr from a signal handler (nothing but write(2)).
void Say(const char* text, size_t n)
{
    // write may take only part of the text, so the rest is offered again; an error or a zero
    // result ends the attempt.
    while (n > 0) {
        const ssize_t done = write(2, text, n);
        if (done <= 0)
            return;
        text += done;
        n -= static_cast<size_t>(done);
    }
}

// Runs inside a signal handler or the sanitizer's callback, where the heap may be damaged, so it
// formats the number by hand instead of calling printf.
void SayCurrent()
{
    static const char kHead[] = "\nfuzz_sqltext: the statement that was running (changed statement ";
    Say(kHead, sizeof kHead - 1);
    char digits[24];
    size_t at = sizeof digits;
    unsigned long v = g_number < 0 ? 0 : static_cast<unsigned long>(g_number);
    // Digits are filled in from the end: 407 puts '7', '0', '4' at indexes 23, 22, 21 and Say gets
    // three bytes from 21. The do loop makes statement 0 print as "0".
    do {
        digits[--at] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && at > 0);
    if (g_number < 0)
        Say("none", 4);
    else
        Say(digits + at, sizeof digits - at);
    Say("):\n", 3);
    Say(g_current, strnlen(g_current, sizeof g_current));
    Say("\n", 1);
}

// Restoring the default action and raising again lets the process still die of the same signal, so
// the caller sees a crash. Merely returning from a SIGSEGV would repeat the faulting instruction.
void OnFatalSignal(int sig)
{
    SayCurrent();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Must run before the driver sees the statement. The report keeps at most 4095 bytes and a
// terminator; the statement itself runs in full.
void Remember(const std::string& sql)
{
    const size_t n = sql.size() < sizeof g_current - 1 ? sql.size() : sizeof g_current - 1;
    memcpy(g_current, sql.data(), n);
    g_current[n] = '\0';
}

// Words, quoted texts, comments and single punctuation marks.
std::vector<std::string> Tokens(const std::string& s)
{
    // Only spaces separate and vanish. "SELECT 'a b'||x" gives SELECT, 'a b', |, | and x, so
    // operators of two characters are two tokens, and so are the openings of comments.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        size_t j = i + 1;
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            // A quoted text keeps its quotes and inner spaces. One that is never closed runs to
            // the end of the statement, and a doubled quote starts a new token: 'it''s' gives 'it'
            // and 's'.
            while (j < s.size() && s[j] != c)
                ++j;
            j = j < s.size() ? j + 1 : j;
        } else if (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
            while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '.'))
                ++j;
        }
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Many entries are deliberately halves, such as an opening brace, quote or comment mark, so that
// one edit can unbalance a valid statement.
const char* const kWords[] = {
    "(+)",    "(",     ")",        ",",        "=",     "<>",    "?",   "'",      "\"",      "/*",       "*/",
    "--",     "{",     "}",        "{oj",      "{fn",   "{d",    "{ts", "{call",  "{escape", "*",        ".",
    ";",      "+",     "-",        "||",       "NULL",  "AND",   "OR",  "NOT",    "WHERE",   "FROM",     "SELECT",
    "JOIN",   "ON",    "LEFT",     "RIGHT",    "OUTER", "INNER", "IN",  "LIKE",   "BETWEEN", "GROUP BY", "ORDER BY",
    "HAVING", "UNION", "CASE",     "WHEN",     "THEN",  "END",   "AS",  "ESCAPE", "EXISTS",  "TOP",      "DISTINCT",
    "VALUES", "SET",   "INTO",     "1",        "0",     "-1",    "1.5", "'x'",    "''",      "a",        "t.k",
    "PUB.t",  "CAST(", "CONVERT(", "COUNT(*)", "MAX(",  "USER",
};

class Mutator {
public:
    explicit Mutator(unsigned seed) : rng_(seed) {}

    // An index from 0 to n - 1. The test for 0 matters because n - 1 would wrap to the largest
    // size_t.
    size_t Pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    // Makes one to three edits, each on the result of the one before, and joins the tokens with
    // single spaces. Erasing the last token stops the edits and yields an empty statement, which
    // is run as well.
    std::string Mutate(const std::string& text)
    {
        std::vector<std::string> w = Tokens(text);
        const size_t edits = 1 + Pick(3);
        for (size_t e = 0; e < edits && !w.empty(); ++e) {
            const size_t at = Pick(w.size());
            // Six edits have a chance of one in eight each; 6 and 7 both fall to the default, so
            // cutting the statement short comes up twice as often.
            switch (Pick(8)) {
            case 0:
                w.erase(w.begin() + static_cast<long>(at));
                break;
            case 1:
                w.insert(w.begin() + static_cast<long>(at), w[Pick(w.size())]);
                break;
            case 2:
                w[at] = kWords[Pick(std::size(kWords))];
                break;
            case 3:
                w.insert(w.begin() + static_cast<long>(at), kWords[Pick(std::size(kWords))]);
                break;
            case 4:
                if (at + 1 < w.size())
                    std::swap(w[at], w[at + 1]);
                break;
            case 5:
                // The byte is 1 to 255, never NUL, and may land before, inside or after the token,
                // so it can also split a UTF-8 sequence.
                w[at].insert(Pick(w[at].size() + 1), 1, static_cast<char>(1 + Pick(255)));
                break;
            default:
                w.resize(at + 1);  // the statement ends early
                break;
            }
        }
        std::string s;
        for (const std::string& x : w)
            s += (s.empty() ? "" : " ") + x;
        return s;
    }

private:
    std::mt19937 rng_;
};

// Owns its three handles and frees them in the destructor, so it must not be copied. Open may stop
// halfway; the handles it did get are still released.
struct Connection {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;

    bool Open(const std::string& db)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
        // The version has to be set before a connection handle is allocated from the environment,
        // or the driver manager refuses the allocation.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        const std::string cs = kv::ConnStr(db);
        if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                            SQL_DRIVER_NOPROMPT)))
            return false;
        return SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    }
    ~Connection()
    {
        if (stmt != nullptr)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc != nullptr) {
            // ODBC refuses to disconnect while a transaction is open, so whatever the statements
            // left pending is rolled back first.
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env != nullptr)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // Runs sql, reads a few rows of a result and every diagnostic. false when
    // the statement handle no longer answers.
    bool Run(const std::string& sql)
    {
        Remember(sql);
        SQLFreeStmt(stmt, SQL_CLOSE);
        // Bounds a changed statement that turns into a very long query, such as a join that lost
        // its condition, to ten seconds.
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
        SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), static_cast<SQLINTEGER>(sql.size()));
        // Diagnostics are read at once because the next call on the handle discards them.
        Drain();
        if (SQL_SUCCEEDED(rc)) {
            SQLSMALLINT cols = 0;
            SQLNumResultCols(stmt, &cols);
            // A statement without a result has 0 columns and is not fetched from. Longer values
            // are cut to the 64-byte buffer, which takes the driver through its truncation path.
            for (int row = 0; cols > 0 && row < 3 && SQL_SUCCEEDED(SQLFetch(stmt)); ++row) {
                for (SQLUSMALLINT c = 1; c <= cols; ++c) {
                    char buf[64];
                    SQLLEN len = 0;
                    SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &len);
                }
            }
            Drain();
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        // The handle still works.
        SQLSMALLINT cols = -1;
        // An error from the tested statement is no failure; only this probe decides. It needs
        // plain SQL_SUCCESS and exactly one column, and cols starts at -1 so that an unwritten
        // count cannot pass.
        return SQLPrepare(stmt, (SQLCHAR*)"SELECT a FROM fuzz_probe", SQL_NTS) == SQL_SUCCESS &&
               SQLNumResultCols(stmt, &cols) == SQL_SUCCESS && cols == 1;
    }

    void Drain()
    {
        SQLCHAR state[6], msg[512];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        for (SQLSMALLINT i = 1; i < 20; ++i)
            if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, msg, sizeof msg, &len)))
                break;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s CORPUS [MUTATIONS [SEED]]\n", argv[0]);
        return 2;
    }
    const long mutations = argc > 2 ? atol(argv[2]) : 5000;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(strtoul(argv[3], nullptr, 10)) : 20261213u;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(SayCurrent);
#endif
    signal(SIGSEGV, OnFatalSignal);
    signal(SIGBUS, OnFatalSignal);
    signal(SIGABRT, OnFatalSignal);

    std::vector<std::string> corpus;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            corpus.push_back(line);
    // A file that cannot be opened ends here too, since it yields no lines.
    if (corpus.empty()) {
        fprintf(stderr, "fuzz_sqltext: no statements in %s\n", argv[1]);
        return 2;
    }

    // The inner block closes the connection before the summary is printed, so a crash during
    // cleanup cannot follow an "ok".
    int failures = 0;
    {
        Connection c;
        if (!c.Open(kv::FreshDb("fuzz"))) {
            fprintf(stderr, "fuzz_sqltext: cannot connect\n");
            return 1;
        }
        // A table that no corpus statement names: the probe of the handle.
        if (!SQL_SUCCEEDED(SQLExecDirect(c.stmt, (SQLCHAR*)"CREATE TABLE fuzz_probe (a INTEGER)", SQL_NTS))) {
            fprintf(stderr, "fuzz_sqltext: cannot create the probe table\n");
            return 1;
        }
        // Results are ignored here: these statements prepare the tables, and g_number stays -1 to
        // mark them in a report.
        for (const std::string& s : corpus)
            c.Run(s);
        Mutator m(seed);
        // Five unusable handles end the run early, as one broken handle is likely to fail every
        // statement after it.
        for (long i = 0; i < mutations && failures < 5; ++i) {
            g_number = i;
            const std::string sql = m.Mutate(corpus[m.Pick(corpus.size())]);
            if (!c.Run(sql)) {
                fprintf(stderr, "fuzz_sqltext: statement %ld left the handle unusable: %s\n", i, sql.c_str());
                ++failures;
            }
        }
    }
    printf("fuzz_sqltext: %zu corpus statements, %ld mutations (seed %u): %s\n", corpus.size(), mutations, seed,
           failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
