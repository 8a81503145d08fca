// Dynamic cursors: rowsets found by seek queries and read by key (see
// scrs/cursors/sc_dynamic.h).
#include "scrs/cursors/sc_dynamic.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "dataset/dsc.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/cursors/sc_kinds.h"
#include "scrs/keys/ks_query.h"
#include "scrs/scrs.h"
#include "sqlparse/scsql.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/cursors/sc_dynamic";

// Rows asked of the agent per fetch call: a skip of any length is read in
// batches, never as one count that would not fit the agent's 16 bits.
constexpr uint32_t kBatch = 500;
// Attempts at a rowset whose rows vanish between the seek and the read.
constexpr int kAttempts = 3;

using Place = DYN_Place;

}  // namespace

struct DYN_Cursor {
    KS_Cursor* kc = nullptr;           // borrowed: key columns, parameters, rows by key
    std::vector<DYN_SeekColumn> seek;  // comparison order
    std::vector<uint16_t> seekCol;     // select-list column of each seek column
    std::vector<std::string> extra;    // ORDER BY items that are no key columns, as selected
    uint32_t seekCur = 0;              // internal cursor of the seek queries
    Dataset* block = nullptr;          // seek rows of the current rowset, in result order
    Place place = Place::kBefore;
    bool nullsHigh = true;
};

