// scrs/cursors/sc_rec.h: the cursor library's records, one per environment,
// per connection and per cursor, and the method table of a cursor kind.
//
// The agent's records hold them (OA_Env::scr, OA_Conn::scr, OA_Cursor::scr)
// without looking inside: a library operation finds the record of a handle
// through the agent's handle tables (SCR_CursorOf, SCR_ConnOf), so no table
// of the library maps ids to state. A record is made by the library's
// operation that sees its handle first (SCR_Connect, SCR_AllocStmt) and
// freed by its counterpart (SCR_Disconnect, SCR_FreeStmt); a record the
// agent frees some other way goes through the release hooks SCR_Init
// registers with the agent.
//
// A cursor record holds what every kind of cursor shares: what the analysis
// at prepare found, the key machinery it built, what is served (type and
// concurrency), and the kind's method table with the kind's own state, which
// the chooser (sc_choose.cc) sets when prepare, execute or a catalog call
// ends. Nothing else decides the kind: the operations call its methods.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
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
struct SCR_CursorRec;

// Flags of a cursor record.
constexpr uint16_t kScrKeysAdded = 0x1000;  // a forward-only query carries its key columns (attribute 1054)
// The type and concurrency served answer the read-back (slot 0) until the
// application asks for another type or concurrency.
constexpr uint16_t kScrGranted = 0x4000;
constexpr uint16_t kScrThrough = 0x8000;  // prepared or executed through the library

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

// The state a kind keeps of its result, behind the record (each kind's file
// defines its own; SCR_CursorRec::state). Made by the chooser when the kind
// changes, dropped with the record or the next kind.
struct SCR_KindState {
    SCR_KindState() = default;
    SCR_KindState(const SCR_KindState&) = delete;
    SCR_KindState& operator=(const SCR_KindState&) = delete;
    virtual ~SCR_KindState() = default;
};

// The methods of one kind of cursor: a static table per kind, in the kind's
// file (cursors/sc_forward.cc, sc_static.cc, sc_static_keyset.cc,
// sc_keyset_driven.cc, sc_dynamic.cc, sc_mixed.cc). Every kind fills every
// slot; a kind that cannot do something answers the refusal.
struct SCR_CursorMethods {
    const char* name;  // for the trace
    // Traits.
    bool rowsNumbered;  // its rows have lasting numbers: bookmarks, SQL_ROW_NUMBER, a known row count
    bool bulkAllowed;   // SQLBulkOperations is served
    bool rowsBelow;     // the lower cursor holds the rows (a positioned statement may name it)
    // Its fetch takes the rowset's options in the request, and the shared tail
    // (the cut, retrieve-data) runs after it; a forward-only cursor reads its own.
    bool takesRequest;
    // A new state of the kind (null: the kind keeps none); false when memory
    // runs out.
    bool (*makeState)(std::unique_ptr<SCR_KindState>* out);
    // The cursor type the result is served as: what the read-back answers.
    uint32_t (*servedType)(const SCR_CursorRec* rec);
    // At execute, once the lower execute ran: what the kind reads now (a
    // static copy, the keyset) and the lower result it no longer needs.
    int (*open)(SCR_CursorRec* rec);
    // The statement layer's scroll fetch: where the rowset lands and which
    // rowset fetch reads it (sc_scroll.h).
    int (*scroll)(SCR_CursorState* state, unsigned orientation, int64_t offset, uint32_t* rowsOut);
    // Slots 41 and 36: the rowset of the request into *cache; *rowCount the
    // result's rows where the kind knows them.
    int (*fetch)(SCR_CursorRec* rec, const SCR_FetchRequest& req, RowsetCache** cache, uint32_t* rowsOut,
                 int32_t* rowCount);
    // Slot 19: the next rows, row by row.
    int (*rows)(SCR_CursorRec* rec, uint16_t rows, Dataset* out);
    // Slot 0's row count: 0 and *out, a code, or kScrAgentAnswers.
    int (*rowCount)(SCR_CursorRec* rec, uint32_t* out);
    // Slot 24 before it goes below: 0 when the lower cursor may have more
    // results, else the answer (ERR_IM901: no more).
    int (*moreResults)(SCR_CursorRec* rec);
    // Slot 20 and what execute and a catalog call forget first: the result's
    // state dropped, the analysis kept.
    void (*close)(SCR_CursorRec* rec);
    // What the positioned and bookmark operations see of the cursor (a
    // static cursor fills its copy first): 0 or a code.
    int (*view)(SCR_CursorRec* rec, SCR_PosCursor* out);
    // The row of keyset position `position` as the cursor shows it, which a
    // change compares with (a new one-row Dataset): 0 or a code.
    int (*shown)(SCR_CursorRec* rec, int32_t position, Dataset** out);
    // Slot 37's UPDATE, DELETE and ADD, and the setPosExec hook's run of a
    // change that waited for its values (changes/sc_posop.h).
    int (*setPos)(SCR_CursorRec* rec, const SCR_PosCursor& cur, const SCR_SetPosRequest& req, uint16_t** statusOut,
                  uint32_t* statusCount);
    // Slot 37's POSITION and REFRESH of a row of the last rowset.
    int (*refresh)(SCR_CursorRec* rec, const SCR_PosCursor& cur, uint32_t row);
    // Slot 42: the bookmark operations.
    int (*bulk)(const SCR_PosCursor& cur, const SCR_BulkRequest& req, uint16_t* status, RowsetCache** cacheOut);
    // After a positioned or bulk update: the rows of keyset positions
    // positions[i] whose status[i] is SQL_ROW_UPDATED as the cursor shows and
    // compares them from now on. 0 or a code.
    int (*rowsUpdated)(SCR_CursorRec* rec, const std::vector<int32_t>& positions, uint16_t* status);
};

