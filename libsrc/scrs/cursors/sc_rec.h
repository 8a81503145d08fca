// scrs/sc_rec.h: the cursor library's records, one per environment, per
// connection and per cursor.
//
// The agent's records hold them (OA_Env::scr, OA_Conn::scr, OA_Cursor::scr)
// without looking inside: a library operation finds the record of a handle
// through the agent's handle tables (SCR_CursorOf, SCR_ConnOf), so no table
// of the library maps ids to state. A record is made by the library's
// operation that sees its handle first (SCR_Connect, SCR_AllocStmt) and
// freed by its counterpart (SCR_Disconnect, SCR_FreeStmt); a record the
// agent frees some other way goes through the release hooks SCR_Init
// registers with the agent.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dataset/dsc.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/changes/sc_posop.h"
#include "scrs/changes/sc_rvc.h"
#include "scrs/cursors/sc_dynamic.h"
#include "scrs/cursors/sc_mixed.h"
#include "scrs/keys/ks.h"
#include "scrs/keys/sc_keyset.h"
#include "scrs/keys/sc_tables.h"
#include "scrs/scrs.h"
#include "sqlparse/scsql.h"

struct SCR_ConnRec;

// Flags of a cursor record.
constexpr uint16_t kScrOpen = 0x0080;       // static result set filled
constexpr uint16_t kScrClosed = 0x0400;     // closed since the last execute
constexpr uint16_t kScrSwitched = 0x0800;   // type or concurrency switched by the fallback
constexpr uint16_t kScrKeysAdded = 0x1000;  // a forward-only query carries its key columns (attribute 1054)
constexpr uint16_t kScrThrough = 0x8000;    // prepared or executed through the library

// A positioned update or add waiting for values supplied at execution: the
// agent completes the row values (cells marked DS_IND_DAE) piece by piece and
// then calls the library's setPosExec hook. Owned by the cursor record;
// dropped by the next slot-37 call, the close and the release of the cursor.
struct SCR_PendingSetPos {
    bool waiting = false;
    uint32_t row = 0;
    uint16_t operation = 0;
    Dataset* values = nullptr;
    uint16_t* columns = nullptr;
};

// The kinds of cursor the library serves.
enum class SCR_Kind : uint8_t { Forward, Static, Keyset, Dynamic, Mixed };

// A rowset fetch as slot 41 (36) hands it to a kind: the orientation
// (SQL_FETCH_*, with DYN_ORIENTATION_MARK when the statement layer lets a
// dynamic or mixed cursor position itself; 0 from slot 36), the first row
// (or the offset of a dynamic or mixed cursor), and the cursor's options
// that shape the rowset, read from the agent in one call.
struct SCR_FetchRequest {
    uint16_t orientation = 0;
    int32_t start = 0;
    uint32_t rowsetSize = 1;
    uint32_t maxLength = 0;  // 0: no cut
    bool retrieveData = true;
};

// What a method answers when the agent is to answer instead.
constexpr int kScrAgentAnswers = -1;

// The methods of one kind of cursor: a static table per kind (sc_ops.cc),
// chosen once prepare, execute or a catalog call has decided what is served
// (SCR_ChooseMethods). Every kind fills every slot.
struct SCR_CursorMethods {
    SCR_Kind kind;
    bool afterFetch;    // the shared after-fetch tail runs after `fetch`
    bool keepsFetched;  // the tail keeps the rows as fetched under lock and values concurrency
    // Slots 41 and 36: the rowset of the request into *cache; *rowCount the
    // result's rows where the kind knows them.
    int (*fetch)(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut,
                 int32_t* rowCount);
    // Slot 19: the next rows, row by row.
    int (*rows)(SCR_CursorRec* rec, uint16_t rows, Dataset* out);
    // Slot 0's row count: 0 and *out, a code, or kScrAgentAnswers.
    int (*rowCount)(SCR_CursorRec* rec, uint32_t* out);
    // Slot 20: the result's state dropped, the analysis kept.
    void (*close)(SCR_CursorRec* rec);
    // What the positioned and bookmark operations see of the cursor (a
    // static cursor fills its copy first): 0 or a code.
    int (*view)(SCR_CursorRec* rec, SCR_PosCursor* out);
    // Slot 37's UPDATE, DELETE and ADD, and the setPosExec hook's run of a
    // change that waited for its values (changes/sc_posop.h).
    int (*setPos)(SCR_CursorRec* rec, const SCR_PosCursor& cur, const SCR_SetPosRequest& req, uint16_t** statusOut,
                  uint32_t* statusCount);
    // Slot 37's POSITION and REFRESH of a row of the last rowset.
    int (*refresh)(SCR_CursorRec* rec, const SCR_PosCursor& cur, uint32_t row);
    // Slot 42: the bookmark operations.
    int (*bulk)(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status, RowsetCache** cacheOut);
};