namespace {

// The seek statement: select list of the seek columns, key columns in the
// ORDER BY, reversed for a backward scan, the predicate (when given) leading
// the WHERE clause.
int KS_BuildSeekQuery(const DYN_Cursor* d, bool backward, const std::string* predicate, std::string* out)
{
    const KS_Cursor* kc = d->kc;
    const auto& keys = kc->ks->keyCols;
    const uint32_t tables = kc->ks->tableCount;
    try {
        std::string text;
        int rc = KS_AddKeyOrderBy(kc->text.c_str(), keys, tables, kc->orderByItems, 0, &text);
        if (rc != 0)
            return rc;
        if (backward) {
            KS_Analysis an;
            if ((rc = SCR_AnalyseSQL(&an.rec, text.c_str(), 0, 0)) != 0 || (rc = SCR_ReverseOrderBy(&an.rec)) != 0 ||
                (rc = SCR_MarkOrderBy(&an.rec)) != 0 || (rc = KS_ExpandMarker(&an.rec, "", &text)) != 0)
                return rc;
        }
        {
            std::string list;
            for (size_t i = 0; i < keys.size(); ++i) {
                if (i > 0)
                    list += ", ";
                list += KS_KeyColumnName(keys[i], tables);
            }
            for (const std::string& e : d->extra)
                list += ", " + e;
            KS_Analysis an;
            if ((rc = SCR_AnalyseSQL(&an.rec, text.c_str(), 0, 0)) != 0 || (rc = SCR_MarkSelectList(&an.rec)) != 0 ||
                (rc = KS_ExpandMarker(&an.rec, list, &text)) != 0)
                return rc;
        }
        if (predicate != nullptr) {
            KS_Analysis an;
            if ((rc = SCR_AnalyseSQL(&an.rec, text.c_str(), 0, 0)) != 0 || (rc = SCR_MarkWhere(&an.rec)) != 0)
                return rc;
            const bool hasWhere = (an.rec.flags & SCR_WHERE) != 0;
            std::string piece = hasWhere ? "" : " WHERE ";
            piece += "( " + *predicate + " )";
            if ((rc = KS_ExpandMarker(&an.rec, piece, &text)) != 0)
                return rc;
        }
        *out = std::move(text);
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
}

bool CellNull(const Dataset* ds, uint32_t row, uint16_t col) { return DS_IsNullInd(ds->columns[col].ind[row]); }

// One row of parameters per row of the application's parameters: the
// boundary row's values of the listed columns, in order. *out null when the
// list is empty.
int BoundaryParams(const Dataset* rows, uint32_t r, const std::vector<uint16_t>& cols, uint32_t appRows, Dataset** out)
{
    *out = nullptr;
    if (cols.empty())
        return 0;
    Dataset* one = nullptr;
    int rc = DS_CreateLike(&one, rows, appRows);
    for (uint32_t k = 0; rc == 0 && k < appRows; ++k)
        rc = DS_RowCopy(one, const_cast<Dataset*>(rows), k, r, 0);
    Dataset* p = nullptr;
    if (rc == 0)
        rc = DS_Clone(&p, one);
    const uint16_t base = rc == 0 ? p->col_count : 0;
    for (uint16_t c : cols) {
        if (rc != 0)
            break;
        rc = DS_ColInsert(p, p->col_count, one->columns[c].type, one->columns[c].width);
        if (rc == 0)
            rc = DS_ColCopy(p, one, static_cast<uint16_t>(p->col_count - 1), c);
    }
    for (uint16_t i = 0; rc == 0 && i < base; ++i)
        rc = DS_ColRemove(p, 0);
    DS_Delete(one);
    if (rc != 0) {
        DS_Delete(p);
        return rc;
    }
    *out = p;
    return 0;
}

// Seek parameters in front of a copy of the application's; with their
// descriptions when the application gave its own (a seek parameter takes the
// type of the seek query's column whose value it carries).
int SendSeekParams(DYN_Cursor* d, Dataset* seekParams, const std::vector<uint16_t>& selCols)
{
    KS_Cursor* kc = d->kc;
    const OA_Agent* lower = kc->lower;
    Dataset* params = seekParams;
    if (kc->params != nullptr && kc->params->col_count > 0) {
        Dataset* copy = nullptr;
        int rc = DS_Clone(&copy, kc->params);
        if (rc == 0 && seekParams != nullptr)
            rc = DS_JoinColumns(copy, seekParams);
        DS_Delete(seekParams);
        if (rc != 0) {
            DS_Delete(copy);
            return rc;
        }
        params = copy;
    }
    if (params == nullptr)
        return 0;
    int rc = OpCall(lower, &OpTable::SetParams, d->seekCur, params);
    if (rc != 0 || kc->descs.empty())
        return rc;
    uint16_t n = 0;
    ColDesc* cols = nullptr;
    if ((rc = OpCall(lower, &OpTable::DescribeColumns, d->seekCur, &n, &cols)) != 0)
        return rc;
    std::vector<SCR_ParamDesc> descs;
    try {
        for (uint16_t c : selCols) {
            const ColDesc* cd = c < n && cols != nullptr ? &cols[c] : nullptr;
            descs.push_back(SCR_ParamDesc{
                cd != nullptr ? cd->sql_type : SQL_VARCHAR, 0, cd != nullptr ? cd->column_size : 0,
                static_cast<uint16_t>(cd != nullptr ? cd->decimal_digits : 0), static_cast<uint16_t>(SQL_PARAM_INPUT)});
        }
        descs.insert(descs.end(), kc->descs.begin(), kc->descs.end());
    } catch (const std::bad_alloc&) {
        rc = ERR_S1001;
    }
    if (cols != nullptr)
        ColDesc_Free(cols, n == 0 ? 1 : n);
    if (rc != 0)
        return rc;
    return OpCall(lower, &OpTable::SetParamDescs, d->seekCur, static_cast<uint16_t>(descs.size()), descs.data());
}

// Runs one seek: the rows of the scan that follow the boundary row (row r of
// *bound; none: from the start of the scan), `skip` of them passed over and
// up to `take` kept into *out (seek columns, scan order). *seen: rows the scan
// gave, skipped ones included.
int Seek(DYN_Cursor* d, bool backward, const Dataset* bound, uint32_t r, bool inclusive, uint64_t skip, uint32_t take,
         Dataset** out, uint64_t* seen)
{
    *out = nullptr;
    *seen = 0;
    KS_Cursor* kc = d->kc;
    const OA_Agent* lower = kc->lower;
    std::string predicate;
    std::vector<uint16_t> params;
    try {
        if (bound != nullptr) {
            std::vector<bool> isNull;
            for (uint16_t c : d->seekCol)
                isNull.push_back(CellNull(bound, r, c));
            std::vector<uint16_t> which;
            predicate = DYN_SeekPredicate(d->seek, isNull, backward, inclusive, d->nullsHigh, &which);
            if (predicate.empty())
                return 0;  // no row can follow the boundary row
            for (uint16_t w : which)
                params.push_back(d->seekCol[w]);
        }
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    std::string text;
    int rc = KS_BuildSeekQuery(d, backward, bound != nullptr ? &predicate : nullptr, &text);
    if (rc != 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "KS_BuildSeekQuery failed: %s", kc->text.c_str());
        return rc;
    }
    if (d->seekCur == 0 && (rc = OpCall(lower, &OpTable::AllocCursor, kc->conn, &d->seekCur)) != 0) {
        d->seekCur = 0;
        return rc;
    }
    if ((rc = OpCall(lower, &OpTable::Prepare, d->seekCur, text.c_str())) != 0)
        return rc;
    const uint32_t appRows = kc->params != nullptr && kc->params->row_count > 0 ? kc->params->row_count : 1;
    Dataset* seekParams = nullptr;
    if (bound != nullptr && (rc = BoundaryParams(bound, r, params, appRows, &seekParams)) != 0)
        return rc;
    if ((rc = SendSeekParams(d, seekParams, params)) != 0)
        return rc;
    if ((rc = OpCall(lower, &OpTable::Execute, d->seekCur)) != 0)
        return rc;
    Dataset* rows = DS_New();
    if (rows == nullptr) {
        OpCall(lower, &OpTable::CloseCursor, d->seekCur);
        return ERR_S1001;
    }
    uint64_t toSkip = skip;
    uint32_t left = take;
    while (rc == 0 && (toSkip > 0 || left > 0)) {
        const uint64_t want64 = toSkip > 0 ? toSkip : left;
        const uint16_t want = static_cast<uint16_t>(want64 < kBatch ? want64 : kBatch);
        Dataset batch{};
        rc = OpCall(lower, &OpTable::Fetch, d->seekCur, want, &batch);
        const uint32_t got = rc == 0 ? batch.row_count : 0;
        *seen += got;
        if (got > 0 && toSkip == 0) {
            if (rows->col_count == 0) {
                DS_Delete(rows);
                rows = nullptr;
                rc = DS_Clone(&rows, &batch);
            } else {
                rc = DS_Append(rows, &batch);
            }
            left -= got < left ? got : left;
        } else if (got > 0) {
            toSkip -= got < toSkip ? got : toSkip;
        }
        DS_Free(&batch);
        if (got < want)
            break;
    }
    const int crc = OpCall(lower, &OpTable::CloseCursor, d->seekCur);
    if (rc == 0)
        rc = crc;
    if (rc != 0 || rows == nullptr || rows->row_count == 0) {
        DS_Delete(rows);
        return rc;
    }
    if (backward && (rc = DS_Reverse(&rows)) != 0) {
        DS_Delete(rows);
        return rc;
    }
    *out = rows;
    return 0;
}

// Reads the rows of the seek rows' keys into a new rowset cache of n rows.
// *complete: every key gave its row.
int ReadRows(DYN_Cursor* d, const Dataset* seekRows, uint32_t n, RowsetCache** cache, uint32_t* rowsOut, bool* complete)
{
    KS_Cursor* kc = d->kc;
    *complete = false;
    int rc = KS_SetKeysFromRows(kc, seekRows);
    if (rc != 0)
        return rc;
    const auto count = static_cast<uint32_t>(kc->keyCount);
    rc = KS_FetchRowset(kc, 1, n, cache, rowsOut);
    if (rc != 0)
        return rc;
    bool all = true;
    for (uint32_t i = 0; i < count && i < (*cache)->size; ++i)
        all = all && (*cache)->status[i] != SQL_ROW_DELETED;
    *complete = all;
    return 0;
}

}  // namespace

std::string DYN_SeekPredicate(const std::vector<DYN_SeekColumn>& cols, const std::vector<bool>& isNull, bool backward,
                              bool inclusive, bool nullsHigh, std::vector<uint16_t>* params)
{
    params->clear();
    std::string out;
    auto equal = [&](size_t j, std::string* t) {
        if (isNull[j]) {
            *t += cols[j].name + " IS NULL";
        } else {
            *t += cols[j].name + " = ?";
            params->push_back(static_cast<uint16_t>(j));
        }
    };
    for (size_t i = 0; i < cols.size(); ++i) {
        const size_t mark = params->size();
        std::string t;
        for (size_t j = 0; j < i; ++j) {
            equal(j, &t);
            t += " AND ";
        }
        // The scan meets higher values next when it runs up an ascending
        // column or down a descending one.
        const bool up = cols[i].desc == backward;
        const bool nullsFollow = nullsHigh ? up : !up;
        const char* op = up ? " > ?" : " < ?";
        if (isNull[i]) {
            if (nullsFollow) {
                params->resize(mark);  // only NULLs follow a NULL: no row past it here
                continue;
            }
            t += cols[i].name + " IS NOT NULL";
        } else if (nullsFollow && cols[i].nullable) {
            t += "(" + cols[i].name + op + " OR " + cols[i].name + " IS NULL)";
            params->push_back(static_cast<uint16_t>(i));
        } else {
            t += cols[i].name + op;
            params->push_back(static_cast<uint16_t>(i));
        }
        if (!out.empty())
            out += " OR ";
        out += t;
    }
    if (inclusive && !cols.empty()) {
        std::string t;
        for (size_t j = 0; j < cols.size(); ++j) {
            if (j > 0)
                t += " AND ";
            equal(j, &t);
        }
        if (!out.empty())
            out += " OR ";
        out += t;
    }
    return out;
}

int DYN_Open(DYN_Cursor** out, KS_Cursor* kc, const std::vector<ScOrderByItem>& items)
{
    if (out == nullptr || kc == nullptr || kc->ks == nullptr || kc->ks->keyCols.empty())
        return ERR_S1000;
    auto* d = new (std::nothrow) DYN_Cursor();
    if (d == nullptr)
        return ERR_S1001;
    d->kc = kc;
    try {
        const auto& keys = kc->ks->keyCols;
        const uint32_t tables = kc->ks->tableCount;
        for (size_t i = 0; i < items.size(); ++i) {
            size_t k = 0;
            while (k < keys.size() && keys[k].orderByPos != i + 1)
                ++k;
            if (k < keys.size()) {
                d->seek.push_back(DYN_SeekColumn{KS_KeyColumnName(keys[k], tables), items[i].desc, keys[k].nullable});
                d->seekCol.push_back(static_cast<uint16_t>(k));
            } else {
                d->seek.push_back(DYN_SeekColumn{items[i].text, items[i].desc, true});
                d->seekCol.push_back(static_cast<uint16_t>(keys.size() + d->extra.size()));
                d->extra.push_back(items[i].text);
            }
        }
        for (size_t k = 0; k < keys.size(); ++k) {
            if (keys[k].orderByPos != 0)
                continue;
            d->seek.push_back(DYN_SeekColumn{KS_KeyColumnName(keys[k], tables), false, keys[k].nullable});
            d->seekCol.push_back(static_cast<uint16_t>(k));
        }
    } catch (const std::bad_alloc&) {
        delete d;
        return ERR_S1001;
    }
    // Where the database sorts NULLs (SQL_NULL_COLLATION; high when it does
    // not say).
    uint32_t nc = SQL_NC_HIGH;
    uint16_t len = 0;
    if (OpCall(kc->lower, &OpTable::GetProperty, kc->conn, OA_InfoU32(SQL_NULL_COLLATION), &nc,
               static_cast<uint16_t>(sizeof nc), &len) != 0)
        nc = SQL_NC_HIGH;
    d->nullsHigh = nc != SQL_NC_LOW;
    *out = d;
    return 0;
}

void DYN_Reset(DYN_Cursor* d)
{
    if (d == nullptr)
        return;
    DS_Delete(d->block);
    d->block = nullptr;
    d->place = Place::kBefore;
}

void DYN_Close(DYN_Cursor** p)
{
    if (p == nullptr || *p == nullptr)
        return;
    DYN_Cursor* d = *p;
    DYN_Reset(d);
    if (d->seekCur != 0)
        OpCall(d->kc->lower, &OpTable::FreeCursor, d->seekCur);
    delete d;
    *p = nullptr;
}

namespace {

// One attempt at a rowset. *found: the seek rows of the new rowset (null: no
// rowset, *code then says where the cursor stands).
struct Outcome {
    Dataset* rows = nullptr;
    int code = 0;  // 0, ERR_01S06, ERR_IM910, ERR_IM911
};

// b: the seek rows of the current rowset (place kOn); n: the rowset size the
// ODBC rules count with; take: the rows kept from the new rowset's first row
// on (n, or more for a caller that keeps a block of rows).
int Locate(DYN_Cursor* d, const Dataset* b, Place place, uint16_t orientation, int64_t offset, uint32_t n,
           uint32_t take, Outcome* o)
{
    uint64_t seen = 0;
    const uint32_t last = b != nullptr && b->row_count > 0 ? b->row_count - 1 : 0;
    auto first = [&]() -> int {
        int rc = Seek(d, false, nullptr, 0, false, 0, take, &o->rows, &seen);
        if (rc == 0 && o->rows == nullptr)
            o->code = ERR_IM911;
        return rc;
    };
    auto lastRowset = [&]() -> int {
        int rc = Seek(d, true, nullptr, 0, false, 0, n, &o->rows, &seen);
        if (rc == 0 && o->rows == nullptr)
            o->code = ERR_IM911;
        return rc;
    };
    // The rowset that begins `back` rows before the boundary row (exclusive)
    // or, without one, `back` rows from the end; short of rows: before the
    // start when more than a rowset back or nothing lies before, else the
    // first rowset (01S06).
    auto fromBehind = [&](const Dataset* bound, uint64_t back) -> int {
        Dataset* start = nullptr;
        int rc = Seek(d, true, bound, 0, false, back - 1, 1, &start, &seen);
        if (rc != 0)
            return rc;
        if (start == nullptr) {
            if ((bound != nullptr && seen == 0) || back > n) {
                o->code = ERR_IM910;
                return 0;
            }
            rc = first();
            if (rc == 0 && o->rows != nullptr)
                o->code = ERR_01S06;
            return rc;
        }
        rc = Seek(d, false, start, 0, true, 0, take, &o->rows, &seen);
        DS_Delete(start);
        if (rc == 0 && o->rows == nullptr)
            o->code = ERR_IM911;
        return rc;
    };
    auto absolute = [&](int64_t k) -> int {
        if (k == 0) {
            o->code = ERR_IM910;
            return 0;
        }
        if (k > 0) {
            int rc = Seek(d, false, nullptr, 0, false, static_cast<uint64_t>(k - 1), take, &o->rows, &seen);
            if (rc == 0 && o->rows == nullptr)
                o->code = ERR_IM911;
            return rc;
        }
        return fromBehind(nullptr, 0 - static_cast<uint64_t>(k));  // the distance, INT64_MIN too
    };
    switch (orientation) {
    case SQL_FETCH_NEXT:
        if (place == Place::kBefore)
            return first();
        if (place == Place::kAfter) {
            o->code = ERR_IM911;
            return 0;
        }
        {
            int rc = Seek(d, false, b, last, false, 0, take, &o->rows, &seen);
            if (rc == 0 && o->rows == nullptr)
                o->code = ERR_IM911;
            return rc;
        }
    case SQL_FETCH_FIRST:
        return first();
    case SQL_FETCH_LAST:
        return lastRowset();
    case SQL_FETCH_PRIOR:
        if (place == Place::kBefore) {
            o->code = ERR_IM910;
            return 0;
        }
        if (place == Place::kAfter)
            return lastRowset();
        return fromBehind(b, n);
    case SQL_FETCH_ABSOLUTE:
        return absolute(offset);
    case SQL_FETCH_RELATIVE:
        if (place == Place::kBefore) {
            if (offset > 0)
                return absolute(offset);
            o->code = ERR_IM910;
            return 0;
        }
        if (place == Place::kAfter) {
            if (offset < 0)
                return absolute(offset);
            o->code = ERR_IM911;
            return 0;
        }
        if (offset < 0)
            return fromBehind(b, 0 - static_cast<uint64_t>(offset));
        {
            // RELATIVE 0 reads the rowset again from its first row.
            const bool same = offset == 0;
            int rc = Seek(d, false, b, 0, same, same ? 0 : static_cast<uint64_t>(offset - 1), take, &o->rows, &seen);
            if (rc == 0 && o->rows == nullptr)
                o->code = ERR_IM911;
            return rc;
        }
    default:
        return ERR_S1106;
    }
}

}  // namespace

int DYN_Fetch(DYN_Cursor* d, uint16_t orientation, int64_t offset, uint32_t n, RowsetCache** cache, uint32_t* rowsOut)
{
    if (d == nullptr || cache == nullptr || rowsOut == nullptr)
        return ERR_S1000;
    *rowsOut = 0;
    if (n == 0)
        n = 1;
    const bool fromScroll = (orientation & DYN_ORIENTATION_MARK) != 0;
    orientation = static_cast<uint16_t>(orientation & ~DYN_ORIENTATION_MARK);
    if (!fromScroll) {
        // A re-read of the rowset in place (SQLSetPos REFRESH).
        if (d->place != Place::kOn)
            return ERR_S1109;
        orientation = SQL_FETCH_RELATIVE;
        offset = 0;
    }
    if (orientation == SQL_FETCH_BOOKMARK)
        return ERR_S1106;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Outcome o;
        int rc = Locate(d, d->block, d->place, orientation, offset, n, n, &o);
        if (rc != 0) {
            DS_Delete(o.rows);
            return rc;
        }
        if (o.rows == nullptr) {
            DYN_Reset(d);
            d->place = o.code == static_cast<int>(ERR_IM911) ? Place::kAfter : Place::kBefore;
            return o.code != 0 ? o.code : static_cast<int>(ERR_IM911);
        }
        // Each attempt starts from an empty rowset.
        RowsetCache* fresh = nullptr;
        uint32_t got = 0;
        bool complete = false;
        rc = ReadRows(d, o.rows, n, &fresh, &got, &complete);
        if (rc != 0 || !complete) {
            SCR_DropRowsetCache(&fresh);
            DS_Delete(o.rows);
            if (rc != 0)
                return rc;
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "DYN_Fetch: rows changed while fetched, attempt %d",
                      attempt + 1);
            continue;
        }
        DS_Delete(d->block);
        d->block = o.rows;
        d->place = Place::kOn;
        *cache = fresh;
        *rowsOut = got;
        return o.code;
    }
    return ERR_IM920;
}

