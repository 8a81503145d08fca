// scrs/keys/ks.h: key columns and the keyset record of the cursor library.
//
// A keyset-driven or dynamic cursor identifies each row of its result by the
// values of key columns: columns unique for a row of each table the statement
// reads. KS_GetKeyColDescs finds them once per table set through the agent's
// catalog operations (best row identifier, then the first unique index whose
// columns are all NOT NULL, then the primary key) and caches them per agent
// connection. The keyset record (KS_Rec) holds a cursor's key columns, the
// keys of its result and their row statuses.
//
// Names are held whole (std::string): nothing here cuts an identifier.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/dsc.h"
#include "driver/dataset.h"
#include "driver/optable.h"

struct SCR_TableRef;

// One column of a table as generated SQL names it: a key column, a table
// column (values concurrency, select-list expansion) or a completed select
// column.
struct KeyColDesc {
    std::string column;       // ready for generated SQL: wrapped in the identifier quote when the source has one
                              // (pseudo-columns stay bare); the item text for an expression
    std::string table;        // table name, quoted form as the table list holds it
    std::string correlation;  // the table's correlation name in the statement, empty when none
    std::string schema;
    std::string catalog;
    int16_t sqlType = 0;  // ODBC SQL type; 0 until known
    uint32_t columnSize = 0;
    int16_t decimalDigits = 0;  // kept for NUMERIC and DECIMAL only
    uint8_t orderByPos = 0;     // 1-based ORDER BY item naming this key column; 0 none
    uint32_t kind = 4;          // select-item kind: 1 "*", 2 "table.*", 3 expression, 4 column
    bool nullable = true;       // as the catalog describes the column (unknown: true)
    uint32_t tableIndex = 0;    // key columns: position of the table in the statement's table list
};

// Row statuses of keys (the ODBC row-status values).
inline constexpr uint16_t KS_ROW_PRESENT = 0;
inline constexpr uint16_t KS_ROW_DELETED = 1;
inline constexpr uint16_t KS_ROW_UPDATED = 2;
inline constexpr uint16_t KS_ROW_NOROW = 3;
inline constexpr uint16_t KS_ROW_ERROR = 5;

// A cursor's keyset.
struct KS_Rec {
    uint16_t* status = nullptr;  // one per key of the current block (malloc'ed by the keyset queries)
    uint32_t statusCount = 0;
    Dataset* keys = nullptr;          // key values of the current block, one column per key column
    int32_t windowFirst = 0;          // first key row held in `keys`; -1 when the keys live in the cache's files
    uint8_t tableCount = 0;           // tables of the statement: more than 1 qualifies key names
    std::vector<KeyColDesc> keyCols;  // key columns of all tables, in discovery order
    DSC cache{};                      // spills the keys of a large keyset to temporary files
};

// What discovery needs of the cursor that asks: the agent's own table, the
// agent connection (owner of the cache), an agent cursor of that connection
// for the catalog calls (never the application's), and the data source's
// identifier rules.
struct KS_Context {
    const OA_Agent* lower = nullptr;
    uint32_t conn = 0;
    uint32_t cursor = 0;
    char quote = 0;           // identifier quote character (SQL_IDENTIFIER_QUOTE_CHAR); 0 none
    char escape = 0;          // search-pattern escape of the catalog operations; 0 none
    uint32_t identCase = 1;   // SQL_IDENTIFIER_CASE: 1 upper, 2 lower, 3 sensitive, 4 mixed
    uint32_t quotedCase = 4;  // SQL_QUOTED_IDENTIFIER_CASE
    std::string user;         // SQL_USER_NAME: the owner tried when a bare table name is ambiguous
    // The code of the first catalog call the agent failed (0 none): the
    // catalog could not be asked, which tells nothing about the tables.
    // Written by scs_p_CatalogRows; a source the agent does not serve is no
    // failure.
    mutable int catalogFailure = 0;
};

// Reads the identifier rules and the search escape of an agent connection
// through the lower table (defaults where the agent gives no answer).
void KS_ContextInit(KS_Context* ctx, const OA_Agent* lower, uint32_t conn, uint32_t cursor);

// Allocates an empty record (an empty keys Dataset, cache initialised): 0,
// ERR_S1000 for a null address, ERR_S1001 (pointer left null).
int KS_Open(KS_Rec** rec);
// Frees the keys' values and the status array and closes the cache's files;
// the record stays usable.
void KS_ClearKeys(KS_Rec* rec);
// KS_ClearKeys, then forgets the key columns.
void KS_Reset(KS_Rec* rec);
// KS_Reset, frees the record and clears the pointer; nothing for null.
void KS_Close(KS_Rec** rec);

// Finds the key columns of every table of the list into rec->keyCols (first
// from the connection's cache). 0; ERR_IM909 when some table has no usable
// key; ERR_S1000 for a missing argument or an inconsistent catalog answer;
// or the code of a failed catalog call.
int KS_GetKeyColDescs(const KS_Context* ctx, KS_Rec* rec, const SCR_TableRef* tables, uint32_t count);
// The primary-key source alone (no cache, no type lookup): appends the
// primary-key columns of every table to `out`. 0, ERR_IM909 or a code.
int KS_GetKeyColDescs_PKeys(const KS_Context* ctx, const SCR_TableRef* tables, uint32_t count,
                            std::vector<KeyColDesc>* out);
// The cache key of a table list: MD5 over each table's catalog, schema and
// table texts, each preceded by its length (8 bytes), so that different
// lists never give the same input.
using KS_Digest = std::array<uint8_t, 16>;
KS_Digest KS_CacheKey(const SCR_TableRef* tables, uint32_t count);
// The key-column cache of an agent connection, kept in the connection's
// library record (made when missing; null for an unknown connection or
// without memory), and the emptying of it.
struct SCR_KeyColCache;
SCR_KeyColCache* KS_ConnCache(uint32_t conn);
void KS_DropConnCache(uint32_t conn);
// Catalog calls the library made on an agent connection (cache hits make
// none); for tests and traces.
uint64_t KS_CatalogCalls(uint32_t conn);