// Everything the library knows of one agent cursor.
struct SCR_CursorRec {
    uint32_t id = 0;
    uint32_t conn = 0;
    SCR_ConnRec* connRec = nullptr;              // the connection's record (holds this one in its list)
    uint16_t flags = 0;                          // kScr*
    const SCR_CursorMethods* methods = nullptr;  // the kind served (never null once made)
    uint32_t type = SQL_CURSOR_FORWARD_ONLY;     // in force after the analysis
    uint32_t concurrency = SQL_CONCUR_READ_ONLY;
    // What a catalog call's switch to static read-only replaced: put back at
    // the next prepare (the statement does not know of that switch).
    bool catalogSwitched = false;
    uint32_t askedType = SQL_CURSOR_FORWARD_ONLY;
    uint32_t askedConcurrency = SQL_CONCUR_READ_ONLY;
    int32_t kind = -1;      // analysis kind of the prepared statement; -1 none
    uint16_t shape = 0;     // clause flags of a query
    bool query = false;     // a result is expected (query, or described by the database)
    bool brace = false;     // the statement begins with "{"
    int32_t rowCount = -1;  // rows of the static result set
    SS_Rec* ss = nullptr;
    std::string fileError;  // why the static result set could not be stored, until the errors are read
    // Long values moved aside by the split fetch (slot 47) and the piece
    // being read of one of them (slot 48); offsets and lengths in bytes.
    Dataset* longData = nullptr;
    uint16_t pieceColumn = 0;
    uint16_t pieceRow = 0;
    uint64_t pieceOffset = 0;
    uint64_t pieceRemaining = 0;
    // What the analysis at prepare found for a keyset-driven or dynamic
    // request: the tables resolved against the catalog, the ORDER BY items
    // and the keyset record with the key columns.
    uint32_t work = 0;  // agent cursor of the library's catalog calls; 0 none
    // The database's messages of a catalog call that failed the analysis,
    // until the errors are read (SCR_GetErrors).
    std::vector<std::string> workMessages;
    uint32_t workNative = 0;
    std::vector<SCR_TableRef> tables;
    std::vector<ScOrderByItem> orderBy;
    std::vector<KeyColDesc> selectCols;  // keyset-driven or kScrKeysAdded: the result columns as table columns
    KS_Rec* ks = nullptr;
    // The keyset fetch of a keyset-driven cursor (over ks); none otherwise.
    // A dynamic cursor reads its rows by key through it as well.
    KS_Cursor* keyset = nullptr;
    DYN_Cursor* dyn = nullptr;  // the seek state of a dynamic or mixed cursor
    // A keyset-driven cursor whose statement seek queries can serve keeps a
    // mixed-cursor state; a keyset size above 0 at execute makes it mixed.
    MIX_Cursor* mix = nullptr;
    uint32_t mixedSize = 0;  // keyset size taken at execute; 0 not mixed
    // Row versions of a dynamic cursor of high sensitivity (its internal
    // connection and its rows of BDXRVC); wanted: the last prepare asked
    // for them.
    RVC_Ctx* rvc = nullptr;
    bool rvcWanted = false;
    uint32_t seqNext = 1;  // next keyset position of a row-by-row fetch (slot 19)
    // The agent cursor's maximum length for the open result, read at its
    // first rowset fetch (it cannot change while the result is open); -1
    // not read yet.
    int64_t maxLength = -1;
    // A keyset-driven query executed with parameter values supplied at
    // execution: the library never sees those values, so this execution is
    // served from a static copy of its result.
    bool fromCopy = false;
    // The rowset of the last scrollable fetch (slot 41): its first row
    // (1-based, -1 none) and size; positioned operations name its rows.
    int32_t rowsetStart = -1;
    uint32_t rowsetSize = 0;
    // Under lock and values concurrency: the rows of that rowset as the
    // keyset fetch read them (before any cut), which a change compares with
    // the row's current values.
    Dataset* fetchedRows = nullptr;
    // The positioned operation waiting for values supplied at execution.
    SCR_PendingSetPos pending;
    // A static cursor that changes rows (lock or values concurrency over one
    // table with a key): its copy is read by key in keyset order, so row n of
    // the copy is keyset position n. The rows it updated itself, read again
    // by key, by their row number: it shows them in place of the copy's.
    struct DatasetFree {
        void operator()(Dataset* d) const { DS_Delete(d); }
    };
    std::map<int32_t, std::unique_ptr<Dataset, DatasetFree>> changedRows;
    // Rows the last positioned or bulk change changed, which the row count
    // answers until the next fetch, execute or close; -1: the result's count.
    int32_t affected = -1;

