// The exported calls: cursors (prepare, describe, open, execute, fetch, close).
#include <atomic>
#include <cstring>
#include <new>

#include "api_int.h"

using namespace esql;
using namespace esql::api;

// ---------------------------------------------------------------------------
// Cursors

extern "C" int32_t tpe_set_cursor(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t* cursor, const unsigned char* stmt_id,
                                  int32_t flags, const char* sql, tpe_sqlca_t* ca)
{
    // Looks the statement id up on the connection and reuses its cursor, or registers a new one;
    // repeated calls with one id give the same handle. The output is nulled before the lock is
    // taken, so a later failure leaves no stale handle in it.
    return Call(ca, [&](Error* err) -> int32_t {
        if (!cursor || !stmt_id || !sql)
            return Fail(err, TPE_E_BAD_ARG, "set cursor: missing argument");
        *cursor = nullptr;
        Locked l;
        if (int32_t rc = Lock(IdOf(db), &l, err))
            return rc;
        Conn& c = *l.conn;
        // The id is exactly 16 raw bytes, not a C string; the explicit length keeps zero bytes
        // inside it as part of the key.
        std::string key(reinterpret_cast<const char*>(stmt_id), 16);
        auto it = c.by_stmt_id.find(key);
        Cursor* cur;
        if (it != c.by_stmt_id.end()) {
            cur = c.cursors.at(it->second).get();
            CloseCursor(*cur);
            // The same text keeps its compiled statement, so a client that sets the same SQL again
            // pays for no new prepare. Other text makes that statement useless, and it is
            // finalized before the text is replaced.
            if (cur->text != sql) {
                cur->Finalize();
                cur->text = sql;
            }
        } else {
            // The counter has to fit the low 32 bits of the handle; one more would spill into the
            // connection id above it.
            if (c.next_cursor >= (uint64_t{1} << kCursorBits))
                return Fail(err, TPE_E_GENERAL, "Too many cursors");
            auto nc = std::make_unique<Cursor>();
            // Connection id in the high half, cursor number in the low half: connection 3 and
            // cursor 5 give (3 << 32) | 5 = 12884901893. A call can thus find the connection from
            // the cursor handle.
            nc->id = (c.id << kCursorBits) | c.next_cursor++;
            nc->conn = &c;
            nc->stmt_id = key;
            nc->text = sql;
            // Taken before the move below, which leaves nc empty; the map owns the cursor from
            // then on.
            cur = nc.get();
            c.by_stmt_id[key] = nc->id;
            c.cursors[nc->id] = std::move(nc);
        }
        // Marks the cursor as the most recently used, whether found or new; EvictIdle goes by the
        // order of use.
        cur->last_used = ++c.tick;
        *cursor = reinterpret_cast<tpe_cursor_t>(static_cast<uintptr_t>(cur->id));
        return 0;
    });
}

// A name belongs to one cursor of a connection at most: giving it to this one drops another cursor
// that holds it. A null name counts as empty, and empty names are not compared, so many cursors
// can be unnamed.
extern "C" int32_t tpe_set_cursorname(tpe_cursor_t cursor, const char* name, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(nullptr, cursor, &l, &cur, err))
            return rc;
        std::string nm = name ? name : "";
        if (!nm.empty()) {
            // 0 stands for "no other holder". The drop waits until the loop is over, because the
            // loop is walking the map that holds the cursors.
            uint64_t other = 0;
            for (auto& [id, cu] : l.conn->cursors)
                if (cu.get() != cur && cu->name == nm)
                    other = id;
            if (other)
                DropCursor(*l.conn, other);
        }
        cur->name = nm;
        return 0;
    });
}

extern "C" int32_t tpe_sqlprepare(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(db, cursor, &l, &cur, err))
            return rc;
        // Preparing ends a run in progress: its rows belong to the old compiled statement.
        CloseCursor(*cur);
        cur->changed = false;  // the client describes it anew
        // Declared outside the block so that the run scope has ended before EvictIdle gives back
        // the statements of idle cursors. The eviction follows a failed prepare too.
        int32_t rc = 0;
        {
            RunScope run(*l.conn);
            rc = Prepare(*l.conn, *cur, err);
        }
        EvictIdle(*l.conn);
        return rc;
    });
}