int DYN_Locate(DYN_Cursor* d, const Dataset* rowset, DYN_Place place, uint16_t orientation, int64_t offset, uint32_t n,
               uint32_t take, Dataset** rows, int* code)
{
    *rows = nullptr;
    *code = 0;
    if (d == nullptr || (place == DYN_Place::kOn && (rowset == nullptr || rowset->row_count == 0)))
        return ERR_S1000;
    if (orientation == SQL_FETCH_BOOKMARK)
        return ERR_S1106;
    Outcome o;
    int rc = Locate(d, rowset, place, orientation, offset, n == 0 ? 1 : n, take < n ? n : take, &o);
    if (rc != 0) {
        DS_Delete(o.rows);
        return rc;
    }
    *rows = o.rows;
    *code = o.code;
    return 0;
}

int DYN_SeekRows(DYN_Cursor* d, bool backward, const Dataset* bound, uint32_t r, bool inclusive, uint64_t skip,
                 uint32_t take, Dataset** out, uint64_t* seen)
{
    uint64_t local = 0;
    return Seek(d, backward, bound, r, inclusive, skip, take, out, seen != nullptr ? seen : &local);
}

// ---------------------------------------------------------------------------
// The dynamic kind: each rowset sought from the current one and read by key.
// The keyset holds the keys of the rowset alone: its rows are keyset
// positions 1 to n, those the positioned operations name. A cursor of high
// sensitivity checks the rows against the row-version table. Its rows have
// no numbers: no bookmarks, no bulk operations, no known row count.
// ---------------------------------------------------------------------------

