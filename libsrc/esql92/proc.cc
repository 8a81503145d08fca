// Stored procedures: CREATE PROCEDURE, DROP PROCEDURE and CALL.
//
// A procedure is kept as its CREATE text in the hidden table esql_procedures
// of the database file (owner, name, id, text); every connection reads it
// from there.  CREATE and DROP run inside the connection's transaction and
// rebuild a small index on that table, so that the schema version moves and
// every connection re-prepares its CALL statements and rebuilds its catalog.
//
// The body is a list of statements separated by ";": SET p = expression,
// INSERT, UPDATE, DELETE and (with a RESULT clause) SELECT.  Parameters are
// named ":p" in the body; each such reference becomes a marker of the
// statement, bound with the parameter's value, never spliced into the text.
// A CALL runs the body once inside a savepoint, writes the final OUT and
// INOUT values back into the caller's input descriptor and keeps the rows of
// the body's SELECTs for the cursor calls that follow.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bound_type.h"
#include "esql_int.h"

namespace esql {

namespace {

// Counted in bytes, not characters. The limit holds for procedure names and owners and for the
// names of parameters and result columns.
constexpr size_t kMaxProcName = 32;
// Only ProcTableExists uses this constant; the SQL texts below spell the table name out, so a new
// name has to go into both.
constexpr const char* kProcTable = "esql_procedures";

// Passes on the code that Fail gives, so functions returning a code can end with it directly. The
// lambdas that return bool write "Syntax(...), false" instead.
int32_t Syntax(Error* err, const std::string& what)
{
    return Fail(err, TPE_E_SYNTAX, "Syntax error in procedure statement: " + what);
}

// Names differ only by ASCII case, in line with the NOCASE comparison used on the procedures
// table.
bool Same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// An owned copy of a database value; a null pointer stands for NULL.
struct Val {
    sqlite3_value* v = nullptr;
    Val() = default;
    explicit Val(sqlite3_value* x) : v(x) {}
    // The source is emptied, so exactly one Val frees the database value.
    Val(Val&& o) noexcept : v(o.v) { o.v = nullptr; }
    Val& operator=(Val&& o) noexcept
    {
        // Without this test a move onto itself would free the value and then keep the dangling
        // pointer.
        if (this != &o) {
            sqlite3_value_free(v);
            v = o.v;
            o.v = nullptr;
        }
        return *this;
    }
    // Two copies would both free the same pointer, so a Val can only be moved.
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
    ~Val() { sqlite3_value_free(v); }
    // An empty Val and one that holds a database NULL mean the same to all callers.
    bool null() const { return !v || sqlite3_value_type(v) == SQLITE_NULL; }
};

// The copy stays valid after the statement that produced the value has stepped on or been reset.
Val Dup(sqlite3_value* v)
{
    if (!v || sqlite3_value_type(v) == SQLITE_NULL)
        return Val();
    sqlite3_value* d = sqlite3_value_dup(v);
    // A failed copy must not be returned as a null pointer, because that would be taken for SQL
    // NULL.
    if (!d)
        throw std::bad_alloc();
    return Val(d);
}

// The position in ProcDef::params is the parameter's number everywhere else: in BodyStmt::refs and
// target, in the call arguments and in the vector of values during a run.
struct ProcParam {
    std::string name;
    int16_t dir = 1;  // 1 IN, 2 INOUT, 4 OUT
    ColType type;
};

struct ProcCol {
    std::string name;
    ColType type;
};

// One statement of the body, as written for the embedded database.
struct BodyStmt {
    // Set is run as a query of one column, Dml adds to the count of changed rows, and Select adds
    // rows to the result of the call.
    enum Kind { Set, Dml, Select } kind = Dml;
    int target = -1;                   // SET: the parameter assigned
    std::string text;                  // dialect text with ":p" turned into markers
    std::vector<int> refs;             // parameter of each marker, in order
    std::vector<std::string> notnull;  // per marker: the key column that refuses NULL ("" none)
    // Not freed by a destructor of this struct; FinalizeBody does that, called by whoever holds
    // the ProcDef.
    sqlite3_stmt* st = nullptr;
};

// A procedure as parsed from its CREATE text. ParseCreate fills it in and CompileBody then adds
// the compiled statements, so the second must not run without the first.
struct ProcDef {
    std::string owner = "PUB", name;
    std::vector<ProcParam> params;
    bool has_result = false;
    std::vector<ProcCol> result;
    std::vector<BodyStmt> body;
};

// The significant tokens of a text.
struct Sig : SigTokens {
    // All tokens, spaces included. The inherited sig lists the indexes of those that are not
    // spaces, and the positions k, b and e used throughout this code count in sig, not in toks.
    std::vector<Token> toks;
    // max: the significant tokens that are read at most.
    explicit Sig(const std::string& text, size_t max = SIZE_MAX) : toks(TokenizeSql(text, max))
    {
        tv = &toks;
        for (size_t i = 0; i < toks.size(); ++i)
            if (toks[i].kind != Token::Space)
                sig.push_back(i);
        // Semicolons at the very end are dropped, so "CALL p;" reads like "CALL p" and END is the
        // last token of a procedure.
        while (!sig.empty() && P(sig.size() - 1, ";"))
            sig.pop_back();
    }
    // tv points at this object's own toks; a copy would still point at the tokens of the original.
    Sig(const Sig&) = delete;
    Sig& operator=(const Sig&) = delete;
};

// [owner.]name at k; the index after it, or 0 when there is none.
size_t QualifiedName(const Sig& s, size_t k, std::string* owner, std::string* name, Error* err)
{
    // 0 can stand for failure because callers start at 1 or 2, and a good result is always greater
    // than the start.
    if (k >= s.n() || !IsName(s.T(k))) {
        Syntax(err, "procedure name expected");
        return 0;
    }
    *owner = "PUB";
    *name = s.T(k).text;
    ++k;
    // The name read first turns out to be the owner when a dot follows. For "DROP PROCEDURE
    // sales.refund" with k = 2, the owner is "sales", the name "refund" and the result 5.
    if (s.P(k, ".")) {
        if (k + 1 >= s.n() || !IsName(s.T(k + 1))) {
            Syntax(err, "procedure name expected after \"" + *name + ".\"");
            return 0;
        }
        *owner = Same(*name, "PUB") ? "PUB" : *name;
        *name = s.T(k + 1).text;
        k += 2;
    }
    // The limit covers both parts, and an empty one, as a quoted identifier might give, is refused
    // with the same message.
    if (name->empty() || name->size() > kMaxProcName || owner->empty() || owner->size() > kMaxProcName) {
        Fail(err, TPE_E_SYNTAX, "Identifier too long (" + std::to_string(kMaxProcName) + " bytes at most): " + *name);
        return 0;
    }
    return k;
}

// A declared type in sig tokens [b, e): one of the DDL type names.
bool DeclType(const Sig& s, const std::string& text, size_t b, size_t e, ColType* t)
{
    if (b >= e)
        return false;
    // The leading words are put in upper case and joined by single blanks, so "double   precision"
    // in any spacing matches the table below.
    std::string words;
    size_t k = b;
    for (; k < e && s.T(k).kind == Token::Ident; ++k) {
        if (!words.empty())
            words += ' ';
        for (char c : s.T(k).text)
            words += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    static const char* const kTypes[] = {"CHARACTER", "CHAR",
                                         "VARCHAR",   "CHARACTER VARYING",
                                         "NUMERIC",   "DECIMAL",
                                         "INTEGER",   "INT",
                                         "SMALLINT",  "TINYINT",
                                         "BIGINT",    "REAL",
                                         "FLOAT",     "DOUBLE PRECISION",
                                         "DATE",      "TIME",
                                         "TIMESTAMP", "BIT",
                                         "BINARY",    "VARBINARY"};
    bool known = false;
    for (const char* n : kTypes)
        if (words == n)
            known = true;
    if (!known)
        return false;
    // After the words only one parenthesised group may follow, and it must close on the last
    // token: NUMERIC(10,2) passes, CHAR(10) with another word behind it does not.
    if (k < e) {
        if (!s.P(k, "(") || s.Close(k) != e - 1)
            return false;
    }
    // The type is handed on as the slice of the original text from its first token to the end of
    // its last one.
    size_t from = s.T(b).pos, to = s.T(e - 1).pos + s.T(e - 1).len;
    return ParseDeclType(std::string_view(text).substr(from, to - from), t) && t->known;
}

// "name type" items of a parenthesised list at k (its "(" ); the index after ")".
template <typename F>
size_t ItemList(const Sig& s, size_t k, Error* err, const char* what, F item)
{
    // Finds the items by position only and leaves their meaning to the callback, which gets each
    // one as a range [start, j). The parameter list, the RESULT list and the arguments of a CALL
    // all use it.
    if (!s.P(k, "(")) {
        Syntax(err, std::string("\"(\" expected before the ") + what);
        return 0;
    }
    size_t c = s.Close(k);
    if (c >= s.n()) {
        Syntax(err, std::string("unbalanced parentheses in the ") + what);
        return 0;
    }
    // "()" is a valid empty list; the callback is not called at all.
    if (c == k + 1)
        return c + 1;
    // Only a comma at depth 0 separates items, so in "(a INT, b NUMERIC(10,2))" the comma inside
    // the type does not split b.
    int depth = 0;
    size_t start = k + 1;
    for (size_t j = k + 1; j <= c; ++j) {
        if (j < c && s.P(j, "("))
            ++depth;
        if (j < c && s.P(j, ")"))
            --depth;
        // The closing parenthesis ends the last item just as a comma would. An item without
        // tokens, as in "(a,,b)" or "(a,)", is an error.
        if (j == c || (depth == 0 && s.P(j, ","))) {
            if (j == start) {
                Syntax(err, std::string("empty item in the ") + what);
                return 0;
            }
            // A callback that returns false must have filled in *err, because the callers go on to
            // return err->code.
            if (!item(start, j))
                return 0;
            start = j + 1;
        }
    }
    return c + 1;
}

// Ignores case. -1 means no such parameter; ParseCreate also relies on that to refuse a name
// declared twice.
int ParamIndex(const ProcDef& d, const std::string& name)
{
    for (size_t i = 0; i < d.params.size(); ++i)
        if (Same(d.params[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// Text of sig tokens [b, e) with ":p" written as a marker.
bool BodyText(const Sig& s, const std::string& text, size_t b, size_t e, const ProcDef& d, BodyStmt* out, Error* err)
{
    // Converts the positions in sig to positions in toks, so the loop sees the spaces and comments
    // between the tokens as well. The range must not be empty, since e - 1 is read.
    size_t from = s.sig[b], to = s.sig[e - 1];
    for (size_t i = from; i <= to; ++i) {
        const Token& t = s.toks[i];
        // A "?" written by the user would be one marker more than refs knows of, and every later
        // value would be bound one place off.
        if (t.kind == Token::Param) {
            Syntax(err, "a procedure body names its parameters as :name, not with \"?\"");
            return false;
        }
        // The name must follow the colon directly; ": x" with a blank between them is not a
        // parameter.
        if (t.kind == Token::Punct && t.text == ":" && i + 1 <= to && IsName(s.toks[i + 1]) &&
            s.toks[i + 1].pos == t.pos + 1) {
            int p = ParamIndex(d, s.toks[i + 1].text);
            if (p < 0) {
                Syntax(err, "unknown parameter :" + s.toks[i + 1].text);
                return false;
            }
            // Every mention gets a marker of its own. With parameters a and b, ":a + :b + :a"
            // becomes "? + ? + ?" and refs is 0, 1, 0.
            out->text += '?';
            out->refs.push_back(p);
            ++i;
            continue;
        }
        // Copied from the source and not from the token's text, so quotes and spacing stay as they
        // were written.
        out->text.append(text, t.pos, t.len);
    }
    return true;
}

// Parses CREATE PROCEDURE text.  The body statements are split and written
// out, not yet compiled.
int32_t ParseCreate(const std::string& text, ProcDef* d, Error* err)
{
    Sig s(text);
    if (!s.K(0, "CREATE") || !s.K(1, "PROCEDURE"))
        return Syntax(err, "CREATE PROCEDURE expected");
    size_t k = QualifiedName(s, 2, &d->owner, &d->name, err);
    if (!k)
        return err->code;
    // From here on err->code is the result on failure: the callback reports through *err and
    // ItemList only returns 0.
    k = ItemList(s, k, err, "parameter list", [&](size_t b, size_t e) {
        ProcParam p;
        // Without a direction word the parameter is IN, the default of ProcParam.
        if (s.K(b, "IN") || s.K(b, "OUT") || s.K(b, "INOUT")) {
            p.dir = s.K(b, "IN") ? 1 : s.K(b, "OUT") ? 4 : 2;
            ++b;
        }
        // Also catches an item that consists of a direction word alone, where b has already
        // reached e.
        if (b >= e || !IsName(s.T(b)))
            return Syntax(err, "parameter name expected"), false;
        p.name = s.T(b).text;
        if (p.name.size() > kMaxProcName)
            return Fail(err, TPE_E_SYNTAX,
                        "Identifier too long (" + std::to_string(kMaxProcName) + " bytes at most): " + p.name),
                   false;
        if (ParamIndex(*d, p.name) >= 0)
            return Syntax(err, "parameter " + p.name + " declared twice"), false;
        if (!DeclType(s, text, b + 1, e, &p.type))
            return Syntax(err, "invalid data type for parameter " + p.name), false;
        d->params.push_back(std::move(p));
        return true;
    });
    if (!k)
        return err->code;
    if (s.K(k, "RESULT")) {
        d->has_result = true;
        k = ItemList(s, k + 1, err, "RESULT list", [&](size_t b, size_t e) {
            ProcCol c;
            if (!IsName(s.T(b)))
                return Syntax(err, "result column name expected"), false;
            c.name = s.T(b).text;
            if (c.name.size() > kMaxProcName)
                return Fail(err, TPE_E_SYNTAX,
                            "Identifier too long (" + std::to_string(kMaxProcName) + " bytes at most): " + c.name),
                       false;
            if (!DeclType(s, text, b + 1, e, &c.type))
                return Syntax(err, "invalid data type for result column " + c.name), false;
            d->result.push_back(std::move(c));
            return true;
        });
        if (!k)
            return err->code;
        // "RESULT ()" gets through ItemList as an empty list, so it has to be refused here.
        if (d->result.empty())
            return Syntax(err, "RESULT names no column");
    }
    if (!s.K(k, "BEGIN"))
        return Syntax(err, "BEGIN expected");
    // At least two tokens are needed from k on, so that BEGIN and END are not the same one.
    if (s.n() < k + 2 || !s.K(s.n() - 1, "END"))
        return Syntax(err, "the body must end with END");
    size_t end = s.n() - 1;
    size_t start = k + 1;
    // Splits the body at semicolons. The position of END acts as a last separator, so the final
    // statement needs no semicolon, and an empty stretch between two of them is skipped.
    for (size_t j = start; j <= end; ++j) {
        if (j < end && !s.P(j, ";"))
            continue;
        if (j > start) {
            BodyStmt st;
            if (s.K(start, "SET")) {
                st.kind = BodyStmt::Set;
                // SET, the name and "=" must all lie before the end of this statement. A missing
                // expression gets its own message further down.
                if (start + 3 > j || !IsName(s.T(start + 1)) || !s.P(start + 2, "="))
                    return Syntax(err, "SET name = expression expected");
                st.target = ParamIndex(*d, s.T(start + 1).text);
                if (st.target < 0)
                    return Syntax(err, "SET names no parameter: " + s.T(start + 1).text);
                // Only INOUT and OUT parameters can be assigned; an IN value stays the same for
                // the whole run.
                if (d->params[st.target].dir == 1)
                    return Syntax(err, "IN parameter " + s.T(start + 1).text + " cannot be assigned");
                if (start + 3 == j)
                    return Syntax(err, "expression expected after SET " + s.T(start + 1).text + " =");
                // The expression is wrapped as a query, so "SET x = :a + 1" is compiled as "SELECT
                // ? + 1" and RunBody takes the first row.
                st.text = "SELECT ";
                if (!BodyText(s, text, start + 3, j, *d, &st, err))
                    return err->code;
            } else {
                // Decided by the first word alone. A WITH that leads into something other than a
                // query is found out later, when CompileBody compares this kind with that of the
                // dialect layer.
                if (s.K(start, "INSERT") || s.K(start, "UPDATE") || s.K(start, "DELETE")) {
                    st.kind = BodyStmt::Dml;
                } else if (s.K(start, "SELECT") || s.K(start, "WITH") || s.P(start, "(")) {
                    st.kind = BodyStmt::Select;
                    if (!d->has_result)
                        return Syntax(err, "a SELECT in the body needs a RESULT clause in procedure " + d->name);
                } else {
                    return Syntax(err, "statement not allowed in a procedure body at \"" + s.T(start).text + "\"");
                }
                if (!BodyText(s, text, start, j, *d, &st, err))
                    return err->code;
            }
            d->body.push_back(std::move(st));
        }
        start = j + 1;
    }
    return 0;
}

// Safe to call twice because the pointers are cleared: PrepareProc calls it after checking a
// CREATE and the destructor of ProcCursor calls it again.
void FinalizeBody(ProcDef& d)
{
    for (BodyStmt& b : d.body) {
        sqlite3_finalize(b.st);
        b.st = nullptr;
    }
}

// Compiles the body's statements through the dialect layer.
int32_t CompileBody(Conn& c, ProcDef& d, Error* err)
{
    // Stops at the first error and leaves the statements compiled so far in place; they are freed
    // with the ProcDef's holder through FinalizeBody.
    for (size_t i = 0; i < d.body.size(); ++i) {
        BodyStmt& b = d.body[i];
        // The catalog has to be in place before such a statement is translated and prepared, or
        // its tables would not be found.
        if (MentionsCatalog(b.text))
            if (int32_t rc = EnsureCatalog(c, err))
                return rc;
        Analysis an;
        if (!Translate(b.text, *c.schema, &an, err))
            return err->code;
        bool query = an.kind == StmtKind::Query;
        // Set and Select must turn out to be queries and Dml must turn out to be a change of data;
        // any other pairing is refused.
        if (query != (b.kind != BodyStmt::Dml) || (!query && an.kind != StmtKind::Dml))
            return Syntax(err, "statement " + std::to_string(i + 1) + " of the body is not allowed there");
        const char* tail = nullptr;
        // Marked persistent because the statement is kept and run again for as long as the
        // prepared CALL lives.
        int rc = sqlite3_prepare_v3(c.db, an.sql.c_str(), static_cast<int>(an.sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &b.st, &tail);
        if (rc != SQLITE_OK) {
            *err = DbError(c.db, rc);
            return err->code;
        }
        while (tail && *tail && isspace(static_cast<unsigned char>(*tail)))
            ++tail;
        // No statement at all, or anything but white space after the first one, is refused; the
        // engine would compile only the first and pass over the rest.
        if (!b.st || (tail && *tail))
            return Syntax(err, "statement " + std::to_string(i + 1) + " of the body is not one statement");
        // RunBody binds marker m + 1 from refs[m], so the engine must see exactly as many markers
        // as BodyText wrote.
        if (sqlite3_bind_parameter_count(b.st) != static_cast<int>(b.refs.size()))
            return Syntax(err, "parameters of statement " + std::to_string(i + 1) + " of the body not understood");
        // Sized like refs first, so that a marker for which the analysis has no entry gets an
        // empty name, meaning that NULL is allowed.
        b.notnull.assign(b.refs.size(), std::string());
        for (size_t m = 0; m < b.refs.size() && m < an.params.size(); ++m)
            b.notnull[m] = an.params[m].notnull;
        int cols = sqlite3_column_count(b.st);
        if (b.kind == BodyStmt::Set && cols != 1)
            return Syntax(err, "SET " + d.params[b.target].name + " takes one value");
        // Only the number of columns is compared here; the values are converted to the declared
        // types row by row in RunBody.
        if (b.kind == BodyStmt::Select && cols != static_cast<int>(d.result.size()))
            return Syntax(err, "a SELECT of the body gives " + std::to_string(cols) + " columns, RESULT declares " +
                                   std::to_string(d.result.size()));
    }
    return 0;
}

// The table is first made by ExecCreate, so a database without procedures has none. Asking here
// keeps that ordinary case from showing up as an SQL error.
bool ProcTableExists(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    bool yes = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_schema WHERE type = 'table' AND name = ?", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, kProcTable, -1, SQLITE_STATIC);
        yes = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return yes;
}

// The stored text and id of procedure owner.name; false when there is none.
bool LoadProc(sqlite3* db, const std::string& owner, const std::string& name, std::string* text, int64_t* id,
              Error* err)
{
    // false alone does not tell "not found" from a failure. Callers set err->code to 0 beforehand
    // and look at it afterwards.
    if (!ProcTableExists(db))
        return false;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "SELECT text, id FROM esql_procedures WHERE owner = ?1 COLLATE NOCASE AND "
                                "name = ?2 COLLATE NOCASE",
                                -1, &st, nullptr);
    bool found = false;
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, owner.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            // Column text belongs to the statement and is gone once it is finalized, so it is
            // copied into the caller's string first.
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            *text = t ? t : "";
            *id = sqlite3_column_int64(st, 1);
            found = true;
        } else if (rc != SQLITE_DONE) {
            *err = DbError(db, rc);
        }
    } else {
        *err = DbError(db, rc);
    }
    sqlite3_finalize(st);
    return found;
}

int32_t Exec(sqlite3* db, const char* sql, Error* err)
{
    // Any rows are discarded; the function is meant for statements that matter only for their
    // effect.
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *err = DbError(db, rc);
        return err->code;
    }
    return 0;
}

// Rebuilds the stamp index: the schema version moves, so that every
// connection sees the change of the procedure list.
int32_t Stamp(sqlite3* db, Error* err)
{
    if (int32_t rc = Exec(db, "DROP INDEX IF EXISTS esql_procedures_stamp", err))
        return rc;
    // Both callers run this inside their savepoint, so the changed row and the new schema version
    // take effect or are undone together.
    return Exec(db, "CREATE INDEX esql_procedures_stamp ON esql_procedures(id)", err);
}

// A CALL argument: a marker or a literal.
struct CallArg {
    int marker = -1;                   // index among the statement's markers, or -1
    Token::Kind kind = Token::String;  // literal: String, Number, or Ident for NULL
    std::string text;                  // literal value
    // The sign is a token of its own in the SQL text, so it is kept apart from the digits until
    // ReadLiteral joins them.
    bool negative = false;
};

}  // namespace

// What a Cursor holds for a procedure statement. Which members are filled depends on kind: CREATE
// uses def and text, DROP only the names in def, and CALL everything else.
struct ProcCursor {
    ProcStmt kind = ProcStmt::None;
    ProcDef def;
    std::string text;                // CREATE: the text stored
    std::vector<CallArg> args;       // CALL: per declared parameter
    sqlite3_stmt* helper = nullptr;  // "SELECT ?1": values through the library's conversions
    bool executed = false;
    // The rows of all SELECTs in the body, in the order they were produced, held in memory from
    // the execution on; pos is the next one to fetch.
    std::vector<std::vector<Val>> rows;
    size_t pos = 0;

    ~ProcCursor()
    {
        FinalizeBody(def);
        sqlite3_finalize(helper);
    }
};

namespace {

// Converts `v` to declared type `t` the way a column of that type would keep
// it (widths, ranges, date forms, NUMERIC scale); errors as for a column.
int32_t Coerce(ProcCursor& pc, sqlite3_value* v, const ColType& t, const std::string& name, Val* out, Error* err)
{
    // Two steps: StoreValue writes the value into a buffer in the form of type t, which checks
    // width and range, and BindParam reads that buffer back as a parameter of type t. What the
    // helper statement then returns is the value as a column would hold it.
    if (!v || sqlite3_value_type(v) == SQLITE_NULL) {
        *out = Val();
        return 0;
    }
    OutCol oc;
    oc.type = t;
    oc.name = name;
    oc.has_name = true;
    // The room needed in the buffer: a character type of precision 10 gets 11 bytes, a binary one
    // 14, and NUMERIC a fixed slot. The vector itself has at least 17 bytes, so the short types
    // fit as well.
    uint32_t len = t.length;
    if (IsCharType(t.code))
        len = t.precision + 1;
    else if (IsBinaryType(t.code))
        len = t.precision + 4;
    else if (t.code == TPE_TYPE_NUMERIC)
        len = TPE_NUMERIC_SLOT;
    std::vector<unsigned char> buf(std::max<uint32_t>(len, 16) + 1, 0);
    int32_t ind = 0;
    if (int32_t rc = StoreValue(v, oc, buf.data(), len, &ind, err)) {
        // The message is replaced so that it names the parameter instead of speaking of a column.
        if (rc == TPE_E_TOO_LONG)
            err->text = "Value too long for parameter " + name;
        return rc;
    }
    PRO_SQLDA_COL dc{};
    dc.type = t.code;
    dc.length = len;
    dc.data = buf.data();
    dc.direction = 1;
    char text[512];
    if (t.code == TPE_TYPE_NUMERIC) {
        // Parameters carry NUMERIC as decimal text.
        if (tpe_value_to_text(TPE_TYPE_NUMERIC, static_cast<int32_t>(len), buf.data(), "", 1, sizeof text, text) < 0)
            return Fail(err, TPE_E_RANGE, "Numeric value out of range for parameter " + name);
        dc.type = TPE_TYPE_VARCHAR;
        dc.data = text;
        dc.length = sizeof text;
    }
    Target tg{true, t, name};
    std::string scratch;
    int32_t rc = BindParam(pc.helper, 1, dc, 0, tg, &scratch, true, err);
    if (rc == 0) {
        // The value has to be copied before the reset below, which makes the column value invalid.
        if (sqlite3_step(pc.helper) == SQLITE_ROW)
            *out = Dup(sqlite3_column_value(pc.helper, 0));
        else
            rc = Fail(err, TPE_E_GENERAL, "Cannot convert the value of parameter " + name);
    }
    // Run on success and failure alike, so that the shared helper is ready for its next use and
    // holds nothing of the local buffers.
    sqlite3_reset(pc.helper);
    sqlite3_clear_bindings(pc.helper);
    return rc;
}

// Reads an argument from descriptor item `dc` as declared parameter `p`.
int32_t ReadItem(ProcCursor& pc, const PRO_SQLDA_COL& item, const ProcParam& p, Val* out, Error* err)
{
    // Works on a copy, because the direction is overwritten and the descriptor belongs to the
    // caller.
    PRO_SQLDA_COL dc = item;
    dc.direction = 1;  // the declaration says what is read
    Target tg{true, p.type, p.name};
    std::string scratch;
    int32_t rc = BindParam(pc.helper, 1, dc, 0, tg, &scratch, true, err);
    // Same use of the helper as in Coerce: bind, step, copy, reset. The step through StoreValue is
    // not needed, as the item already is a typed buffer.
    if (rc == 0) {
        if (sqlite3_step(pc.helper) == SQLITE_ROW)
            *out = Dup(sqlite3_column_value(pc.helper, 0));
        else
            rc = Fail(err, TPE_E_GENERAL, "Cannot read parameter " + p.name);
    }
    sqlite3_reset(pc.helper);
    sqlite3_clear_bindings(pc.helper);
    return rc;
}

int32_t ReadLiteral(ProcCursor& pc, const CallArg& a, const ProcParam& p, Val* out, Error* err)
{
    // PrepareCall accepts no identifier but NULL as an argument, so the token kind is enough to
    // tell.
    if (a.kind == Token::Ident) {  // NULL
        *out = Val();
        return 0;
    }
    if (a.kind == Token::String) {
        sqlite3_bind_text(pc.helper, 1, a.text.data(), static_cast<int>(a.text.size()), SQLITE_TRANSIENT);
    } else {
        std::string num = (a.negative ? "-" : "") + a.text;
        char* end = nullptr;
        // strtoll sets errno only when it fails, so an old value has to be cleared first.
        errno = 0;
        long long iv = strtoll(num.c_str(), &end, 10);
        // An integer is used only if the whole text was read and fits. "1.5" stops at the point
        // and "99999999999999999999" overflows, so both are bound as doubles.
        if (*end == 0 && errno == 0)
            sqlite3_bind_int64(pc.helper, 1, iv);
        else
            sqlite3_bind_double(pc.helper, 1, CStrtod(num.c_str(), nullptr));
    }
    // A literal becomes a database value by way of the helper, since Coerce starts from one.
    Val raw;
    if (sqlite3_step(pc.helper) == SQLITE_ROW)
        raw = Dup(sqlite3_column_value(pc.helper, 0));
    // Must come before Coerce, which binds and steps the same helper; raw is an independent copy
    // and survives the reset.
    sqlite3_reset(pc.helper);
    sqlite3_clear_bindings(pc.helper);
    return Coerce(pc, raw.v, p.type, p.name, out, err);
}

// The type a descriptor item is written in (its own, or the declared one
// when the item names none the library writes).
ColType ItemType(const PRO_SQLDA_COL& dc, const ColType& declared)
{
    // Length and precision come from the declaration; only the code, and for NUMERIC the scale,
    // may follow the caller's item.
    ColType t = declared;
    t.code = tpe_bound_type(dc.type);
    if (t.code == 0)
        return declared;
    // An item of the declared type takes the declared scale; one that turns a different type into
    // NUMERIC brings its own.
    if (t.code == TPE_TYPE_NUMERIC)
        t.scale = dc.type == declared.code ? declared.scale : dc.scale;
    return t;
}

int32_t PrepareCall(Conn& c, Cursor& cur, ProcCursor& pc, Error* err)
{
    Sig s(cur.text);
    std::string owner, name;
    // Position 0 is the word CALL, so the name starts at 1.
    size_t k = QualifiedName(s, 1, &owner, &name, err);
    if (!k)
        return err->code;
    // Arguments: "?" or a literal, in parentheses (which may be left out when
    // there is none).
    struct Raw {
        // marker tells a "?" from a literal. Its number is given out later, once the procedure has
        // been loaded.
        bool marker;
        CallArg lit;
    };
    std::vector<Raw> raw;
    if (k < s.n()) {
        size_t end = ItemList(s, k, err, "argument list", [&](size_t b, size_t e) {
            Raw r{false, {}};
            if (e - b == 1 && s.T(b).kind == Token::Param) {
                r.marker = true;
            } else {
                size_t v = b;
                // A sign is accepted only before a number. The tests "v == b" further down refuse
                // one before a string or NULL.
                if (s.P(v, "-") || s.P(v, "+")) {
                    r.lit.negative = s.P(v, "-");
                    ++v;
                }
                // Apart from the sign an argument is exactly one token, so expressions such as 1 +
                // 2 are refused.
                if (v + 1 != e)
                    return Syntax(err, "an argument is \"?\" or a literal"), false;
                const Token& t = s.T(v);
                if (t.kind == Token::Number) {
                    r.lit.kind = Token::Number;
                } else if (t.kind == Token::String && v == b) {
                    r.lit.kind = Token::String;
                } else if (Kw(t, "NULL") && v == b) {
                    r.lit.kind = Token::Ident;
                } else {
                    return Syntax(err, "an argument is \"?\" or a literal"), false;
                }
                r.lit.text = t.text;
            }
            raw.push_back(std::move(r));
            return true;
        });
        if (!end)
            return err->code;
        if (end != s.n())
            return Syntax(err, "unexpected text after the argument list");
    }
    std::string text;
    int64_t id = 0;
    // Cleared because LoadProc returns false both for a missing procedure and for a failed read.
    err->code = 0;
    if (!LoadProc(c.db, owner, name, &text, &id, err)) {
        if (err->code)
            return err->code;
        return Fail(err, TPE_E_PROCEDURE, "Procedure not found: " + owner + "." + name);
    }
    // The stored text is parsed anew for each prepared CALL, so every cursor has its own
    // definition and compiled statements.
    if (int32_t rc = ParseCreate(text, &pc.def, err))
        return rc;
    if (raw.size() != pc.def.params.size())
        return Syntax(err, "procedure " + pc.def.name + " takes " + std::to_string(pc.def.params.size()) +
                               " arguments, " + std::to_string(raw.size()) + " given");
    // Markers are numbered from left to right and literals are skipped: CALL p(?, 5, ?) gives the
    // arguments 0, -1 and 1. cur.an.params grows in step, so its size is the number of descriptor
    // items that ExecCall asks for.
    int markers = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const ProcParam& p = pc.def.params[i];
        CallArg a = raw[i].lit;
        if (raw[i].marker) {
            a.marker = markers++;
            cur.an.params.push_back(Target{true, p.type, p.name});
        } else if (p.dir != 1) {
            return Syntax(err, "argument " + std::to_string(i + 1) + " of " + pc.def.name +
                                   " is an OUT or INOUT parameter: give \"?\"");
        }
        pc.args.push_back(std::move(a));
    }
    if (int32_t rc = CompileBody(c, pc.def, err))
        return rc;
    if (sqlite3_prepare_v3(c.db, "SELECT ?1", -1, SQLITE_PREPARE_PERSISTENT, &pc.helper, nullptr) != SQLITE_OK) {
        *err = DbError(c.db, sqlite3_errcode(c.db));
        return err->code;
    }
    // The cursor's columns come from the RESULT clause and not from a compiled SELECT, so they are
    // known even if the body never runs one. All are nullable and none can be updated.
    for (const ProcCol& rc : pc.def.result) {
        OutCol oc;
        oc.type = rc.type;
        oc.name = rc.name;
        oc.has_name = true;
        oc.nullable = 1;
        oc.updatable = 0;
        cur.cols.push_back(std::move(oc));
    }
    return 0;
}

void Undo(Conn& c, const char* savepoint)
{
    // ROLLBACK TO undoes the work but leaves the savepoint open, so a RELEASE has to follow.
    // Results are not looked at, which keeps the first error in the caller's hands.
    std::string rb = std::string("ROLLBACK TO ") + savepoint, rel = std::string("RELEASE ") + savepoint;
    sqlite3_exec(c.db, rb.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(c.db, rel.c_str(), nullptr, nullptr, nullptr);
    // The catalog may have been built from what was just undone, so it is built again at its next
    // use.
    c.catalog_ready = false;
}

int32_t ExecCreate(Conn& c, ProcCursor& pc, Error* err)
{
    // The savepoint has to lie inside a transaction. If it were the outermost one, its RELEASE
    // would commit the change at once.
    if (int32_t rc = c.EnsureTransaction(err))
        return rc;
    if (int32_t rc = Exec(c.db, "SAVEPOINT esql_proc", err))
        return rc;
    // All steps share one lambda, so that each early return ends at the single place below that
    // undoes the savepoint.
    auto body = [&]() -> int32_t {
        if (int32_t rc =
                Exec(c.db,
                     "CREATE TABLE IF NOT EXISTS esql_procedures (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, "
                     "name TEXT NOT NULL, text TEXT NOT NULL, UNIQUE (owner COLLATE NOCASE, name COLLATE NOCASE))",
                     err))
            return rc;
        std::string old;
        int64_t id;
        err->code = 0;
        // Here a procedure that is found is the error. The name is looked up when the statement
        // runs, so one created since the prepare is noticed.
        if (LoadProc(c.db, pc.def.owner, pc.def.name, &old, &id, err))
            return Fail(err, TPE_E_EXISTS, "Procedure already exists: " + pc.def.owner + "." + pc.def.name);
        if (err->code)
            return err->code;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(c.db, "INSERT INTO esql_procedures (owner, name, text) VALUES (?, ?, ?)", -1, &st,
                                    nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(st, 1, pc.def.owner.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, pc.def.name.c_str(), -1, SQLITE_TRANSIENT);
            // The complete CREATE statement is stored; a CALL and ListProcedures get everything
            // they know by parsing it again.
            sqlite3_bind_text(st, 3, pc.text.c_str(), static_cast<int>(pc.text.size()), SQLITE_TRANSIENT);
            rc = sqlite3_step(st);
        }
        // rc is the failure of the prepare or the outcome of the step, so one test covers both.
        // The error is read before finalize, which could change what the connection reports.
        if (rc != SQLITE_DONE)
            *err = DbError(c.db, rc);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            return err->code;
        return Stamp(c.db, err);
    };
    if (int32_t rc = body()) {
        Undo(c, "esql_proc");
        return rc;
    }
    return Exec(c.db, "RELEASE esql_proc", err);
}

int32_t ExecDrop(Conn& c, ProcCursor& pc, Error* err)
{
    std::string text;
    int64_t id = 0;
    err->code = 0;
    // Done before the transaction is opened, so dropping a procedure that does not exist leaves
    // nothing to undo.
    if (!LoadProc(c.db, pc.def.owner, pc.def.name, &text, &id, err)) {
        if (err->code)
            return err->code;
        return Fail(err, TPE_E_PROCEDURE, "Procedure not found: " + pc.def.owner + "." + pc.def.name);
    }
    if (int32_t rc = c.EnsureTransaction(err))
        return rc;
    if (int32_t rc = Exec(c.db, "SAVEPOINT esql_proc", err))
        return rc;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c.db, "DELETE FROM esql_procedures WHERE id = ?", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, id);
        rc = sqlite3_step(st);
    }
    if (rc != SQLITE_DONE)
        *err = DbError(c.db, rc);
    sqlite3_finalize(st);
    // Stamp runs only after a successful DELETE and fills in *err itself, so err->code is right in
    // either case.
    if (rc != SQLITE_DONE || Stamp(c.db, err)) {
        Undo(c, "esql_proc");
        return err->code;
    }
    return Exec(c.db, "RELEASE esql_proc", err);
}

// Runs the body with `vals` as the parameters' values; rows of the SELECTs
// go to `rows`.
int32_t RunBody(Conn& c, ProcCursor& pc, std::vector<Val>& vals, std::vector<std::vector<Val>>* rows, uint64_t* changes,
                Error* err)
{
    // vals is read and changed in place, so a statement sees what an earlier SET has assigned. The
    // caller provides the savepoint; nothing is rolled back here.
    ProcDef& d = pc.def;
    for (size_t i = 0; i < d.body.size(); ++i) {
        BodyStmt& b = d.body[i];
        sqlite3_stmt* st = b.st;
        for (size_t m = 0; m < b.refs.size(); ++m) {
            const Val& v = vals[b.refs[m]];
            // notnull names the key column that a marker feeds, so the NULL is refused here,
            // before the statement starts, and the message can name the column.
            if (v.null() && m < b.notnull.size() && !b.notnull[m].empty()) {
                sqlite3_clear_bindings(st);
                return Fail(err, TPE_E_NOTNULL, "Null value not allowed for column " + b.notnull[m]);
            }
            if (v.null())
                sqlite3_bind_null(st, static_cast<int>(m + 1));
            else
                sqlite3_bind_value(st, static_cast<int>(m + 1), v.v);
        }
        int32_t rc = 0;
        int src;
        bool first = true;
        // Each statement is stepped to its end. A SET uses only its first row and passes over the
        // rest.
        while ((src = sqlite3_step(st)) == SQLITE_ROW) {
            if (b.kind == BodyStmt::Set) {
                if (first) {
                    const ProcParam& p = d.params[b.target];
                    Val nv;
                    // Coerce steps the helper and not st, so the current row stays valid. The
                    // value takes the declared type of the parameter, whatever type the expression
                    // had.
                    rc = Coerce(pc, sqlite3_column_value(st, 0), p.type, p.name, &nv, err);
                    if (rc)
                        break;
                    vals[b.target] = std::move(nv);
                }
            } else if (b.kind == BodyStmt::Select) {
                // Collected in a local row first, so a cell that cannot be converted leaves no
                // half-filled row behind.
                std::vector<Val> row;
                row.reserve(d.result.size());
                for (size_t k = 0; k < d.result.size(); ++k) {
                    Val cell;
                    rc = Coerce(pc, sqlite3_column_value(st, static_cast<int>(k)), d.result[k].type, d.result[k].name,
                                &cell, err);
                    if (rc)
                        break;
                    row.push_back(std::move(cell));
                }
                // The break above leaves only the loop over the columns; this one ends the
                // stepping.
                if (rc)
                    break;
                rows->push_back(std::move(row));
            }
            first = false;
        }
        // After a failed conversion rc is set and src still says SQLITE_ROW, so the test on rc
        // keeps the engine's state from replacing the real error.
        if (rc == 0 && src != SQLITE_DONE) {
            *err = DbError(c.db, src);
            rc = err->code;
        }
        if (rc == 0 && b.kind == BodyStmt::Set && first)
            vals[b.target] = Val();  // no row: NULL
        // The engine's count covers only the latest statement, so it is added up: an UPDATE of 3
        // rows and a DELETE of 2 make 5.
        if (rc == 0 && b.kind == BodyStmt::Dml)
            *changes += static_cast<uint64_t>(sqlite3_changes64(c.db));
        // Also done on failure: a statement left in the middle of its rows would stay active while
        // the caller rolls back or releases the savepoint.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc) {
            err->detail = "Error in statement " + std::to_string(i + 1) + " of procedure " + d.name;
            return rc;
        }
    }
    return 0;
}

int32_t ExecCall(Conn& c, Cursor& cur, ProcCursor& pc, PRO_SQLDA* da, uint32_t* affected, Error* err)
{
    // The old result is thrown away first. If this run fails, executed stays false and OpenProc
    // refuses the cursor instead of showing rows of an earlier call.
    pc.executed = false;
    pc.rows.clear();
    pc.pos = 0;
    ProcDef& d = pc.def;
    size_t markers = cur.an.params.size();
    // A CALL without markers needs no descriptor, so da may be null in that case.
    if (markers) {
        if (!da || da->count < 0 || static_cast<size_t>(da->count) < markers || !da->cols)
            return Fail(err, TPE_E_PARAMS, "Wrong number of parameters: " + std::to_string(markers) + " expected");
        if (da->arraysize > 1)
            return Fail(err, TPE_E_BAD_ARG,
                        "A CALL takes one row of parameters: row-array size " + std::to_string(da->arraysize) +
                            " given");
    }
    // The parameters' values at the start: IN and INOUT as given, OUT NULL.
    std::vector<Val> vals(d.params.size());
    for (size_t i = 0; i < d.params.size(); ++i) {
        const ProcParam& p = d.params[i];
        const CallArg& a = pc.args[i];
        // The value stays empty, so the body sees NULL until it assigns the parameter, whatever
        // the caller's buffer holds.
        if (p.dir == 4)
            continue;
        int32_t rc =
            a.marker >= 0 ? ReadItem(pc, da->cols[a.marker], p, &vals[i], err) : ReadLiteral(pc, a, p, &vals[i], err);
        if (rc)
            return rc;
    }
    // The arguments have been read by now, so a bad one is reported without starting a
    // transaction.
    if (int32_t rc = c.EnsureTransaction(err))
        return rc;
    if (int32_t rc = Exec(c.db, "SAVEPOINT esql_call", err))
        return rc;
    // Kept local until everything has worked; the cursor never holds the rows of a failed call.
    std::vector<std::vector<Val>> rows;
    uint64_t changes = 0;
    int32_t rc = RunBody(c, pc, vals, &rows, &changes, err);
    // OUT and INOUT values back into the caller's items, as a fetch writes them.
    for (size_t i = 0; rc == 0 && i < d.params.size(); ++i) {
        const ProcParam& p = d.params[i];
        const CallArg& a = pc.args[i];
        // IN parameters are not written back.
        if (p.dir == 1 || a.marker < 0)
            continue;
        PRO_SQLDA_COL& dc = da->cols[a.marker];
        // A NULL is reported by the indicator alone; the caller's buffer keeps its old content.
        if (vals[i].null()) {
            if (dc.indicator)
                dc.indicator[0] = -1;
            continue;
        }
        OutCol oc;
        // The value is written in the type of the caller's item, so an INTEGER parameter can be
        // returned into a character buffer.
        oc.type = ItemType(dc, p.type);
        oc.name = p.name;
        oc.has_name = true;
        rc = StoreValue(vals[i].v, oc, static_cast<unsigned char*>(dc.data), dc.length, dc.indicator, err);
        if (rc == TPE_E_TOO_LONG)
            err->text = "Value too long for its buffer: parameter " + p.name;
    }
    // Also reached when the body worked but a value could not be written back, for instance
    // because the buffer is too short; the changes of the body are undone then as well.
    if (rc) {
        Undo(c, "esql_call");
        return rc;
    }
    if (int32_t r2 = Exec(c.db, "RELEASE esql_call", err))
        return r2;
    // Rows and the executed flag are set only after the RELEASE has succeeded. The count of
    // changes is capped at the largest 32-bit value instead of wrapping.
    pc.rows = std::move(rows);
    pc.executed = true;
    *affected = changes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(changes);
    return 0;
}

}  // namespace