extern "C" int32_t tpe_drop_cursor(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(db, cursor, &l, &cur, err))
            return rc;
        // Unlike tpe_sqlclose, this removes the cursor itself, so cur must not be used after it.
        DropCursor(*l.conn, cur->id);
        return 0;
    });
}

extern "C" int32_t tpe_sqldescribe(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* da,
                                   tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!da)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockPrepared(db, cursor, &l, &cur, Use::Describe, err))
            return rc;
        // Not an error: the count in the descriptor tells the client how many columns it needs,
        // and it can allocate a larger one and describe again. No column is filled in that case.
        if (TooSmall(da, cur->cols.size()))
            return 0;
        for (size_t i = 0; i < cur->cols.size(); ++i) {
            const OutCol& oc = cur->cols[i];
            FillColumn(da, i, oc.type, oc.has_name ? &oc.name : nullptr, oc.nullable, oc.updatable);
        }
        return 0;
    });
}

extern "C" int32_t tpe_sqldescribe_input(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* da,
                                         tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        if (!da)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockPrepared(db, cursor, &l, &cur, Use::Describe, err))
            return rc;
        if (TooSmall(da, cur->an.params.size()))
            return 0;
        for (size_t i = 0; i < cur->an.params.size(); ++i) {
            const Target& t = cur->an.params[i];
            // A parameter whose target could not be determined is described as an unnamed VARCHAR;
            // a known one takes the type and name of its target column.
            FillColumn(da, i, t.known ? t.type : MakeType(TPE_TYPE_VARCHAR), t.known ? &t.column : nullptr, 1, 2);
            da->cols[i].direction = ProcDirection(*cur, i);
        }
        return 0;
    });
}

// Checks only that the cursor holds a prepared query that can still run. Nothing is bound or
// stepped, and in_da is not read.
extern "C" int32_t tpe_sqldeclare(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* in_da,
                                  tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        return LockQuery(db, cursor, &l, &cur, "declared", err);
    });
}

// Binds the parameters and steps the query once, so that errors of the first step show up at open
// and not at the first fetch. The row found waits in the statement for tpe_sqlfetch.
extern "C" int32_t tpe_sqlopen(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* in_da, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockQuery(db, cursor, &l, &cur, "opened", err))
            return rc;
        if (cur->proc) {
            // A procedure may change the schema, so what is held about it no longer counts.
            l.conn->schema_held = false;
            return OpenProc(*cur, err);
        }
        RunScope run(*l.conn);
        // Opening an open cursor starts it over: the earlier run is closed first.
        CloseCursor(*cur);
        if (int32_t rc = l.conn->EnsureTransaction(err))
            return rc;
        int src = kStepChanged;
        // Starts as "changed" to enter the loop. If the first step is refused, attempt 1 calls
        // RecheckChanged with 0 (no repeat done so far), binds again, since the statement was
        // prepared anew, and steps again. The loop ends with the first other answer or when
        // RecheckChanged fails.
        for (int attempt = 0; src == kStepChanged; ++attempt) {
            if (attempt > 0)
                if (int32_t rc = RecheckChanged(*l.conn, *cur, attempt - 1, err))
                    return rc;
            // A query takes one parameter row, row 0. The values are copied because later fetches
            // step the statement after this call has returned, when the client may have reused its
            // buffers.
            if (int32_t rc = BindRow(*cur, in_da, 0, true, err))
                return rc;
            src = StepPinned(*l.conn, *cur);
            if (src == kStepChanged)
                sqlite3_reset(cur->st);
        }
        if (src == SQLITE_ROW) {
            // The statement already stands on the first row; the first fetch must deliver it
            // without stepping, or it would be lost.
            cur->pending_row = true;
        } else if (src == SQLITE_DONE) {
            // An empty result still opens; the first fetch then answers TPE_NOT_FOUND.
            cur->at_end = true;
        } else {
            *err = DbError(l.conn->db, src);
            // The error is read before the reset, and the cursor stays closed.
            sqlite3_reset(cur->st);
            return err->code;
        }
        cur->open = true;
        return 0;
    });
}

