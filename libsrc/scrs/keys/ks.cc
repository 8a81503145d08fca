// Key-column discovery and the keyset record.
//
// Discovery asks the agent's catalog, table by table, in this order:
//   1. the best row identifier (special columns): the columns of the first
//      unique index whose columns are all NOT NULL;
//   2. the unique indexes (statistics): the same rule;
//   3. the primary key.
// A unique index with a nullable column does not identify rows: rows whose
// key is NULL could never be read back by key and would look deleted. The
// answer for a table set is cached per agent connection under an MD5 digest
// of the tables' names, each name fed with its length so that two table sets
// never run together into one key.
#include "scrs/keys/ks.h"

#include <md5.h>

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_rec.h"
#include "scrs/keys/sc_tables.h"
#include "sqlparse/scsql.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/keys/ks";

std::string Str(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// One table of the list while its keys are looked for.
struct TableWork {
    const SCR_TableRef* ref = nullptr;
    uint32_t index = 0;                  // in the table list
    std::string catalog, schema, table;  // exact names, unquoted
    bool done = false;
    bool columnsRead = false;
    std::vector<KeyColDesc> columns;  // every column of the table (nullability, types)
};

// The tables of the list, their names unquoted.
std::vector<TableWork> WorksOf(const KS_Context* ctx, const SCR_TableRef* tables, uint32_t count)
{
    std::vector<TableWork> works(count);
    for (uint32_t i = 0; i < count; ++i) {
        works[i].ref = &tables[i];
        works[i].index = i;
        works[i].catalog = scs_p_UnquoteName(Str(tables[i].catalog), ctx->quote);
        works[i].schema = scs_p_UnquoteName(Str(tables[i].schema), ctx->quote);
        works[i].table = scs_p_UnquoteName(Str(tables[i].table), ctx->quote);
    }
    return works;
}

KeyColDesc WorkDesc(const SCR_TableRef& t)
{
    KeyColDesc d;
    d.table = Str(t.table);
    d.correlation = Str(t.alias);
    d.schema = Str(t.schema);
    d.catalog = Str(t.catalog);
    d.kind = SCR_ITEM_COLUMN;
    return d;
}

// The catalog call's names: none where a part is empty.
void NameArgs(const TableWork& w, ScCatalogArgs* a)
{
    a->Set(0, w.catalog, true);
    a->Set(1, w.schema, true);
    a->Set(2, w.table);
}

int ReadColumns(const KS_Context* ctx, TableWork* w)
{
    if (w->columnsRead)
        return 0;
    int rc = scs_p_GetTblColDescs(ctx, w->ref, 1, false, &w->columns);
    if (rc != 0) {
        log_write(LOG_LEVEL_ERROR, kSrc, __LINE__, "KS_GetKeyColDescs: the Columns catalog call failed.");
        return rc;
    }
    w->columnsRead = true;
    return 0;
}

const KeyColDesc* ColumnOf(const TableWork& w, const std::string& quotedName)
{
    for (const KeyColDesc& c : w.columns)
        if (c.column == quotedName)
            return &c;
    return nullptr;
}

// A candidate key: the columns of one index, in result order.
struct Candidate {
    std::vector<KeyColDesc> cols;
    bool typed = false;  // the source gave the types
};

// The first candidate whose columns are all known NOT NULL columns of the
// table; pseudo-columns (no nullability) qualify. Types filled from the table
// columns where the source gave none.
int FirstQualifying(const KS_Context* ctx, TableWork* w, std::vector<Candidate>& candidates, std::vector<bool>& pseudo,
                    std::vector<KeyColDesc>* out, bool* found)
{
    *found = false;
    size_t flat = 0;
    for (Candidate& cand : candidates) {
        bool ok = !cand.cols.empty();
        for (size_t i = 0; ok && i < cand.cols.size(); ++i) {
            if (pseudo[flat + i])
                continue;
            int rc = ReadColumns(ctx, w);
            if (rc != 0)
                return rc;
            const KeyColDesc* c = ColumnOf(*w, cand.cols[i].column);
            if (c == nullptr || c->nullable) {
                ok = false;
                break;
            }
            if (!cand.typed) {
                cand.cols[i].sqlType = c->sqlType;
                cand.cols[i].columnSize = c->columnSize;
                cand.cols[i].decimalDigits = c->decimalDigits;
            }
        }
        flat += cand.cols.size();
        if (ok) {
            out->insert(out->end(), cand.cols.begin(), cand.cols.end());
            *found = true;
            return 0;
        }
    }
    return 0;
}

enum class Source { SpecialColumns, Statistics, PrimaryKeys };

// One source over every table still without keys. 0 when every table has
// keys now, ERR_IM909 when one is still without, or a failure's code.
int FromSource(const KS_Context* ctx, Source source, std::vector<TableWork>* works, std::vector<KeyColDesc>* out)
{
    const char* opName = source == Source::SpecialColumns ? "KS_GetKeyColDescs: the SpecialColumns catalog call failed."
                         : source == Source::Statistics   ? "KS_GetKeyColDescs: the Statistics catalog call failed."
                                                          : "KS_GetKeyColDescs: the PrimaryKeys catalog call failed.";
    bool missing = false;
    for (TableWork& w : *works) {
        if (w.done)
            continue;
        ScCatalogArgs args;
        NameArgs(w, &args);
        OpFn_Catalog OpTable::*op = &OpTable::PrimaryKeys;
        if (source == Source::SpecialColumns) {
            op = &OpTable::SpecialColumns;
            args.args->value[0] = SQL_BEST_ROWID;
            args.args->value[1] = SQL_SCOPE_CURROW;
            args.args->value[2] = SQL_NO_NULLS;
        } else if (source == Source::Statistics) {
            op = &OpTable::Statistics;
            args.args->value[0] = SQL_INDEX_UNIQUE;
            args.args->value[1] = SQL_ENSURE;
        }
        Dataset* rows = nullptr;
        int rc = scs_p_CatalogRows(ctx, op, args.args, &rows);
        if (rc == kErrNotSupported || rc == static_cast<int>(ERR_S1C00)) {
            missing = true;  // this source cannot answer: the next one may
            continue;
        }
        if (rc != 0) {
            log_write(LOG_LEVEL_ERROR, kSrc, __LINE__, "%s", opName);
            return rc;
        }
        std::vector<Candidate> candidates;
        std::vector<bool> pseudo;
        try {
            KeyColDesc base = WorkDesc(*w.ref);
            base.tableIndex = w.index;
            std::string lastIndex;
            for (uint32_t r = 0; r < rows->row_count; ++r) {
                std::string name, index;
                KeyColDesc d = base;
                bool isPseudo = false;
                bool startsIndex = candidates.empty();
                if (source == Source::SpecialColumns) {
                    if (!scs_p_CellText(rows, 1, r, &name) || name.empty())
                        continue;
                    int64_t v = 0;
                    if (scs_p_CellInt(rows, 7, r, &v))
                        isPseudo = v == SQL_PC_PSEUDO;
                    if (scs_p_CellInt(rows, 2, r, &v))
                        d.sqlType = static_cast<int16_t>(v);
                    if (scs_p_CellInt(rows, 4, r, &v))
                        d.columnSize = static_cast<uint32_t>(v < 0 ? 0 : v);
                    if ((d.sqlType == SQL_NUMERIC || d.sqlType == SQL_DECIMAL) && scs_p_CellInt(rows, 6, r, &v))
                        d.decimalDigits = static_cast<int16_t>(v);
                    // The agent names the index each row comes from after the
                    // standard columns; without it the result is one key.
                    if (rows->col_count > 10 && scs_p_CellText(rows, 10, r, &index))
                        startsIndex = startsIndex || index != lastIndex;
                } else if (source == Source::Statistics) {
                    int64_t v = 0;
                    if (scs_p_CellInt(rows, 6, r, &v) && v == SQL_TABLE_STAT)
                        continue;
                    if (scs_p_CellInt(rows, 3, r, &v) && v != 0)
                        continue;  // not unique
                    if (!scs_p_CellText(rows, 8, r, &name) || name.empty())
                        continue;
                    scs_p_CellText(rows, 5, r, &index);
                    if (scs_p_CellInt(rows, 7, r, &v) && v == 1)
                        startsIndex = true;
                    startsIndex = startsIndex || index != lastIndex;
                } else {
                    if (!scs_p_CellText(rows, 3, r, &name) || name.empty())
                        continue;
                    startsIndex = candidates.empty();  // the primary key is one candidate
                }
                lastIndex = index;
                d.column = isPseudo ? name : scs_p_QuoteName(name, ctx->quote);
                if (startsIndex)
                    candidates.emplace_back().typed = source == Source::SpecialColumns;
                candidates.back().cols.push_back(std::move(d));
                pseudo.push_back(isPseudo);
            }
        } catch (const std::bad_alloc&) {
            DS_Delete(rows);
            return ERR_S1001;
        }
        DS_Delete(rows);
        // Every source's key must identify rows: the agent may answer a
        // table's prime index as its primary key, nullable columns and all.
        bool found = false;
        rc = FirstQualifying(ctx, &w, candidates, pseudo, out, &found);
        if (rc != 0)
            return rc;
        if (found)
            w.done = true;
        else
            missing = true;
    }
    return missing ? static_cast<int>(ERR_IM909) : 0;
}

}  // namespace