ProcStmt ProcKind(const std::string& text)
{
    Sig s(text, 2);  // the first two words tell
    if (s.K(0, "CALL"))
        return ProcStmt::Call;
    if (s.K(0, "CREATE") && s.K(1, "PROCEDURE"))
        return ProcStmt::Create;
    if (s.K(0, "DROP") && s.K(1, "PROCEDURE"))
        return ProcStmt::Drop;
    // Other CREATE and DROP statements end here too and are not for this code to run.
    return ProcStmt::None;
}

int32_t PrepareProc(Conn& c, Cursor& cur, Error* err)
{
    // Handed to the cursor only at the end. On an error the last reference goes away here, and the
    // destructor frees whatever had been compiled.
    auto pc = std::make_shared<ProcCursor>();
    pc->kind = ProcKind(cur.text);
    cur.an = Analysis();
    int32_t rc = 0;
    switch (pc->kind) {
    case ProcStmt::Create:
        cur.an.kind = StmtKind::Ddl;
        pc->text = cur.text;
        rc = ParseCreate(cur.text, &pc->def, err);
        // A trial run: faults in the body, such as an unknown table or a wrong number of columns,
        // show up when the CREATE is prepared and not at the first CALL.
        if (rc == 0)
            rc = CompileBody(c, pc->def, err);
        FinalizeBody(pc->def);  // checked here; a CALL compiles its own
        break;
    case ProcStmt::Drop: {
        cur.an.kind = StmtKind::Ddl;
        Sig s(cur.text);
        // Only the name is read here; whether the procedure exists is checked when the DROP is
        // executed.
        size_t k = QualifiedName(s, 2, &pc->def.owner, &pc->def.name, err);
        if (!k)
            rc = err->code;
        else if (k != s.n())
            rc = Syntax(err, "unexpected text after DROP PROCEDURE " + pc->def.name);
        break;
    }
    case ProcStmt::Call:
        cur.an.kind = StmtKind::Other;
        rc = PrepareCall(c, cur, *pc, err);
        break;
    default:
        return Syntax(err, "not a procedure statement");
    }
    // PrepareCall may already have added markers and columns before it failed, so both lists are
    // emptied.
    if (rc) {
        cur.an.params.clear();
        cur.cols.clear();
        return rc;
    }
    cur.proc = std::move(pc);
    return 0;
}

