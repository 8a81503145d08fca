// driver/conn.h: connection set-up, inside the driver core (the other
// subsystems see driver/driver.h, which holds the connection record).
//
// The connect-string keyword table and its completion from the data-source
// settings, the driver connect and SQLConnect, opening the agent connection,
// transactions, the connection options and attributes, driver information,
// the supported functions, and the per-column option value records.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

struct DbcRecord;
struct EnvRecord;
struct StmtRecord;

// Connection flags beyond those of driver.h.
constexpr uint16_t kDbcFlag10 = 0x10;
constexpr uint16_t kDbcDriverOpt20 = 0x20;
constexpr uint16_t kDbcConnectOpt40 = 0x40;
constexpr uint16_t kDbcDriverOpt80 = 0x80;

// Connection setting texts beyond the first four (DbcRecord::settings).
enum ConnSettingMore {
    CS_DBOPTS = 4,     // "-H host -S port" (cn_dbopts)
    CS_HOST = 5,       // host text of the server name (cn_dbhost)
    CS_PORT = 6,       // port text of the server name
    CS_SVTYPE = 7,     // server type (cn_svtype)
    CS_AGENTOPTS = 8,  // agent option text
};

// Empties the info caches (freeing the texts).
void CN_ResetInfoCache(DbcRecord* dbc);

// ---------------------------------------------------------------------------
// Connect keywords (process-wide; used under ConnectLock only).
// ---------------------------------------------------------------------------
enum ConnKey {
    CK_DSN,
    CK_UID,
    CK_READONLY,
    CK_PWD,
    CK_FBS,
    CK_NLB,
    CK_MAXROWS,
    CK_NOAC,
    CK_JET,
    CK_NRSSL,
    CK_DRIVER,
    CK_FDSN,
    CK_INITSQL,
    CK_DYNCURS,
    CK_DATABASENAME,
    CK_HOSTNAME,
    CK_PORT,
    CK_SHOWREMARKS,
    CK_FILEDSN,
    CK_SQLDBMSNAME,
    CK_DEFTXNISO,
    CK_IV,
    CK_IA,
    CK_COUNT
};

struct ConnKeyRow {
    const char* key;     // as written in a connect string
    const char* iniKey;  // key in odbc.ini; null: never read from the settings
    uint32_t traced;     // written into the trace at connect
    uint32_t maxLength;  // size limit (terminator included) of a value read from the settings
    uint32_t supplied;   // stood in the connect string
    char* value;         // owned, or null
};
extern ConnKeyRow ConnKeyTable[CK_COUNT];

// Frees every value and clears the table; then, with a text, splits it and
// completes the keywords it does not give from odbc.ini, the file DSN or the
// section "Default".
void ParseConnStr(const char* text, int width);
// Splitting alone (no completion), by the ODBC grammar: a value in braces may
// hold ';' and '=', "}}" in it stands for '}'; a keyword given twice keeps
// its first value; keywords are matched in any letter case.
void SplitConnStr(const char* text);
// A value as it is written into a connect string: in braces (with '}'
// doubled) when it holds ';', '{' or '}' or begins or ends with a blank, or
// when `braced` asks for them.
std::string ConnStrValue(const std::string& value, bool braced = false);
// Completes every row that is not supplied.
void CompleteConnKeys();
// Stores a copy of value as a supplied row (SQLConnect's three arguments);
// false when memory runs out.
bool SetConnKey(ConnKey key, const char* value);
// The row's value, or "" when it has none.
const char* ConnKeyValue(ConnKey key);
// True when the value is "TRUE" or "YES" in any letter case.
bool ConnKeyBool(ConnKey key);
bool ConnBoolText(const char* value);
// The driver description of the DSN keyword's data source (from the
// "ODBC Data Sources" section of odbc.ini), "" when none; caller frees.
char* GetDsnDriverName();
// Fills the process-wide ConnOptions from the table.
void FillConnOptions();

// Reversible text form of a stored password: "1" and two hexadecimal digits
// per byte. Caller frees; null when the text is not a scrambled form.
char* ScramblePassword(const char* password);
char* UnscramblePassword(const char* text);