extern "C" int32_t tpe_sqlexecute(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* in_da,
                                  tpe_sqlca_t* ca)
{
    // Kept outside the body because Call resets the sqlca at its start; the count is stored after
    // it returns.
    uint32_t affected = 0;
    int32_t rc = Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockPrepared(db, cursor, &l, &cur, Use::Run, err))
            return rc;
        RunScope run(*l.conn);
        Conn& c = *l.conn;
        // Only queries and DML leave the schema as it is.
        if (cur->proc || (cur->an.kind != StmtKind::Dml && cur->an.kind != StmtKind::Query))
            c.schema_held = false;
        // Transaction statements act on the connection itself and return before any compiled
        // statement is looked at; setting the isolation level just records it.
        switch (cur->an.kind) {
        case StmtKind::Commit:
            return EndTransaction(c, false, err);
        case StmtKind::Rollback:
            return EndTransaction(c, true, err);
        case StmtKind::SetIsolation:
            c.level = cur->an.isolation;
            return 0;
        default:
            break;
        }
        if (cur->proc) {
            CloseCursor(*cur);
            return ExecuteProc(c, *cur, in_da, &affected, err);
        }
        if (!cur->st)
            return 0;  // nothing to run (a comment, BEGIN, GRANT)
        CloseCursor(*cur);
        // On kRunChanged nothing of the run stays, so after a successful recheck the whole
        // parameter array is run again from its first row. Other answers, errors included, end the
        // call.
        for (int attempt = 0;; ++attempt) {
            const int32_t rc = ExecuteRows(c, *cur, in_da, &affected, err);
            if (rc != kRunChanged)
                return rc;
            if (int32_t again = RecheckChanged(c, *cur, attempt, err))
                return again;
        }
    });
    // A failed call reports no count; TPE_NOT_FOUND and other non-negative codes do.
    if (ca && rc >= 0)
        ca->sqlrows_affected = affected;
    return rc;
}