bool ProcIsCall(const Cursor& cur) { return cur.proc && cur.proc->kind == ProcStmt::Call; }

// Direction of a "?" by its place in the CALL text, in the codes of ProcParam::dir. For CALL p(5,
// ?) marker 0 belongs to the second argument, so the second parameter's direction is returned.
// Statements that are no CALL have only input markers, hence 1.
int16_t ProcDirection(const Cursor& cur, size_t marker)
{
    if (!ProcIsCall(cur))
        return 1;
    const ProcCursor& pc = *cur.proc;
    for (size_t i = 0; i < pc.args.size(); ++i)
        if (pc.args[i].marker == static_cast<int>(marker))
            return pc.def.params[i].dir;
    return 1;
}

int32_t ExecuteProc(Conn& c, Cursor& cur, PRO_SQLDA* da, uint32_t* affected, Error* err)
{
    // PrepareProc must have succeeded on this cursor; only then is proc set.
    ProcCursor& pc = *cur.proc;
    switch (pc.kind) {
    case ProcStmt::Create:
        return ExecCreate(c, pc, err);
    case ProcStmt::Drop:
        return ExecDrop(c, pc, err);
    case ProcStmt::Call:
        // CALL is the only kind that uses the descriptor and writes *affected.
        return ExecCall(c, cur, pc, da, affected, err);
    default:
        return Syntax(err, "not a procedure statement");
    }
}

