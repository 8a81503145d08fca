// scrs/keys/sc_keyset.h: keyset-driven cursors of the cursor library.
//
// At execute the key query (ks_query.h) runs on an internal agent cursor and
// every key of the result goes into the keyset (KS_Rec): in memory while the
// keys take up to 8 MB, beyond that in the dataset cache's files with a
// window of 5,000 keys in memory. A rowset fetch re-reads the rows of its keys by the
// row query, page by page, on a second internal cursor, and places each row
// at the keyset position whose key equals the hidden key columns the row
// carries. A key whose row did not come back is a deleted row: an all-NULL
// row with SQL_ROW_DELETED, and the key keeps that status.
//
// The statement's parameters are kept at SetParams and sent again, after the
// key parameters, with every generated statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/dataset.h"
#include "driver/optable.h"
#include "drv_pro9/drv_pro9.h"
#include "scrs/keys/ks.h"

struct RowsetCache;

// What the row cursor holds prepared: one value, never a set of bits that
// could contradict each other.
enum class KS_Prepared : uint8_t {
    kNothing,   // nothing prepared
    kRowQuery,  // the row query for `rowGroups` keys
    kOther,     // a statement of another user of the cursor (positioned operations)
};

// The keyset-fetch state of one cursor, owned by the library's cursor record.
struct KS_Cursor {
    const OA_Agent* lower = nullptr;
    uint32_t conn = 0;
    uint32_t app = 0;           // the application's agent cursor
    uint32_t keyCur = 0;        // internal cursor of the key query; 0 not yet allocated
    uint32_t rowCur = 0;        // internal cursor of the row queries
    uint32_t rangeCur = 0;      // internal cursor of the range query (one integer key column)
    uint32_t lockCur = 0;       // internal cursor of the row locks of lock concurrency (sc_lock.h)
    KS_Rec* ks = nullptr;       // borrowed: the cursor record's keyset (key columns, keys, statuses)
    std::string text;           // the statement as prepared
    uint32_t orderByItems = 0;  // items of the statement's ORDER BY
    uint32_t maxParams = 30;    // parameter markers a statement may carry (agent property)
    KS_Prepared rowCurHolds = KS_Prepared::kNothing;
    uint32_t rowGroups = 0;      // key groups of the prepared row query
    ColDesc* rowCols = nullptr;  // result columns of the prepared row query
    uint16_t rowColCount = 0;
    bool rangePrepared = false;    // the range query is prepared on rangeCur
    ColDesc* rangeCols = nullptr;  // its result columns
    uint16_t rangeColCount = 0;
    uint16_t appCols = 0;              // columns the application sees (the rest are hidden keys)
    Dataset* params = nullptr;         // the application's parameters as last set (deep copy)
    std::vector<SCR_ParamDesc> descs;  // their descriptions as last set
    int32_t keyCount = -1;             // keys of the executed keyset; -1 not executed
    // Messages of the internal cursors after a failure, for the application's
    // cursor (KS_TakeMessages).
    std::vector<std::string> messages;
    uint32_t messagesNative = 0;
    bool spilled = false;  // the keys live in the cache's files
};

// Creates the state of a cursor whose keyset record holds its key columns:
// reads the connection's marker limit. 0 or ERR_S1001.
int KS_CursorOpen(KS_Cursor** out, const OA_Agent* lower, uint32_t conn, uint32_t app, KS_Rec* ks, const char* text,
                  uint32_t orderByItems);
// Frees the internal cursors, the kept parameters and the state.
void KS_CursorClose(KS_Cursor** kc);
// Forgets the executed keyset (keys, statuses); the prepared row query stays.
void KS_CursorReset(KS_Cursor* kc);

// Keeps a deep copy of the parameters the application set (null: none).
int KS_KeepParams(KS_Cursor* kc, const Dataset* params);
int KS_KeepParamDescs(KS_Cursor* kc, uint16_t count, const SCR_ParamDesc* descs);

// Runs the key query with the kept parameters and keeps every key. The key
// count is kc->keyCount. 0 or the agent's code (its messages are moved to the
// application's cursor).
int KS_ExecuteKeyset(KS_Cursor* kc);

// The rowset that begins at keyset position `start` (1-based) with up to n
// rows into *cache (a new rowset cache of n rows): rows by key, deleted rows
// NULL with SQL_ROW_DELETED, SQL_ROW_NOROW after the last key. The rows are
// read by the row query, a page of keys at a time within the connection's
// marker limit; a rowset of one integer key column whose keys lie close
// together (their span at most twice the rowset) is read by one range query
// instead. *rowsOut
// receives the rows of the rowset. ERR_IM910 / ERR_IM911 for a start before
// the first or after the last key.
int KS_FetchRowset(KS_Cursor* kc, int32_t start, uint32_t n, RowsetCache** cache, uint32_t* rowsOut);

// Makes the keys of keyset positions [row, row + n) (1-based, n >= 1) present
// in kc->ks->keys, loading the window of the cache's files that holds them.
// *keyRow receives the row of position `row` in kc->ks->keys. 0; ERR_S1107
// for a position outside the keyset; ERR_S1000 when the window cannot be read.
int KS_LoadKeyWindow(KS_Cursor* kc, int32_t row, uint32_t n, uint32_t* keyRow);

// Appends the messages left by the failure of a keyset operation to *out
// (the application's cursor's own set, as slot 2 gives it) and forgets them.
// 0 or ERR_S1001 (the set is then as it was).
int KS_TakeMessages(KS_Cursor* kc, OA_ErrorSet* out);

// The two halves of keeping an internal failure's messages for the
// application's cursor, for every user of internal cursors in the library.
// KS_KeepErrors appends the messages `handle` (an agent cursor or connection
// of `lower`; 0: none) holds to *messages, *native taking the native code of
// the first one kept. KS_GiveMessages appends *messages behind those of *out
// and clears them, out->native taking `native` when *out held none; 0 or
// ERR_S1001 (*out and *messages then as they were).
void KS_KeepErrors(const OA_Agent* lower, uint32_t handle, std::vector<std::string>* messages, uint32_t* native);
int KS_GiveMessages(std::vector<std::string>* messages, uint32_t native, OA_ErrorSet* out);

// The description of a parameter that carries a value of key column k.
SCR_ParamDesc KS_KeyParamDesc(const KeyColDesc& k);

// Hands params (taken over) and, when there are any, their descriptions to
// the internal cursor `cursor`, runs the statement prepared there and reads
// its row count into *rows (0 on failure). 0 or the agent's code.
int KS_RunPrepared(const KS_Cursor* kc, uint32_t cursor, Dataset* params, const std::vector<SCR_ParamDesc>& descs,
                   uint32_t* rows);

// Makes the keys of `rows` (their leading columns, one a key column) the
// whole keyset, in memory, each with a fresh status: the keyset of a block or
// rowset that was sought rather than read by the key query. 0, or the
// failure with the keyset as it was.
int KS_SetKeysFromRows(KS_Cursor* kc, const Dataset* rows);

// Status of keyset position `row` (1-based) and its change (positioned
// operations); SQL_ROW_ERROR / nothing outside the keyset.
uint16_t KS_KeyStatus(const KS_Cursor* kc, int32_t row);
void KS_SetKeyStatus(KS_Cursor* kc, int32_t row, uint16_t status);