void ks_CountCatalogCall(uint32_t conn)
{
    if (SCR_KeyColCache* cache = KS_ConnCache(conn))
        ++cache->catalogCalls;
}

uint64_t KS_CatalogCalls(uint32_t conn)
{
    const SCR_KeyColCache* cache = KS_ConnCache(conn);
    return cache != nullptr ? cache->catalogCalls : 0;
}

// ---------------------------------------------------------------------------
// The keyset record
// ---------------------------------------------------------------------------

int KS_Open(KS_Rec** rec)
{
    if (rec == nullptr)
        return ERR_S1000;
    *rec = nullptr;
    auto* r = new (std::nothrow) KS_Rec();
    if (r == nullptr)
        return ERR_S1001;
    r->keys = DS_New();
    if (r->keys == nullptr) {
        delete r;
        return ERR_S1001;
    }
    DSC_Init(&r->cache);
    *rec = r;
    return 0;
}

void KS_ClearKeys(KS_Rec* rec)
{
    if (rec == nullptr)
        return;
    if (rec->keys != nullptr)
        DS_Free(rec->keys);
    free(rec->status);
    rec->status = nullptr;
    rec->statusCount = 0;
    DSC_Close(&rec->cache);
}

void KS_Reset(KS_Rec* rec)
{
    if (rec == nullptr)
        return;
    KS_ClearKeys(rec);
    rec->keyCols.clear();
    rec->keyCols.shrink_to_fit();
}