// Everything the library knows of one agent cursor.
struct SCR_CursorRec {
    uint32_t id = 0;
    uint32_t conn = 0;
    SCR_ConnRec* connRec = nullptr;              // the connection's record (holds this one in its list)
    uint16_t flags = 0;                          // kScr*
    const SCR_CursorMethods* methods = nullptr;  // the kind served (never null once made)
    std::unique_ptr<SCR_KindState> state;        // the kind's own state (null: none)
    // What is served for the statement prepared, or the catalog result: the
    // application's request (slot 1, held by the agent cursor) as the
    // analysis could serve it. Read back through slot 0 (kScrGranted).
    uint32_t type = SQL_CURSOR_FORWARD_ONLY;
    uint32_t concurrency = SQL_CONCUR_READ_ONLY;
    uint16_t shape = 0;  // clause flags of a query
    bool query = false;  // a result is expected (query, or described by the database)
    bool brace = false;  // the statement begins with "{"
    // The execute ran with values supplied at execution, which go to the
    // agent alone: the key query could not be sent them (the chooser's input).
    bool valuesAtExecution = false;
    std::string fileError;  // why the static result set could not be stored, until the errors are read
    // Long values moved aside by the split fetch (slot 47) and the piece
    // being read of one of them (slot 48); offsets and lengths in bytes.
    Dataset* longData = nullptr;
    uint16_t pieceColumn = 0;
    uint16_t pieceRow = 0;
    uint64_t pieceOffset = 0;
    uint64_t pieceRemaining = 0;
    // What the analysis at prepare found for a keyset-driven or dynamic
    // request, or a static one of lock or values concurrency: the tables
    // resolved against the catalog, the ORDER BY items and the keyset record
    // with the key columns.
    uint32_t work = 0;  // agent cursor of the library's catalog calls; 0 none
    // The database's messages of a catalog call that failed the analysis,
    // until the errors are read (SCR_GetErrors).
    std::vector<std::string> workMessages;
    uint32_t workNative = 0;
    std::vector<SCR_TableRef> tables;
    std::vector<ScOrderByItem> orderBy;
    std::vector<KeyColDesc> selectCols;  // keyed cursors or kScrKeysAdded: the result columns as table columns
    KS_Rec* ks = nullptr;
    // The key machinery the analysis built for the statement: the keyset
    // fetch (rows read by key; the key query of a keyset), the seek state of
    // dynamic and mixed cursors, the block state a keyset-driven cursor
    // serves mixed with (a keyset size above 0 at execute), and the row
    // versions of a dynamic cursor of high sensitivity (wanted: the last
    // prepare asked for them).
    KS_Cursor* keyset = nullptr;
    DYN_Cursor* dyn = nullptr;
    MIX_Cursor* mix = nullptr;
    RVC_Ctx* rvc = nullptr;
    bool rvcWanted = false;
    // The agent cursor's maximum length for the open result, read at its
    // first rowset fetch (it cannot change while the result is open); -1
    // not read yet.
    int64_t maxLength = -1;
    // The rowset of the last scrollable fetch (slot 41): its first row
    // (1-based, -1 none) and size; positioned operations name its rows.
    int32_t rowsetStart = -1;
    uint32_t rowsetSize = 0;
    // The positioned operation waiting for values supplied at execution.
    SCR_PendingSetPos pending;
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
// (KS_CacheKey), and the catalog calls the library made on the connection.
// Used only inside calls that hold the connection's locks.
struct SCR_KeyColCache {
    struct Hash {
        size_t operator()(const KS_Digest& d) const;
    };
    std::unordered_map<KS_Digest, std::vector<KeyColDesc>, Hash> entries;
    uint64_t catalogCalls = 0;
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
// Whether calls through the binding reach the library's operations (the
// table SCR_Init put in force), so that the library may serve them directly.
bool SCR_ServedThrough(const OA_Agent* binding);
// The hooks SCR_Init registers with the agent.
OA_LibraryHooks SCR_AgentHooks();