int32_t OpenProc(Cursor& cur, Error* err)
{
    ProcCursor& pc = *cur.proc;
    // Opening runs nothing, as the rows were collected by ExecCall. It only goes back to the first
    // row, so the same result can be opened and read again.
    if (!pc.executed)
        return Fail(err, TPE_E_CURSOR_STATE, "The procedure call has not been executed");
    pc.pos = 0;
    cur.open = true;
    cur.pending_row = false;
    cur.at_end = false;
    return 0;
}

int32_t FetchProc(Cursor& cur, PRO_SQLDA* da, uint32_t* fetched, Error* err)
{
    ProcCursor& pc = *cur.proc;
    size_t nc = cur.cols.size();
    // An array size of 0 means one row, and a batch holds at most 65535.
    uint32_t rows = da->arraysize ? da->arraysize : 1;
    if (rows > 0xFFFF)
        rows = 0xFFFF;
    for (uint32_t r = 0; r < rows; ++r) {
        // Without a RESULT clause nc is 0 and the first fetch already reports the end. When rows
        // run out within a batch, *fetched keeps the number delivered: 3 rows left and a batch of
        // 5 give 3 and TPE_NOT_FOUND.
        if (cur.at_end || pc.pos >= pc.rows.size() || nc == 0) {
            cur.at_end = true;
            return TPE_NOT_FOUND;
        }
        const std::vector<Val>& row = pc.rows[pc.pos];
        for (size_t i = 0; i < nc; ++i) {
            PRO_SQLDA_COL& dc = da->cols[i];
            // Each column has one array for the whole batch, with dc.length bytes per row, so row
            // r begins at r * length.
            unsigned char* dst =
                dc.data ? static_cast<unsigned char*>(dc.data) + static_cast<size_t>(r) * dc.length : nullptr;
            int32_t* ind = dc.indicator ? dc.indicator + r : nullptr;
            if (row[i].null()) {
                if (ind)
                    *ind = -1;
                continue;
            }
            // On an error pos has not moved yet, so the row that failed is still the next one.
            if (int32_t rc = StoreValue(row[i].v, cur.cols[i], dst, dc.length, ind, err))
                return rc;
        }
        ++pc.pos;
        *fetched = r + 1;
    }
    return 0;
}

// Feeds on the same stored texts as a CALL but only parses them; no body is compiled, so a
// procedure whose tables are gone is still listed.
std::vector<ProcInfo> ListProcedures(sqlite3* db)
{
    std::vector<ProcInfo> out;
    if (!ProcTableExists(db))
        return out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, text FROM esql_procedures ORDER BY id", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        ProcDef d;
        Error ignored;
        // A text that cannot be parsed is left out, and its error dropped, so one such entry does
        // not hide the others.
        if (!t || ParseCreate(t, &d, &ignored) != 0)
            continue;
        ProcInfo pi;
        pi.id = sqlite3_column_int64(st, 0);
        pi.owner = d.owner;
        pi.name = d.name;
        // Parameters come first and result columns after them, each in declared order; the word in
        // the middle tells them apart.
        for (const ProcParam& p : d.params)
            pi.cols.push_back({p.name, p.dir == 1 ? "in" : p.dir == 2 ? "inout" : "out", p.type});
        for (const ProcCol& c : d.result)
            pi.cols.push_back({c.name, "result", c.type});
        out.push_back(std::move(pi));
    }
    sqlite3_finalize(st);
    return out;
}

}  // namespace esql