void KS_Close(KS_Rec** rec)
{
    if (rec == nullptr || *rec == nullptr)
        return;
    KS_Reset(*rec);
    DS_Delete((*rec)->keys);
    delete *rec;
    *rec = nullptr;
}

// ---------------------------------------------------------------------------
// Discovery
// ---------------------------------------------------------------------------

void KS_ContextInit(KS_Context* ctx, const OA_Agent* lower, uint32_t conn, uint32_t cursor)
{
    ctx->lower = lower;
    ctx->conn = conn;
    ctx->cursor = cursor;
    auto text = [&](uint32_t info, std::string* out) {
        char buf[512] = {};
        uint16_t len = 0;
        if (OpCall(lower, &OpTable::GetProperty, conn, OA_InfoText(info), buf, static_cast<uint16_t>(sizeof buf),
                   &len) != 0)
            return false;
        buf[sizeof buf - 1] = '\0';
        *out = buf;
        return true;
    };
    auto number = [&](uint32_t info, uint32_t* out) {
        uint32_t v = 0;
        uint16_t len = 0;
        if (OpCall(lower, &OpTable::GetProperty, conn, OA_InfoU32(info), &v, static_cast<uint16_t>(sizeof v), &len) ==
            0)
            *out = v;
    };
    std::string s;
    ctx->quote = text(SQL_IDENTIFIER_QUOTE_CHAR, &s) && !s.empty() && s[0] != ' ' ? s[0] : 0;
    ctx->escape = text(SQL_SEARCH_PATTERN_ESCAPE, &s) && !s.empty() ? s[0] : 0;
    ctx->identCase = 1;
    ctx->quotedCase = 4;
    number(SQL_IDENTIFIER_CASE, &ctx->identCase);
    number(SQL_QUOTED_IDENTIFIER_CASE, &ctx->quotedCase);
    if (!text(SQL_USER_NAME, &ctx->user))
        ctx->user.clear();
}

