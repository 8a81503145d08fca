// The system catalog: the PUB."_File", "_Field", "_Index" and "_Index-Field"
// tables and the SYSPROGRESS tables, kept as temporary tables of each
// connection and rebuilt from the database's own schema whenever that schema
// has changed (in this connection or another).  Rows are written through
// prepared statements with bound values; no SQL is built from names.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "esql_int.h"

namespace esql {

namespace {

// One entry of the list EnsureCatalog walks: it creates and clears the temporary table from name
// and cols, then enters the table in the catalog under owner and file. The name is always quoted
// as a whole, so "SYSPROGRESS.SYSTABLES" is one identifier with a dot in it, not a table in a
// schema of that name.
struct SysTable {
    const char* name;   // table name in the temporary schema
    const char* owner;  // as listed in "_File"
    const char* file;   // "_File-Name"
    const char* cols;   // column definitions
};

// The order counts twice. Entries are numbered -1, -2 and so on in "_File-Number" as they stand
// here, and many INSERTs below name no columns and fill them by position. A column added, dropped
// or moved in a definition therefore needs the same change in the INSERT that writes the table.
const SysTable kSys[] = {
    {"_File", "PUB", "_File",
     "\"_File-Name\" VARCHAR(32), \"_Owner\" VARCHAR(32), \"_Tbl-Type\" VARCHAR(1), \"_Desc\" VARCHAR(72), "
     "\"_Prime-Index\" INTEGER, \"_File-Number\" INTEGER, \"_Hidden\" BIT"},
    {"_Field", "PUB", "_Field",
     "\"_File-recid\" INTEGER, \"_Field-Name\" VARCHAR(32), \"_Data-Type\" VARCHAR(16), \"_dtype\" INTEGER, "
     "\"_Extent\" INTEGER, \"_Fetch-type\" VARCHAR(16), \"_Width\" INTEGER, \"_Decimals\" INTEGER, "
     "\"_Mandatory\" INTEGER, \"_Desc\" VARCHAR(72), \"_Initial\" VARCHAR(2000), \"_field-rpos\" INTEGER, "
     "\"_Order\" INTEGER"},
    {"_Index", "PUB", "_Index",
     "\"_Index-Name\" VARCHAR(32), \"_File-recid\" INTEGER, \"_Unique\" BIT, \"_Active\" BIT, \"_num-comp\" INTEGER"},
    {"_Index-Field", "PUB", "_Index-Field",
     "\"_Index-Recid\" INTEGER, \"_Field-Recid\" INTEGER, \"_Index-Seq\" INTEGER, \"_Ascending\" BIT"},
    {"SYSPROGRESS.SYSTABLES", "SYSPROGRESS", "SYSTABLES",
     "OWNER VARCHAR(32), TBL VARCHAR(32), TBLTYPE VARCHAR(1), ID INTEGER"},
    {"SYSPROGRESS.SYSCOLUMNS", "SYSPROGRESS", "SYSCOLUMNS",
     "OWNER VARCHAR(32), TBL VARCHAR(32), COL VARCHAR(32), COLTYPE VARCHAR(16), WIDTH INTEGER, SCALE INTEGER, "
     "NULLFLAG VARCHAR(1), ID INTEGER, DFLT_VALUE VARCHAR(2000), DESCRIPTION VARCHAR(72)"},
    {"SYSPROGRESS.SYSINDEXES", "SYSPROGRESS", "SYSINDEXES",
     "TBLOWNER VARCHAR(32), TBL VARCHAR(32), IDXNAME VARCHAR(32), IDXOWNER VARCHAR(32), IDXTYPE CHARACTER(2), "
     "IDXMETHOD VARCHAR(2), IDXSEQ INTEGER, COLNAME VARCHAR(32), IDXORDER CHARACTER(2)"},
    {"SYSPROGRESS.SYS_TBL_CONSTRS", "SYSPROGRESS", "SYS_TBL_CONSTRS",
     "OWNER VARCHAR(32), TBLNAME VARCHAR(32), CNSTRNAME VARCHAR(32), CNSTRTYPE VARCHAR(1), IDXNAME VARCHAR(32)"},
    {"SYSPROGRESS.SYS_KEYCOL_USAGE", "SYSPROGRESS", "SYS_KEYCOL_USAGE",
     "OWNER VARCHAR(32), TBLNAME VARCHAR(32), CNSTRNAME VARCHAR(32), COLNAME VARCHAR(32), COLPOSITION INTEGER"},
    {"SYSPROGRESS.SYS_REF_CONSTRS", "SYSPROGRESS", "SYS_REF_CONSTRS",
     "OWNER VARCHAR(32), TBLNAME VARCHAR(32), CNSTRNAME VARCHAR(32), REFOWNER VARCHAR(32), REFTBLNAME VARCHAR(32), "
     "REFCNSTRNAME VARCHAR(32)"},
    {"SYSPROGRESS.SYSTABAUTH", "SYSPROGRESS", "SYSTABAUTH",
     "GRANTOR VARCHAR(32), GRANTEE VARCHAR(32), TBLOWNER VARCHAR(32), TBL VARCHAR(32), REF VARCHAR(1), "
     "INS VARCHAR(1), DEL VARCHAR(1), UPD VARCHAR(1), SEL VARCHAR(1)"},
    {"SYSPROGRESS.SYSCOLAUTH", "SYSPROGRESS", "SYSCOLAUTH",
     "GRANTOR VARCHAR(32), GRANTEE VARCHAR(32), TBLOWNER VARCHAR(32), TBL VARCHAR(32), COL VARCHAR(32), "
     "REF VARCHAR(1), UPD VARCHAR(1), SEL VARCHAR(1)"},
    {"SYSPROGRESS.SYSPROCEDURES", "SYSPROGRESS", "SYSPROCEDURES",
     "OWNER VARCHAR(32), PROC_NAME VARCHAR(32), PROC_ID INTEGER, HAS_RETURN_VAL VARCHAR(1)"},
    {"SYSPROGRESS.SYSPROCCOLUMNS", "SYSPROGRESS", "SYSPROCCOLUMNS",
     "PROC_ID INTEGER, COL VARCHAR(32), ARGTYPE VARCHAR(8), DATATYPE VARCHAR(16), WIDTH INTEGER, SCALE INTEGER, "
     "NULLFLAG VARCHAR(1), DFLT_VALUE VARCHAR(2000), ID INTEGER"},
};

// A value to bind: NULL, an integer or a text.
struct Val {
    // The constructors set the kind and are implicit, so that one braced list can mix texts,
    // numbers and NULL. A default-constructed Val is the NULL.
    enum { Null, Int, Text } kind;
    int64_t i = 0;
    std::string s;
    Val() : kind(Null) {}
    Val(int64_t v) : kind(Int), i(v) {}                  // NOLINT: values are written inline
    Val(int v) : kind(Int), i(v) {}                      // NOLINT
    Val(const char* v) : kind(Text), s(v) {}             // NOLINT
    Val(std::string v) : kind(Text), s(std::move(v)) {}  // NOLINT
};

// Writes the catalog rows of one build and remembers whether anything failed. Callers seldom test
// a single Run: they go on and ask ok() at the end, where one failure anywhere makes the whole
// build fail. The connection is borrowed, while the prepared statements are owned and finalized
// with the Builder.
class Builder {
public:
    explicit Builder(sqlite3* db) : db_(db) {}
    ~Builder()
    {
        for (auto& [k, st] : stmts_)
            sqlite3_finalize(st);
    }
    // Runs `sql` with `vals` bound; the new row's rowid, or -1 on failure.
    int64_t Run(const char* sql, std::initializer_list<Val> vals)
    {
        // The statement is cached under its SQL text, so a row written for each column or index is
        // prepared once. The reference is the map's own slot: a new slot holds null, and so does
        // one whose prepare failed, which makes a later call try again.
        sqlite3_stmt*& st = stmts_[sql];
        if (!st && sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            return Failed();
        // SQLite numbers parameters from 1. Texts are bound as SQLITE_TRANSIENT, so SQLite makes
        // its own copy and the list may die after the call.
        int i = 1;
        for (const Val& v : vals) {
            if (v.kind == Val::Int)
                sqlite3_bind_int64(st, i, v.i);
            else if (v.kind == Val::Text)
                sqlite3_bind_text(st, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(st, i);
            ++i;
        }
        int rc = sqlite3_step(st);
        // Reset on success and failure alike, since the cached statement must be ready for new
        // values at its next use.
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            return Failed();
        // This means something only after an INSERT, where the rowid serves as the record id other
        // catalog rows refer to. After an UPDATE it is still that of an earlier insert, and is to
        // be ignored.
        return sqlite3_last_insert_rowid(db_);
    }
    // Rows of a query with `vals` bound.
    std::vector<std::vector<std::string>> Rows(const char* sql, std::initializer_list<Val> vals,
                                               std::vector<std::vector<bool>>* nulls = nullptr)
    {
        // The whole result is copied before returning, so callers can run other statements while
        // they loop over it. Every value comes back as text, and numbers are converted by the
        // caller.
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
            Failed();
            sqlite3_finalize(st);
            return out;
        }
        int i = 1;
        for (const Val& v : vals) {
            // Only integers are told apart here; anything else is bound as text. Callers pass
            // texts or nothing, never a NULL Val.
            if (v.kind == Val::Int)
                sqlite3_bind_int64(st, i, v.i);
            else
                sqlite3_bind_text(st, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
            ++i;
        }
        // Finalized on every way out, memory refused too: a statement left
        // stepping would hold the connection's read transaction open.
        struct Finalize {
            sqlite3_stmt* st;
            ~Finalize() { sqlite3_finalize(st); }
        } finalize{st};
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> row;
            std::vector<bool> nrow;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // The pointer is good only until the next step, so the text is copied into the row
                // at once. NULL becomes an empty string, and only the parallel `nulls` rows can
                // tell it from a real empty text.
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row.push_back(t ? t : "");
                nrow.push_back(t == nullptr);
            }
            out.push_back(std::move(row));
            if (nulls)
                nulls->push_back(std::move(nrow));
        }
        if (rc != SQLITE_DONE)
            Failed();
        return out;
    }
    bool ok() const { return ok_; }
    Error error() const { return err_; }

private:
    int64_t Failed()
    {
        // The first error is kept. Later ones are often mere consequences of it, and would hide
        // the cause from EnsureCatalog, which hands this one to its caller.
        if (ok_)
            err_ = DbError(db_, sqlite3_errcode(db_));
        ok_ = false;
        return -1;
    }
    sqlite3* db_;
    std::map<std::string, sqlite3_stmt*> stmts_;
    bool ok_ = true;
    Error err_;
};

// The names the catalog gives a type: the ABL data type, the dictionary
// code and the SQL type name.
struct CatType {
    const char* data_type;
    int dtype;
    const char* fetch_type;
};

// Several SQL types share one data type and differ in the other two names: SMALLINT and TINYINT
// are both "integer", but with codes 22 and 21. An unknown code is entered as a varchar, so every
// column gets a complete row.
CatType CatalogType(const ColType& t)
{
    switch (t.code) {
    case TPE_TYPE_CHARACTER:
        return {"character", 31, "character"};
    case TPE_TYPE_VARCHAR:
        return {"character", 1, "varchar"};
    case TPE_TYPE_NUMERIC:
        return {"decimal", 5, "numeric"};
    case TPE_TYPE_INTEGER:
        return {"integer", 4, "integer"};
    case TPE_TYPE_SMALLINT:
        return {"integer", 22, "smallint"};
    case TPE_TYPE_TINYINT:
        return {"integer", 21, "tinyint"};
    case TPE_TYPE_BIGINT:
        return {"int64", 32, "bigint"};
    case TPE_TYPE_BIT:
        return {"logical", 3, "bit"};
    case TPE_TYPE_REAL:
        return {"decimal", 24, "real"};
    case TPE_TYPE_FLOAT:
        return {"decimal", 25, "float"};
    case TPE_TYPE_DATE:
        return {"date", 2, "date"};
    case TPE_TYPE_TIME:
        return {"integer", 33, "time"};
    case TPE_TYPE_TIMESTAMP:
        return {"datetime", 34, "timestamp"};
    case TPE_TYPE_BINARY:
        return {"raw", 35, "binary"};
    case TPE_TYPE_VARBINARY:
        return {"raw", 8, "varbinary"};
    default:
        return {"character", 1, "varchar"};
    }
}

// Width as the catalog reports it: characters or digits for the sized types,
// bytes of the value for the others.
int64_t CatalogWidth(const ColType& t)
{
    // A NUMERIC with precision 10 and scale 2 reports 10 here; its scale goes to a column of its
    // own.
    if (IsCharType(t.code) || IsBinaryType(t.code) || t.code == TPE_TYPE_NUMERIC)
        return t.precision;
    return t.length;
}

// Bytes of a name in the catalog's name columns.
constexpr size_t kNameBytes = 32;

// The name the catalog gives an index or constraint of a table: prefix, the
// table's name and suffix ("PK_t", "UQ_t_2"), as the catalog has always named
// them where that fits its 32-byte name columns. A longer one keeps as much
// of the table's name as fits before an 8-digit hash of the whole name, so
// that it stays distinct from the names of other tables. (Used with an empty
// prefix for an index name of the database's own that is too long.)
std::string CatalogName(const std::string& prefix, const std::string& table, const std::string& suffix)
{
    // The result depends on the arguments alone, so the same "PK_" name can be worked out
    // separately for the index, the constraint and a foreign key that refers to it, and they
    // match. With "PK_" a table name of 29 bytes still fits whole (3 + 29 = 32), one of 30 is
    // shortened.
    if (prefix.size() + table.size() + suffix.size() <= kNameBytes)
        return prefix + table + suffix;
    uint32_t hash = 2166136261u;  // FNV-1a
    // The hash runs over the full table name, including the part cut off below, so two long names
    // with the same beginning get different tags in all but rare cases.
    for (unsigned char ch : table)
        hash = (hash ^ ch) * 16777619u;
    char tag[10];
    snprintf(tag, sizeof tag, "_%08x", hash);
    // The tag takes 9 bytes without its NUL. For "PK_" and no suffix 32 - 3 - 9 leaves 20 bytes of
    // the name, for "UQ_" and "_2" it leaves 18. The arithmetic is unsigned, so prefix and suffix
    // together must stay within 23 bytes.
    size_t keep = kNameBytes - prefix.size() - (sizeof tag - 1) - suffix.size();
    // Whole UTF-8 characters only.
    while (keep > 0 && keep < table.size() && (static_cast<unsigned char>(table[keep]) & 0xC0) == 0x80)
        --keep;
    return prefix + table.substr(0, keep) + tag + suffix;
}

// One column as read by ReadColumns. WriteColumns later fills field_id, which WriteIndexes needs.
struct Column {
    std::string name;
    ColType type;
    bool notnull;
    std::string dflt;
    bool has_dflt;
    int pk;  // position in the primary key, 0 when not in it
    // The rowid of the column's "_Field" row, 0 until WriteColumns has run.
    int64_t field_id = 0;
};

// An index as the catalog shows it, under its catalog name, which for a key or UNIQUE constraint
// is not the name SQLite gave it.
struct Index {
    std::string name;
    bool unique;
    bool primary;
    std::vector<std::pair<std::string, bool>> cols;  // name, descending
    bool constraint = false;                         // made for a UNIQUE constraint
};

// The columns of a table as the database declares them.
std::vector<Column> ReadColumns(Builder& b, const std::string& schema, const std::string& table)
{
    std::vector<std::vector<bool>> nulls;
    // Leaving out hidden = 1 drops the hidden columns of virtual tables, while generated columns,
    // which SQLite marks 2 or 3, stay in.
    auto rows = b.Rows("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?, ?) "
                       "WHERE hidden <> 1 ORDER BY cid",
                       {table, schema}, &nulls);
    std::vector<Column> cols;
    for (size_t r = 0; r < rows.size(); ++r) {
        Column c;
        c.name = rows[r][1];
        // A declared type that can't be parsed, or a missing one, makes the column a VARCHAR
        // rather than failing the build.
        if (!ParseDeclType(rows[r][2], &c.type))
            c.type = MakeType(TPE_TYPE_VARCHAR);
        c.dflt = rows[r][4];
        // Kept apart from the text, because a column with no default must show NULL in the catalog
        // and not an empty string.
        c.has_dflt = !nulls[r][4];
        c.pk = atoi(rows[r][5].c_str());
        c.notnull = rows[r][3] != "0" || c.pk > 0;  // a key column is NOT NULL, declared so or not
        cols.push_back(std::move(c));
    }
    // A view's columns made from expressions: the types in its definition.
    if (std::any_of(rows.begin(), rows.end(), [](const std::vector<std::string>& r) { return r[2].empty(); })) {
        // For a table the query finds nothing, so the declarations stay empty and its untyped
        // columns remain VARCHAR. The schema name goes into the text because a name can't be
        // bound; it is "main" or "temp" from the calls in EnsureCatalog.
        const std::string q = "SELECT sql FROM \"" + schema + "\".sqlite_schema WHERE type = 'view' AND name = ?";
        auto def = b.Rows(q.c_str(), {table});
        const std::vector<std::string> decls =
            def.empty() ? std::vector<std::string>{} : ViewColumnDecls(def[0][0], cols.size());
        // Declaration i belongs to column i, so this relies on rows, cols and decls running in the
        // same order. A column that already had a type keeps it.
        for (size_t i = 0; i < decls.size(); ++i)
            if (rows[i][2].empty() && !ParseDeclType(decls[i], &cols[i].type))
                cols[i].type = MakeType(TPE_TYPE_VARCHAR);
    }
    return cols;
}

// The column rows of the catalog (_Field, SYSCOLUMNS, SYSCOLAUTH) and the
// table's privileges; sets each column's field id.
void WriteColumns(Builder& b, std::vector<Column>& cols, int64_t fid, const char* owner, const char* file_name)
{
    // Zero-based, and shifted for each use: the first column gets "_field-rpos" 2, "_Order" 10 and
    // SYSCOLUMNS ID 0, the second 3, 20 and 1.
    int pos = 0;
    for (Column& c : cols) {
        CatType ct = CatalogType(c.type);
        int64_t width = CatalogWidth(c.type);
        Val dflt = c.has_dflt ? Val(c.dflt) : Val();
        // The returned rowid is what "_Index-Field" rows point to, so the columns must be written
        // before the indexes.
        c.field_id = b.Run(
            "INSERT INTO \"_Field\" (\"_File-recid\", \"_Field-Name\", \"_Data-Type\", \"_dtype\", \"_Extent\", "
            "\"_Fetch-type\", \"_Width\", \"_Decimals\", \"_Mandatory\", \"_Initial\", \"_field-rpos\", \"_Order\") "
            "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)",
            {fid, c.name, ct.data_type, ct.dtype, ct.fetch_type, width, static_cast<int64_t>(c.type.scale),
             c.notnull ? 1 : 0, dflt, pos + 2, (pos + 1) * 10});
        b.Run("INSERT INTO \"SYSPROGRESS.SYSCOLUMNS\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)",
              {owner, file_name, c.name, ct.fetch_type, width, static_cast<int64_t>(c.type.scale),
               c.notnull ? "N" : "Y", pos, dflt});
        b.Run("INSERT INTO \"SYSPROGRESS.SYSCOLAUTH\" VALUES (?, 'PUBLIC', ?, ?, ?, 'y', 'y', 'y')",
              {owner, owner, file_name, c.name});
        ++pos;
    }
    b.Run("INSERT INTO \"SYSPROGRESS.SYSTABAUTH\" VALUES (?, 'PUBLIC', ?, ?, 'y', 'y', 'y', 'y', 'y')",
          {owner, owner, file_name});
}

// The indexes of a table: declared ones, those of PRIMARY KEY and UNIQUE
// constraints, and the key of a table whose INTEGER PRIMARY KEY is its row
// id; the primary one first.
std::vector<Index> ReadIndexes(Builder& b, const std::string& schema, const std::string& table, const char* file_name,
                               const std::vector<const Column*>& pk_cols)
{
    std::vector<Index> idx;
    // The numbers in the "UQ_" names are handed out in this order, so another order would give the
    // same constraints other names.
    auto list =
        b.Rows("SELECT name, \"unique\", origin FROM pragma_index_list(?, ?) ORDER BY seq DESC", {table, schema});
    int unique_no = 0;
    bool has_pk_index = false;
    for (auto& l : list) {
        Index x;
        // The origin tells how the index came about: "pk" for a primary key, "u" for a UNIQUE
        // constraint, otherwise a CREATE INDEX. Only the last kind keeps its own name, shortened
        // if need be.
        x.unique = l[1] != "0";
        x.primary = l[2] == "pk";
        if (x.primary) {
            x.name = CatalogName("PK_", file_name, "");
            has_pk_index = true;
        } else if (l[2] == "u") {
            x.name = CatalogName("UQ_", file_name, "_" + std::to_string(++unique_no));
            x.constraint = true;
        } else {
            x.name = CatalogName("", l[0], "");
        }
        for (auto& k : b.Rows("SELECT name, \"desc\" FROM pragma_index_xinfo(?, ?) WHERE key = 1 AND cid >= 0 "
                              "ORDER BY seqno",
                              {l[0], schema}))
            x.cols.push_back({k[0], k[1] != "0"});
        // An index made only of expressions has no named column left and is not listed.
        if (!x.cols.empty())
            idx.push_back(std::move(x));
    }
    // An INTEGER PRIMARY KEY that is the row id has no index in SQLite, so the list above shows
    // none. An ascending unique one is made up from the key columns, so that the catalog still
    // shows a primary index.
    if (!has_pk_index && !pk_cols.empty()) {
        Index x{CatalogName("PK_", file_name, ""), true, true, {}};
        for (const Column* c : pk_cols)
            x.cols.push_back({c->name, false});
        idx.insert(idx.begin(), std::move(x));
    }
    // The sort is stable, so the other indexes keep their order. WriteIndexes relies on the
    // primary one being first.
    std::stable_sort(idx.begin(), idx.end(), [](const Index& a, const Index& b2) { return a.primary && !b2.primary; });
    return idx;
}

// The index rows of the catalog (_Index, _Index-Field, SYSINDEXES) and the
// table's prime index.
void WriteIndexes(Builder& b, const std::vector<Index>& idx, const std::vector<Column>& cols, int64_t fid,
                  const char* owner, const char* file_name)
{
    int64_t prime = 0;
    for (const Index& x : idx) {
        int64_t iid =
            b.Run("INSERT INTO \"_Index\" (\"_Index-Name\", \"_File-recid\", \"_Unique\", \"_Active\", \"_num-comp\") "
                  "VALUES (?, ?, ?, 1, ?)",
                  {x.name, fid, x.unique ? 1 : 0, static_cast<int64_t>(x.cols.size())});
        // The first index that is primary or unique becomes the prime one. As the primary index
        // comes first it wins when there is one; otherwise the first unique index does. With
        // neither, "_Prime-Index" stays NULL.
        if (!prime && (x.primary || x.unique))
            prime = iid;
        int seq = 0;
        for (const auto& [cname, desc] : x.cols) {
            // Index columns carry only a name, so the field id is looked up without regard to
            // ASCII case. It stays 0 when no column matches.
            int64_t field = 0;
            for (const Column& c : cols)
                if (AsciiCaseCmp(c.name.c_str(), cname.c_str()) == 0)
                    field = c.field_id;
            // "_Index-Seq" counts from 1, while IDXSEQ in the next row counts from 0.
            b.Run("INSERT INTO \"_Index-Field\" VALUES (?, ?, ?, ?)", {iid, field, seq + 1, desc ? 0 : 1});
            // The codes are two characters long, blank included, to fill their CHARACTER(2)
            // columns; SQLite would not pad them.
            b.Run("INSERT INTO \"SYSPROGRESS.SYSINDEXES\" VALUES (?, ?, ?, ?, ?, 'B', ?, ?, ?)",
                  {owner, file_name, x.name, owner, x.unique ? "U " : "D ", seq, cname, desc ? "D " : "A "});
            ++seq;
        }
    }
    if (prime)
        b.Run("UPDATE \"_File\" SET \"_Prime-Index\" = ? WHERE rowid = ?", {prime, fid});
}

// The constraint rows: the primary key, unique constraints and foreign keys.
void WriteConstraints(Builder& b, const std::string& schema, const std::string& table, const char* owner,
                      const char* file_name, const std::vector<const Column*>& pk_cols, const std::vector<Index>& idx)
{
    if (!pk_cols.empty()) {
        std::string pk = CatalogName("PK_", file_name, "");
        b.Run("INSERT INTO \"SYSPROGRESS.SYS_TBL_CONSTRS\" VALUES (?, ?, ?, 'P', ?)", {owner, file_name, pk, pk});
        // COLPOSITION counts from 0, in key order, as pk_cols has been sorted by BuildTable.
        int n = 0;
        for (const Column* c : pk_cols)
            b.Run("INSERT INTO \"SYSPROGRESS.SYS_KEYCOL_USAGE\" VALUES (?, ?, ?, ?, ?)",
                  {owner, file_name, pk, c->name, n++});
    }
    // The primary key has its row already, and an index made with CREATE UNIQUE INDEX is no
    // constraint, so only those with the flag are entered. Constraint and index share one name.
    for (const Index& x : idx)
        if (!x.primary && x.constraint)
            b.Run("INSERT INTO \"SYSPROGRESS.SYS_TBL_CONSTRS\" VALUES (?, ?, ?, 'U', ?)",
                  {owner, file_name, x.name, x.name});
    // The order keeps the columns of one foreign key together, which the test on last_id needs.
    auto fks = b.Rows("SELECT id, seq, \"table\", \"from\" FROM pragma_foreign_key_list(?, ?) ORDER BY id, seq",
                      {table, schema});
    std::string last_id;
    for (auto& f : fks) {
        std::string name = CatalogName("FK_", file_name, "_" + std::to_string(atoi(f[0].c_str()) + 1));
        // The two constraint rows are written once per key, the column row below for each of its
        // columns. A key over two columns comes as (id 0, seq 0) and (id 0, seq 1): the first
        // writes FK_t_1 and its reference, and both add a column, at positions 0 and 1.
        if (f[0] != last_id) {
            b.Run("INSERT INTO \"SYSPROGRESS.SYS_TBL_CONSTRS\" VALUES (?, ?, ?, 'F', NULL)", {owner, file_name, name});
            b.Run("INSERT INTO \"SYSPROGRESS.SYS_REF_CONSTRS\" VALUES (?, ?, ?, 'PUB', ?, ?)",
                  {owner, file_name, name, f[2], CatalogName("PK_", f[2], "")});
            last_id = f[0];
        }
        b.Run("INSERT INTO \"SYSPROGRESS.SYS_KEYCOL_USAGE\" VALUES (?, ?, ?, ?, ?)",
              {owner, file_name, name, f[3], static_cast<int64_t>(atoi(f[1].c_str()))});
    }
}

// Enters one table (or view) in the catalog tables.
int32_t BuildTable(Builder& b, const std::string& schema, const std::string& table, const char* owner,
                   const char* file_name, const char* tbl_type, int64_t number)
{
    // The rowid of this row ties the column and index rows to the table, so nothing else can be
    // written if it fails. Failures further down are caught by ok() at the end.
    int64_t fid =
        b.Run("INSERT INTO \"_File\" (\"_File-Name\", \"_Owner\", \"_Tbl-Type\", \"_File-Number\", \"_Hidden\") "
              "VALUES (?, ?, ?, ?, 0)",
              {file_name, owner, tbl_type, number});
    if (fid < 0)
        return -1;
    b.Run("INSERT INTO \"SYSPROGRESS.SYSTABLES\" VALUES (?, ?, ?, ?)", {owner, file_name, tbl_type, number});
    std::vector<Column> cols = ReadColumns(b, schema, table);
    WriteColumns(b, cols, fid, owner, file_name);
    // These point into cols, which must not grow or be reordered while they are in use.
    std::vector<const Column*> pk_cols;
    for (const Column& c : cols)
        if (c.pk > 0)
            pk_cols.push_back(&c);
    // Columns come in table order, the key may not. For a table (a, b) with PRIMARY KEY (b, a), b
    // has pk 1 and a has pk 2, so the key is listed as b, a.
    std::sort(pk_cols.begin(), pk_cols.end(), [](const Column* a, const Column* b2) { return a->pk < b2->pk; });
    std::vector<Index> idx = ReadIndexes(b, schema, table, file_name, pk_cols);
    WriteIndexes(b, idx, cols, fid, owner, file_name);
    WriteConstraints(b, schema, table, owner, file_name, pk_cols, idx);
    return b.ok() ? 0 : -1;
}

}  // namespace

// A plain search of the lowered text, without parsing, so the words may also be found inside a
// string literal. The underscore names count only right after a double quote, while "sysprogress"
// counts anywhere. "_Index-Field" is covered by the search for "_index".
bool MentionsCatalog(const std::string& text)
{
    std::string low = text;
    for (char& c : low)
        c = AsciiLower(c);
    return low.find("\"_file") != std::string::npos || low.find("\"_field") != std::string::npos ||
           low.find("\"_index") != std::string::npos || low.find("sysprogress") != std::string::npos;
}

// Rewrites stored table and view definitions that contain a division or modulo sign, using the
// text GuardStoredDefinition returns. Nothing is reported: on any failure the definitions stay as
// they were and the caller goes on.
void GuardOldDefinitions(sqlite3* db)
{
    struct Def {
        std::string type, name, sql;
    };
    std::vector<Def> defs;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT type, name, sql FROM main.sqlite_schema WHERE type IN ('view', 'table') AND "
                           "sql IS NOT NULL AND (instr(sql, '/') > 0 OR instr(sql, '%') > 0)",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto col = [&](int i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        Def d{col(0), col(1), col(2)};
        // Only changed texts are collected, so a database with nothing to rewrite is never locked
        // for writing. The list is complete and the query finalized before the schema table it
        // reads is updated.
        std::string guarded = GuardStoredDefinition(d.sql);
        if (guarded != d.sql)
            defs.push_back(Def{d.type, d.name, guarded});
    }
    sqlite3_finalize(st);
    if (defs.empty())
        return;
    // The engine's own way to change a stored definition in place (as its
    // ALTER TABLE does): the text in the schema table, then a new schema
    // version, read again at once; any failure undoes all of it.
    auto run = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    // Takes the write lock at once. It fails when another connection is writing or when this one
    // already has a transaction open, and then nothing has been touched.
    if (!run("BEGIN IMMEDIATE"))
        return;
    bool ok = run("PRAGMA writable_schema = ON");
    if (ok && sqlite3_prepare_v2(db, "UPDATE main.sqlite_schema SET sql = ?1 WHERE type = ?2 AND name = ?3", -1, &st,
                                 nullptr) == SQLITE_OK) {
        for (const Def& d : defs) {
            sqlite3_bind_text(st, 1, d.sql.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, d.type.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, d.name.c_str(), -1, SQLITE_TRANSIENT);
            // After the first failure no further row is updated; the rest of the loop only binds
            // and resets.
            ok = ok && sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
    } else {
        ok = false;
    }
    sqlite3_finalize(st);
    // The prepare below is skipped when ok is false. Without this the next finalize would then get
    // the statement already freed above.
    st = nullptr;
    int64_t version = -1;
    if (ok && sqlite3_prepare_v2(db, "PRAGMA main.schema_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    // A changed version number is how other connections notice that their copy of the schema is
    // out of date. A version of -1 means it couldn't be read, and the whole change is undone.
    ok = ok && version >= 0 && run(("PRAGMA main.schema_version = " + std::to_string(version + 1)).c_str());
    // Runs whether or not the update worked, because the setting belongs to the connection and
    // would outlast the transaction.
    run("PRAGMA writable_schema = OFF");
    ok = ok && run("SELECT count(*) FROM main.sqlite_schema");
    // A COMMIT that fails can leave the transaction open, so that case is rolled back too.
    if (!ok || !run("COMMIT"))
        run("ROLLBACK");
}

// Brings the temporary catalog tables up to date and returns 0, or an error code with *err set. It
// is cheap when the schema version is unchanged. Otherwise everything is emptied and written anew,
// as no row is updated for a single changed table.
int32_t EnsureCatalog(Conn& c, Error* err)
{
    int64_t version = c.schema->Version();
    if (c.catalog_ready && c.catalog_version == version)
        return 0;
    sqlite3* db = c.db;
    auto exec = [&](const std::string& sql) -> int32_t {
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            *err = DbError(db, rc);
            return err->code;
        }
        return 0;
    };
    // A savepoint works both inside a transaction the application has open and outside one, where
    // BEGIN would fail in the first case.
    if (int32_t rc = exec("SAVEPOINT esql_catalog"))
        return rc;
    int32_t rc = 0;
    if (!c.catalog_ready) {
        for (const SysTable& t : kSys) {
            std::string q = "\"" + std::string(t.name) + "\"";  // fixed names of this file
            // IF NOT EXISTS matters after a failed rebuild, which clears catalog_ready though
            // tables of an earlier successful build are still there.
            rc = exec("CREATE TEMP TABLE IF NOT EXISTS " + q + " (" + t.cols + ")");
            if (rc)
                break;
        }
    }
    for (const SysTable& t : kSys) {
        if (rc)
            break;
        rc = exec("DELETE FROM temp.\"" + std::string(t.name) + "\"");
    }
    if (rc == 0) {
        Builder b(db);
        // System tables count down from -1 and the database's own count up from 1, so the two
        // ranges never meet.
        int64_t number = -1;
        for (const SysTable& t : kSys) {
            if (BuildTable(b, "temp", t.name, t.owner, t.file, "S", number--) != 0)
                break;
        }
        if (b.ok()) {
            auto tables = b.Rows("SELECT name, type FROM main.sqlite_schema WHERE type IN ('table', 'view') AND name "
                                 "NOT LIKE 'sqlite_%' "
                                 "AND name <> 'esql_procedures' ORDER BY name",
                                 {});
            int64_t n = 1;
            for (auto& t : tables) {
                // "V" is a view, "S" a table whose name begins with an underscore and "T" any
                // other table.
                const char* kind = t[1] == "view" ? "V" : t[0].compare(0, 1, "_") == 0 ? "S" : "T";
                if (BuildTable(b, "main", t[0], "PUB", t[0].c_str(), kind, n++) != 0)
                    break;
            }
        }
        // Stored procedures (proc.cc keeps them in the hidden esql_procedures).
        for (const ProcInfo& p : b.ok() ? ListProcedures(db) : std::vector<ProcInfo>()) {
            b.Run("INSERT INTO \"SYSPROGRESS.SYSPROCEDURES\" VALUES (?, ?, ?, 'N')", {p.owner, p.name, p.id});
            // ID: the position among the parameters, or among the result columns.
            int64_t param_pos = 0, result_pos = 0;
            for (const ProcInfo::Col& pc : p.cols) {
                // Parameters and result columns are counted apart: two parameters and one result
                // column get the IDs 1, 2 and 1.
                const int64_t pos = pc.argtype == std::string("result") ? ++result_pos : ++param_pos;
                b.Run("INSERT INTO \"SYSPROGRESS.SYSPROCCOLUMNS\" VALUES (?, ?, ?, ?, ?, ?, 'Y', NULL, ?)",
                      {p.id, pc.name, pc.argtype, CatalogType(pc.type).fetch_type, CatalogWidth(pc.type),
                       static_cast<int64_t>(pc.type.scale), pos});
            }
        }
        if (!b.ok()) {
            *err = b.error();
            // A failed build must never return 0, even if the error carries no code.
            rc = err->code ? err->code : TPE_E_GENERAL;
        }
    }
    if (rc) {
        Error ignored;
        // ROLLBACK TO undoes the work but leaves the savepoint in place, so RELEASE has to follow.
        // Their own results are ignored to keep the first error in *err.
        sqlite3_exec(db, "ROLLBACK TO esql_catalog", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "RELEASE esql_catalog", nullptr, nullptr, nullptr);
        // The rollback may have removed the tables, so the next call has to create them again.
        c.catalog_ready = false;
        return rc;
    }
    if (int32_t r2 = exec("RELEASE esql_catalog"))
        return r2;
    c.catalog_ready = true;
    // This is the version read before the build began, so it never claims a newer state than the
    // rows were made from.
    c.catalog_version = version;
    c.schema->Forget();
    return 0;
}

}  // namespace esql
