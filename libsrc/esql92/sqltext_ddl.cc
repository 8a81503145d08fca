// Column definitions of CREATE TABLE and ALTER TABLE ... ADD: declared
// types checked, each column given the checks of its type.
#include <cstring>

#include "decimal.h"
#include "sqltext_int.h"

namespace esql::sqltext {

namespace {

// CREATE TABLE / ALTER TABLE ADD: one column definition in sig tokens [b, e).
// What a CREATE TABLE's column definitions need to know of the whole table.
struct TableShape {
    std::vector<std::string> pk_cols;  // lower-case names in a table-level PRIMARY KEY
    bool InPk(const std::string& col) const
    {
        std::string l = Lower(col);
        for (const std::string& c : pk_cols)
            if (c == l)
                return true;
        return false;
    }
};

// The CHECK constraints that make the database refuse a value its column
// type cannot hold, as the server refuses it: not a number (esql_n_),
// outside the type's range (esql_r_), not a valid date or time (esql_d_).
// The engine itself then refuses such values on every write path (INSERT,
// UPDATE, INSERT ... SELECT, procedure bodies, expressions); DbError maps
// the constraint names to their SQLCODEs.
std::string TypeChecks(const std::string& col, const ColType& t, bool rowid)
{
    std::string q = QuoteIdent(col);
    auto check = [&](const char* tag, const std::string& cond) {
        return " CONSTRAINT " + QuoteIdent(std::string("esql_") + tag + "_" + col) + " CHECK (" + cond + ")";
    };
    // Every number sorts before every text and blob: "+q < ''" holds for a
    // number (and NULL) only. The unary plus takes the column's affinity off
    // the comparison, so that '' is not tried as a number at every row (the
    // value itself has the column's affinity already). Plain comparisons keep
    // the checks off the insert path's cost (a function call or an IN list per
    // row is measurable).
    // The row id takes integers only (the database refuses anything else
    // itself, SQLITE_MISMATCH): its range is all that is left to check.
    std::string number = rowid ? std::string() : check("n", "+" + q + " < ''");
    auto range = [&](const char* lo, const char* hi) { return check("r", q + " BETWEEN " + lo + " AND " + hi); };
    switch (t.code) {
    case TPE_TYPE_INTEGER:
        return number + range("-2147483648", "2147483647");
    case TPE_TYPE_SMALLINT:
        return number + range("-32768", "32767");
    case TPE_TYPE_TINYINT:
        return number + range("-128", "127");
    case TPE_TYPE_BIGINT:
        return number + range("-9223372036854775808", "9223372036854775807");
    case TPE_TYPE_BIT:
        return number;
    case TPE_TYPE_REAL:
        return number + range("-3.4028234663852886e38", "3.4028234663852886e38");
    case TPE_TYPE_FLOAT:
        return number + range("-1.7976931348623157e308", "1.7976931348623157e308");
    case TPE_TYPE_NUMERIC: {
        // Decimal text: digits with a sign, a point or an exponent, nothing
        // else (numbers of arithmetic come as their text too).
        if (t.exact || t.precision > kDoubleDigits)
            return check("n", q + " GLOB '*[0-9]*' AND " + q + " NOT GLOB '*[^0-9.eE+-]*'");
        int digits = static_cast<int>(t.precision) - t.scale;
        return number + check("r", "abs(" + q + ") < 1e" + std::to_string(digits < 0 ? 0 : digits));
    }
    // A date or time is kept as its canonical text; one the calendar does not
    // have (2024-02-30) comes back changed from the date functions.
    case TPE_TYPE_DATE:
        return check("d", "date(" + q + ", '+0 days') IS " + q);
    case TPE_TYPE_TIME:
        return check("d", "time(" + q + ", '+0 days') IS " + q);
    case TPE_TYPE_TIMESTAMP:
        return check("d", "strftime('%Y-%m-%d %H:%M:%f', " + q + ", '+0 days') IS " + q);
    default:
        return "";
    }
}

bool ColumnDef(Work& w, size_t b, size_t e, TableShape* shape, Error* err)
{
    if (b >= e || !IsName(w.T(b)))
        return true;
    static const char* const kStop[] = {"NOT",        "NULL",       "DEFAULT", "PRIMARY",   "UNIQUE", "CHECK",
                                        "REFERENCES", "CONSTRAINT", "COLLATE", "GENERATED", "AS",     "AUTOINCREMENT"};
    for (const char* s : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
        if (w.K(b, s))
            return true;
    std::string col = w.T(b).text;
    if (col.size() > kMaxName) {
        *err = MakeError(TPE_E_SYNTAX, "Identifier too long (" + std::to_string(kMaxName) + " bytes at most): " + col);
        return false;
    }
    size_t j = b + 1, type_end = b + 1;
    for (; j < e; ++j) {
        bool stop = false;
        for (const char* s : kStop)
            if (w.K(j, s))
                stop = true;
        if (stop || !(w.T(j).kind == Token::Ident))
            break;
        type_end = j + 1;
    }
    if (type_end < e && w.P(type_end, "("))
        type_end = w.Close(type_end) + 1;
    if (type_end > e)
        type_end = e;
    if (type_end == b + 1)
        return true;  // no declared type
    std::string decl = w.Text(b + 1, type_end);
    ColType t;
    if (!ParseDeclType(decl, &t)) {
        *err = MakeError(TPE_E_SYNTAX, "Invalid data type, width or precision for column " + col + ": " + decl);
        return false;
    }
    std::string& tail = w.after[w.sig[type_end - 1]];
    // A primary key column is NOT NULL, as the server has it (the embedded
    // database would let NULL in; for an INTEGER key, its row id, see RowIdKey).
    bool pk = shape && shape->InPk(col), not_null = false;
    for (size_t k = type_end; k < e; ++k) {
        if (w.K(k, "PRIMARY") && w.K(k + 1, "KEY"))
            pk = true;
        if (w.K(k, "NOT") && w.K(k + 1, "NULL"))
            not_null = true;
    }
    if (pk && !not_null)
        tail += " NOT NULL";
    // A DEFAULT value is a literal or a special value; double-quoted text is
    // a name, which the engine would store as a string.
    for (size_t k = type_end; k + 1 < e; ++k) {
        if (w.K(k, "DEFAULT") && w.T(k + 1).kind == Token::QIdent) {
            *err = MakeError(TPE_E_SYNTAX, "Syntax error in SQL statement: the DEFAULT value of column " + col +
                                               " is the name \"" + w.T(k + 1).text + "\", not a value");
            return false;
        }
    }
    if ((IsCharType(t.code) || IsBinaryType(t.code)) && t.precision < TPE_MAX_WIDTH) {
        std::string q = QuoteIdent(col);
        tail += " CONSTRAINT " + QuoteIdent("esql_w_" + col) + " CHECK (length(CAST(" + q +
                " AS BLOB)) <= " + std::to_string(t.precision) + ")";
    } else if (IsCharType(t.code) || IsBinaryType(t.code)) {
        std::string q = QuoteIdent(col);
        tail += " CONSTRAINT " + QuoteIdent("esql_w_" + col) + " CHECK (length(CAST(" + q +
                " AS BLOB)) <= " + std::to_string(TPE_MAX_WIDTH) + ")";
    } else if (t.code == TPE_TYPE_NUMERIC && (t.exact || t.precision > kDoubleDigits)) {
        // Wider than a double: decimal text ordered by value (decimal.h).
        w.out[w.sig[b + 1]] =
            std::string(kExactTypeName) + "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
        for (size_t k = b + 2; k < type_end; ++k)
            w.Drop(k);
        tail += std::string(" COLLATE ") + kDecCollation + TypeChecks(col, t, false);
        // A DEFAULT number is stored as such a text too.
        for (size_t k = type_end; k + 1 < e; ++k) {
            if (!w.K(k, "DEFAULT"))
                continue;
            size_t v = k + 1, sign = 0;
            if ((w.P(v, "-") || w.P(v, "+")) && v + 1 < e)
                sign = v++;
            if (w.T(v).kind != Token::Number && !(w.T(v).kind == Token::String && !sign))
                break;
            std::string text = (sign ? w.T(sign).text : "") + w.T(v).text, out;
            int32_t rc = DecCanonical(text.data(), text.size(), t.precision, t.scale, &out);
            if (rc) {
                *err = MakeError(
                    rc, (rc == TPE_E_RANGE ? "Numeric value out of range for column " : "Invalid number for column ") +
                            col + ": " + text);
                return false;
            }
            if (sign)
                w.Drop(sign);
            w.out[w.sig[v]] = QuoteString(out);
            break;
        }
    } else {
        bool rowid = pk && type_end == b + 2 && w.K(b + 1, "INTEGER") && shape && shape->pk_cols.size() <= 1;
        tail += TypeChecks(col, t, rowid);
    }
    return true;
}

// A CHECK without a name of its own, of a column or of the table, is named by
// its text as the user wrote it. The engine would name it by its translated
// text, but only where no CONSTRAINT name stood before it in the same column:
// it keeps a column's last constraint name for every CHECK after it, so the
// column's type checks (TypeChecks, named esql_*) would lend theirs, and the
// user's constraint would fail as a type error (22001, 22003, 22007).
void NameCheck(Work& w, size_t k)
{
    if (!w.K(k, "CHECK") || !w.P(k + 1, "(") || (k >= 2 && w.K(k - 2, "CONSTRAINT")))
        return;
    size_t close = w.Close(k + 1);
    if (close >= w.n() || close == k + 2)
        return;
    std::string& keyword = w.out[w.sig[k]];
    keyword = "CONSTRAINT " + QuoteIdent(w.Text(k + 2, close)) + " " + keyword;
}

// The columns of a table-level PRIMARY KEY (...) among the definitions
// between k and c (the parentheses of the column list).
std::vector<std::string> TablePkColumns(const Work& w, size_t k, size_t c)
{
    std::vector<std::string> cols;
    for (size_t j = k + 1; j + 2 < c; ++j) {
        if (w.D(j) != w.D(k) + 1 || !w.K(j, "PRIMARY") || !w.K(j + 1, "KEY") || !w.P(j + 2, "("))
            continue;
        // Only a table constraint: it begins an item (or follows CONSTRAINT name).
        size_t start = j;
        if (start >= 2 && w.K(start - 2, "CONSTRAINT"))
            start -= 2;
        if (!(w.P(start - 1, "(") || w.P(start - 1, ",")))
            continue;
        size_t close = w.Close(j + 2);
        for (size_t i = j + 3; i < close && i < c; ++i)
            if (IsName(w.T(i)) && w.D(i) == w.D(j) + 1 && (w.P(i - 1, "(") || w.P(i - 1, ",")))
                cols.push_back(Lower(w.T(i).text));
    }
    return cols;
}

}  // namespace

bool TableDdl(Work& w, Error* err)
{
    // The name a CREATE gives, within the catalog's name width.
    if (w.K(0, "CREATE")) {
        for (size_t k = 1; k < w.n(); ++k) {
            if (w.K(k, "TABLE") || w.K(k, "VIEW") || w.K(k, "INDEX")) {
                size_t j = k + 1;
                if (w.K(j, "IF") && w.K(j + 1, "NOT") && w.K(j + 2, "EXISTS"))
                    j += 3;
                size_t len = ColumnRefLen(w, j);
                if (len && w.T(j + len - 1).text.size() > kMaxName) {
                    *err = MakeError(TPE_E_SYNTAX, "Identifier too long (" + std::to_string(kMaxName) +
                                                       " bytes at most): " + w.T(j + len - 1).text);
                    return false;
                }
                break;
            }
            if (w.P(k, "("))
                break;
        }
    }
    // CREATE [GLOBAL] [TEMP|TEMPORARY] TABLE [IF NOT EXISTS] name ( defs ) ...
    if (w.K(0, "CREATE")) {
        size_t k = 1;
        while (k < w.n() && !w.K(k, "TABLE") && !w.P(k, "("))
            ++k;
        if (!w.K(k, "TABLE"))
            return true;
        while (k < w.n() && !w.P(k, "(") && !w.K(k, "AS"))
            ++k;
        if (!w.P(k, "("))
            return true;
        size_t c = w.Close(k), item = k + 1;
        TableShape shape;
        shape.pk_cols = TablePkColumns(w, k, c);
        for (size_t j = k + 1; j <= c && j < w.n(); ++j) {
            if (j < c && w.D(j) == w.D(k) + 1)
                NameCheck(w, j);
            if (j == c || (w.D(j) == w.D(k) + 1 && w.P(j, ","))) {
                if (!ColumnDef(w, item, j, &shape, err))
                    return false;
                item = j + 1;
            }
        }
        return true;
    }
    // ALTER TABLE name ADD [COLUMN] def
    if (w.K(0, "ALTER") && w.K(1, "TABLE")) {
        for (size_t k = 2; k < w.n(); ++k) {
            if (w.K(k, "ADD")) {
                size_t b = w.K(k + 1, "COLUMN") ? k + 2 : k + 1;
                for (size_t j = b; j < w.n(); ++j)
                    if (w.D(j) == w.D(b))
                        NameCheck(w, j);
                return ColumnDef(w, b, w.n(), nullptr, err);
            }
        }
    }
    return true;
}

}  // namespace esql::sqltext