// Fills up to arraysize rows, column by column, into the client's arrays. With an array of 10 and
// 4 rows left it answers TPE_NOT_FOUND with 4 rows fetched; with exactly 10 left it answers 0, and
// the next call TPE_NOT_FOUND with 0.
extern "C" int32_t tpe_sqlfetch(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* da, tpe_sqlca_t* ca)
{
    uint32_t fetched = 0;
    int32_t rc = Call(ca, [&](Error* err) -> int32_t {
        if (!da)
            return Fail(err, TPE_E_DESCRIPTOR, "No descriptor");
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(db, cursor, &l, &cur, err))
            return rc;
        RunScope run(*l.conn);
        if (!cur->open)
            return Fail(err, TPE_E_CURSOR_STATE, "The cursor is not open");
        size_t nc = cur->cols.size();
        // Extra descriptor columns are allowed and left alone; a missing column array is accepted
        // only for a result without columns.
        if (da->count < 0 || static_cast<size_t>(da->count) < nc || (nc && !da->cols))
            return Fail(err, TPE_E_DESCRIPTOR, "The descriptor has fewer columns than the result");
        if (cur->proc)
            return FetchProc(*cur, da, &fetched, err);
        // An array size of 0 means one row, and larger sizes are cut to 65535: a request for 70000
        // rows gets at most 65535 per call.
        uint32_t rows = da->arraysize ? da->arraysize : 1;
        if (rows > 0xFFFF)
            rows = 0xFFFF;
        sqlite3_stmt* st = cur->st;
        // Where each column's elements go, and the common conversions done
        // inline, worked out once per call.
        enum class Inline : uint8_t { None, Integer, Float, Text };
        struct Plan {
            unsigned char* data;
            int32_t* ind;
            uint32_t len;
            Inline kind;
        };
        // Up to 16 columns need no allocation per fetch; wider results use the vector, which must
        // outlive the plans pointer.
        Plan stack_plans[16];
        std::vector<Plan> heap_plans;
        Plan* plans = stack_plans;
        if (nc > 16) {
            heap_plans.resize(nc);
            plans = heap_plans.data();
        }
        for (size_t i = 0; i < nc; ++i) {
            const PRO_SQLDA_COL& dc = da->cols[i];
            const int32_t code = cur->cols[i].type.code;
            Inline kind = Inline::None;
            if (dc.data != nullptr) {
                if (code == TPE_TYPE_INTEGER)
                    kind = Inline::Integer;
                else if (code == TPE_TYPE_FLOAT && dc.length >= 8)
                    kind = Inline::Float;
                else if (code == TPE_TYPE_VARCHAR || code == TPE_TYPE_CHARACTER)
                    kind = Inline::Text;
            }
            plans[i] = Plan{static_cast<unsigned char*>(dc.data), dc.indicator, dc.length, kind};
        }
        for (uint32_t r = 0; r < rows; ++r) {
            if (cur->at_end)
                return TPE_NOT_FOUND;
            // The row that tpe_sqlopen stepped to is delivered first, without another step.
            if (cur->pending_row) {
                cur->pending_row = false;
            } else {
                int src = sqlite3_step(st);
                if (src == SQLITE_DONE) {
                    // Remembered because sqlite3_step after SQLITE_DONE would run the query again
                    // from its start.
                    cur->at_end = true;
                    return TPE_NOT_FOUND;
                }
                if (src != SQLITE_ROW) {
                    *err = DbError(l.conn->db, src);
                    return err->code;
                }
            }
            for (size_t i = 0; i < nc; ++i) {
                const Plan& p = plans[i];
                sqlite3_value* v = sqlite3_column_value(st, static_cast<int>(i));
                // The common cases inline (their plan has a buffer); everything
                // else by the general conversion.
                switch (p.kind) {
                case Inline::Integer:
                    // SQLite types each value, not the column, so the type is checked for every
                    // row. NULLs, other types and integers beyond 32 bits go on to StoreValue.
                    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
                        const int64_t x = sqlite3_value_int64(v);
                        if (x >= INT32_MIN && x <= INT32_MAX) {
                            const auto y = static_cast<int32_t>(x);
                            // Row r lies r * len bytes into the column's buffer: with a length of
                            // 4, row 2 starts at byte 8. memcpy is used as the buffer need not be
                            // aligned.
                            memcpy(p.data + static_cast<size_t>(r) * p.len, &y, 4);
                            if (p.ind)
                                p.ind[r] = 0;
                            continue;
                        }
                    }
                    break;
                case Inline::Float:
                    if (sqlite3_value_type(v) == SQLITE_FLOAT) {
                        const double x = sqlite3_value_double(v);
                        memcpy(p.data + static_cast<size_t>(r) * p.len, &x, 8);
                        if (p.ind)
                            p.ind[r] = 0;
                        continue;
                    }
                    break;
                case Inline::Text:
                    if (sqlite3_value_type(v) == SQLITE_TEXT) {
                        // The text is asked for before its size, so that the byte count is that of
                        // the form returned.
                        const unsigned char* t = sqlite3_value_text(v);
                        const auto n = static_cast<uint32_t>(sqlite3_value_bytes(v));
                        // Strictly less, to leave room for the closing zero: a length of 11 takes
                        // 10 bytes of text, and 11 bytes go to StoreValue.
                        if (n < p.len) {
                            unsigned char* dst = p.data + static_cast<size_t>(r) * p.len;
                            memcpy(dst, t, n);
                            dst[n] = 0;
                            if (p.ind)
                                p.ind[r] = 0;
                            continue;
                        }
                    }
                    break;
                case Inline::None:
                    break;
                }
                unsigned char* dst = p.data ? p.data + static_cast<size_t>(r) * p.len : nullptr;
                int32_t* ind = p.ind ? p.ind + r : nullptr;
                if (int32_t rc = StoreValue(v, cur->cols[i], dst, p.len, ind, err)) {
                    // A column without a name is identified by its position, counted from 1.
                    if (rc == TPE_E_TOO_LONG && cur->cols[i].name.empty())
                        err->text += " at position " + std::to_string(i + 1) + " of the select list";
                    return rc;
                }
            }
            // Counted only once all columns of the row are stored, so a row that fails halfway is
            // left out.
            fetched = r + 1;
        }
        return 0;
    });
    // On an error too: the rows stored before the row that failed are valid.
    if (ca)
        ca->sqlrows_fetched = fetched;
    return rc;
}

// Ends the run but keeps the cursor and its handle, which can be opened again. Closing a cursor
// that is not open is no error.
extern "C" int32_t tpe_sqlclose(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, tpe_sqlca_t* ca)
{
    return Call(ca, [&](Error* err) -> int32_t {
        Locked l;
        Cursor* cur;
        if (int32_t rc = LockCursor(db, cursor, &l, &cur, err))
            return rc;
        CloseCursor(*cur);
        return 0;
    });
}