namespace {

bool MakeState(std::unique_ptr<SCR_KindState>* out)
{
    out->reset(new (std::nothrow) SCR_KeyedState());
    return *out != nullptr;
}

uint32_t DynamicType(const SCR_CursorRec*) { return SQL_CURSOR_DYNAMIC; }

// The rows are sought at each fetch: the statement's own result is not
// needed.
int Open(SCR_CursorRec* rec)
{
    DYN_Reset(rec->dyn);
    return OpCall(SCR_LowerBinding(), &OpTable::CloseCursor, rec->id);
}

int Fetch(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount)
{
    if (!SCR_FetchArgs(cache, rowsOut, rowCount))
        return ERR_S1009;
    // The row count of a dynamic result is never known.
    *rowCount = -1;
    const uint32_t n = req.rowsetSize;
    SCR_KeepFetched(rec, nullptr);
    rec->rowsetStart = -1;
    const int rc = SCR_ReadLocked(rec, cache, rowsOut, [&](int32_t* first, uint32_t* count) {
        *first = 1;
        *count = n;
        return DYN_Fetch(rec->dyn, req.orientation, req.start, n, cache, rowsOut);
    });
    if (rc != 0 && rc != static_cast<int>(ERR_01S06))
        return rc;
    rec->rowsetStart = 1;
    rec->rowsetSize = n;
    RowsetCache* rs = *cache;
    if (rec->rvc != nullptr && rs->rows != nullptr) {
        const int vrc = RVC_CheckRowVersions(rec->rvc, rec->ks, rs->rows, rs->status);
        if (vrc != 0) {
            SCR_DropRowsetCache(cache);
            *rowsOut = 0;
            return vrc;
        }
    }
    SCR_KeepFetched(rec, rs);
    return rc;
}

// The next rows of a row-by-row fetch: the keyset holds the rowset's keys
// alone, from position 1.
int NextRowset(SCR_CursorRec* rec, uint32_t want, RowsetCache** cache, uint32_t* got, int32_t* first)
{
    *first = 1;
    return DYN_Fetch(rec->dyn, static_cast<uint16_t>(SQL_FETCH_NEXT | DYN_ORIENTATION_MARK), 0, want, cache, got);
}

int Rows(SCR_CursorRec* rec, uint16_t rows, Dataset* out) { return SCR_SeekingRows(rec, rows, out, &NextRowset); }

// The rows updated are the rows as fetched from now on; a cursor of high
// sensitivity writes the new row versions of those it read again (all of
// them, unless a read failed), which leaves their statuses as they are.
int RowsUpdated(SCR_CursorRec* rec, const std::vector<int32_t>& positions, uint16_t* status)
{
    if (rec->rvc == nullptr)
        return SCR_KeyedRowsUpdated(rec, positions, status, nullptr, nullptr, nullptr);
    Dataset* rows = nullptr;
    std::vector<uint32_t> keyRows;
    std::vector<uint16_t*> statuses;
    int rc = SCR_KeyedRowsUpdated(rec, positions, status, &rows, &keyRows, &statuses);
    if (rows != nullptr && keyRows.size() == rows->row_count) {
        const int vrc = RVC_AfterUpdate(rec->rvc, rec->ks, keyRows, rows, statuses);
        rc = rc != 0 ? rc : vrc;
    }
    DS_Delete(rows);
    return rc;
}

const SCR_CursorMethods kDynamic{
    .name = "dynamic",
    .rowsNumbered = false,
    .bulkAllowed = false,
    .rowsBelow = false,
    .takesRequest = true,
    .makeState = &MakeState,
    .servedType = &DynamicType,
    .open = &Open,
    .scroll = &SCR_ScrollSeeking,
    .fetch = &Fetch,
    .rows = &Rows,
    .rowCount = &SCR_AgentCounts,
    .moreResults = &SCR_NoMoreResults,
    .close = &SCR_CloseResult,
    .view = &SCR_KeyedView,
    .shown = &SCR_KeyedShown,
    .setPos = &SCR_ChangeByKeys,
    .refresh = &SCR_RowsStay,
    .bulk = &SCR_Unnumbered,
    .rowsUpdated = &RowsUpdated,
};

}  // namespace

const SCR_CursorMethods* SCR_DynamicMethods() { return &kDynamic; }