    SCR_CursorRec() = default;
    SCR_CursorRec(const SCR_CursorRec&) = delete;
    SCR_CursorRec& operator=(const SCR_CursorRec&) = delete;
    ~SCR_CursorRec();
    // Drops what the analysis at prepare found (tables, ORDER BY items, key
    // columns, keyset, seek and block state).
    void ClearAnalysis();
    // Deletes the cursor's rows of the row-version table and closes its
    // row-version connection.
    void DropRowVersions();
};

// The key-column cache of a connection: key columns by table list
// (KS_CacheKey). Used only inside calls that hold the connection's locks.
struct SCR_KeyColCache {
    struct Hash {
        size_t operator()(const KS_Digest& d) const;
    };
    std::unordered_map<KS_Digest, std::vector<KeyColDesc>, Hash> entries;
};

// Everything the library knows of one agent connection.
struct SCR_ConnRec {
    uint32_t id = 0;
    uint32_t env = 0;  // agent environment
    // The library's cursors of the connection (SCR_AllocStmt to SCR_FreeStmt).
    std::vector<SCR_CursorRec*> cursors;
    SCR_KeyColCache keyCols;
    // What a row-version connection of this connection opens with (a
    // connection of high dynamic-cursor sensitivity); null otherwise.
    std::unique_ptr<RVC_ConnSettings> rowVersions;
};

// Everything the library knows of the agent environment: its connections,
// guarded by the connection-list lock.
struct SCR_EnvRec {
    std::mutex lock;
    std::vector<SCR_ConnRec*> conns;
};

// The record of an agent cursor (null: unknown handle, or none made).
SCR_CursorRec* SCR_CursorOf(uint32_t cursor);
// The record of an agent connection, made when `make` is set and there is
// none (null: unknown handle, or out of memory).
SCR_ConnRec* SCR_ConnOf(uint32_t conn, bool make);
// Makes the record of a new agent cursor and puts it into the agent cursor
// and its connection's list: 0 or ERR_S1001 (ERR_S1009 for an unknown
// handle).
int SCR_CursorRecMake(uint32_t conn, uint32_t cursor, SCR_CursorRec** out);
// Takes the record out of its agent cursor and its connection's list and
// frees it.
void SCR_CursorRecFree(SCR_CursorRec* rec);
// Frees the connection's record with the records of its cursors (each taken
// out of its agent cursor) and takes it out of its environment's list.
void SCR_ConnRecFree(uint32_t conn);
// Notes the connection in its environment's record (made when missing):
// 0 or ERR_S1001.
int SCR_EnvNoteConn(uint32_t env, SCR_ConnRec* rec);
// Chooses the cursor's methods from what its analysis and execute decided;
// the forward-only table (a new record's).
void SCR_ChooseMethods(SCR_CursorRec* rec);
const SCR_CursorMethods* SCR_ForwardMethods();
// Slot 41 with the request built: the kind's fetch and the shared tail.
int SCR_ServeRowset(uint32_t cursor, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut,
                    int32_t* rowCount);
// Slot 41 as the statement layer's scroll fetch asks it: the rowset size and
// retrieve-data are the statement's own (the agent cursor holds the same),
// the maximum length the one the result was opened with.
int SCR_ServeStatementRowset(uint32_t cursor, uint16_t orientation, int32_t start, uint32_t rowsetSize,
                             bool retrieveData, RowsetCache** cache, uint32_t* rowsOut, int32_t* rowCount);
// Whether calls through the binding reach the library's operations (the
// table SCR_Init put in force), so that the library may serve them directly.
bool SCR_ServedThrough(const OA_Agent* binding);
// The cursor type the library serves for a cursor it prepared or executed
// (a dynamic query executed with values supplied at execution is served
// static): 0, or ERR_S1009 when the library has no record of it or the
// cursor's result did not go through it (the agent answers then).
int SCR_ServedCursorType(uint32_t cursor, uint32_t* type);
// The hooks SCR_Init registers with the agent.
OA_LibraryHooks SCR_AgentHooks();