KS_Digest KS_CacheKey(const SCR_TableRef* tables, uint32_t count)
{
    MD5_CTX md;
    MD5Init(&md);
    auto feed = [&md](const char* s) {
        const uint64_t n = s != nullptr ? strlen(s) : 0;
        uint8_t len[8];
        for (int i = 0; i < 8; ++i)
            len[i] = static_cast<uint8_t>(n >> (8 * i));
        MD5Update(&md, len, sizeof len);
        if (n > 0)
            MD5Update(&md, reinterpret_cast<const uint8_t*>(s), n);
    };
    for (uint32_t i = 0; tables != nullptr && i < count; ++i) {
        feed(tables[i].catalog);
        feed(tables[i].schema);
        feed(tables[i].table);
    }
    KS_Digest d{};
    MD5Final(d.data(), &md);
    return d;
}

int KS_GetKeyColDescs(const KS_Context* ctx, KS_Rec* rec, const SCR_TableRef* tables, uint32_t count)
{
    if (ctx == nullptr || rec == nullptr || tables == nullptr || count == 0)
        return ERR_S1000;
    rec->tableCount = static_cast<uint8_t>(count & 0xFF);
    rec->keyCols.clear();
    const KS_Digest key = KS_CacheKey(tables, count);
    try {
        SCR_KeyColCache* cache = KS_ConnCache(ctx->conn);
        {
            if (cache != nullptr) {
                auto hit = cache->entries.find(key);
                if (hit != cache->entries.end()) {
                    // The same tables under this statement's correlation
                    // names (the key holds the names, not the aliases).
                    rec->keyCols = hit->second;
                    for (KeyColDesc& k : rec->keyCols) {
                        if (k.tableIndex >= count)
                            return ERR_S1000;
                        const SCR_TableRef& t = tables[k.tableIndex];
                        k.table = Str(t.table);
                        k.correlation = Str(t.alias);
                        k.schema = Str(t.schema);
                        k.catalog = Str(t.catalog);
                    }
                    return 0;
                }
            }
        }
        std::vector<TableWork> works = WorksOf(ctx, tables, count);
        std::vector<KeyColDesc> found;
        int rc = FromSource(ctx, Source::SpecialColumns, &works, &found);
        if (rc == ERR_IM909 || rc == ERR_S1C00)
            rc = FromSource(ctx, Source::Statistics, &works, &found);
        if (rc == ERR_IM909 || rc == ERR_S1C00)
            rc = FromSource(ctx, Source::PrimaryKeys, &works, &found);
        if (rc != 0) {
            rec->keyCols = std::move(found);
            return rc;
        }
        // Key columns in the order of the tables of the statement.
        std::vector<KeyColDesc> ordered;
        for (uint32_t i = 0; i < count; ++i)
            for (const KeyColDesc& k : found)
                if (k.tableIndex == i)
                    ordered.push_back(k);
        for (KeyColDesc& k : ordered)
            k.orderByPos = 0;
        if (cache != nullptr)
            cache->entries[key] = ordered;
        rec->keyCols = std::move(ordered);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    return 0;
}

int KS_GetKeyColDescs_PKeys(const KS_Context* ctx, const SCR_TableRef* tables, uint32_t count,
                            std::vector<KeyColDesc>* out)
{
    if (ctx == nullptr || tables == nullptr || out == nullptr)
        return ERR_S1000;
    try {
        std::vector<TableWork> works = WorksOf(ctx, tables, count);
        return FromSource(ctx, Source::PrimaryKeys, &works, out);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
}

void KS_DropConnCache(uint32_t conn)
{
    if (SCR_KeyColCache* cache = KS_ConnCache(conn))
        cache->entries.clear();
}