// ODBC installer wrappers: never called with an empty section; 0 when the
// installer or the function is missing.
int Inst_ReadFileDSN(const char* file, const char* app, const char* key, char* buffer, int size);
// The file a FILEDSN value names, as the installer resolves it, and whether
// it exists and holds anything. The installer's read creates a missing file,
// so a connect checks first; an empty file is what unixODBC's narrow
// SQLDriverConnect leaves behind for a missing one before the driver sees it.
std::string Inst_FileDSNPath(const char* file);
bool Inst_FileDSNHasContent(const char* file);

// Login dialog seam: none exists on this platform (null). A test may set it:
// returns 1 and a completed connect string (freed with g_bdxLoginFree) when
// the user accepted, anything else when cancelled.
using BdxLoginFn = int (*)(void* window, const char* driverDesc, const char* connStr, char** result, int width);
extern BdxLoginFn g_bdxLogin;
extern void (*g_bdxLoginFree)(char* result);

// ---------------------------------------------------------------------------
// Opening, closing, transactions.
// ---------------------------------------------------------------------------
// Opens the agent connection: the result is the connection's state (2 when
// connected), failures in its error slot and message list.
uint32_t ConnOpen(DbcRecord* dbc, int width);
// Fetches the auxiliary table of the type into the connection (type 0 on
// failure).
void CN_LoadOpTable(DbcRecord* dbc, uint16_t type);
// 0 commit, 1 rollback: 0 or -1 with the connection's error set.
int CN_Transact(DbcRecord* dbc, unsigned type);
// Appends the agent's messages of the connection's agent environment (or
// agent connection) to the connection's list, or to the statement's when
// one is given. Returns the count.
unsigned CN_GetAgentErrors(DbcRecord* dbc);
unsigned CN_GetAgentErrorsTo(DbcRecord* dbc, StmtRecord* stmt);

// ---------------------------------------------------------------------------
// Call implementations.
// ---------------------------------------------------------------------------
SQLRETURN DoDriverConnect(DbcRecord* dbc, SQLHWND window, SQLCHAR* in, int inLen, SQLPOINTER out, int outMax,
                          SQLSMALLINT* outLen, unsigned completion, int width);
SQLRETURN DoConnect(DbcRecord* dbc, SQLCHAR* dsn, int dsnLen, SQLCHAR* uid, int uidLen, SQLCHAR* pwd, int pwdLen,
                    int width);
SQLRETURN DoDisconnect(DbcRecord* dbc);
SQLRETURN DoTransactEnv(EnvRecord* env, unsigned type);
SQLRETURN DoTransactDbc(DbcRecord* dbc, unsigned type);
SQLRETURN DoSetConnectOption(DbcRecord* dbc, unsigned option, unsigned long value, int width);
SQLRETURN DoGetConnectOption(DbcRecord* dbc, unsigned option, SQLPOINTER value, int width);
SQLRETURN DoSetConnectAttr(DbcRecord* dbc, int attr, SQLPOINTER value, int length, int width);
SQLRETURN DoGetConnectAttr(DbcRecord* dbc, int attr, SQLPOINTER value, int bufLen, SQLINTEGER* outLen, int width);
SQLRETURN DoGetInfo(DbcRecord* dbc, unsigned type, SQLPOINTER value, int bufLen, SQLSMALLINT* outLen, int width);
SQLRETURN DoGetFunctions(DbcRecord* dbc, unsigned function, SQLUSMALLINT* supported);

// Stores a statement option as the connection's default and applies it to
// every statement of the connection (through the statement layer's option
// hook, g_stmtHooks.setOption, when it is linked in).
SQLRETURN SetConnStmtOptionDefault(DbcRecord* dbc, unsigned option, unsigned long value);

#include "driver/optvalue.h"  // option value records

struct TextPair {
    char* first;
    char* second;
};
void FreePair(TextPair* pair);
struct OA_ErrorSet;
void FreeMsgArray(OA_ErrorSet* array);
