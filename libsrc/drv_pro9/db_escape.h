// drv_pro9/db_escape.h: the ODBC escape-sequence translator of the agent.
//
// Before a statement is prepared the agent copies its text through
// db_TranslateSql, which rewrites the ODBC escape clauses into the database's
// own SQL and, while copying, counts the parameter markers and notes whether
// the statement is a procedure call.
//
//   {fn name(args)}          scalar function (table below); CONVERT(v, SQL_x)
//   {d '...'} {t '...'}      date, time and timestamp constants in the
//   {ts '...'}               connection's constant formats
//   {call p(...)}            "CALL p(...)"; request flag DB_REQ_CALL
//   {?=call p(...)}          the same plus DB_REQ_RETVAL; the leading ? is
//                            counted as a marker (it is parameter 1)
//   {escape 'c'}             " ESCAPE 'c'"
//   {oj ...}                 outer joins (RIGHT OUTER JOIN -> (+) predicate)
//   --*( ... --*)            the same escapes in comment form
//
// Outside escapes: "?" counts a marker, "@n" becomes "[n]", control
// characters become blanks, line ends become "\n"; strings, "--" and "/* */"
// comments are copied untouched; from a line that begins with BEGIN to a line
// that begins with END, braces and "?" are plain text (procedure bodies).
// A function escape is written with a leading blank ("SELECT  ucase(a)").
//
// Use from the agent (prepare, native SQL, initial SQL file):
//
//   DB_EscapeConn ec = {};
//   ec.conn = dbConn;                       // handed back to the callbacks
//   ec.getOption = [](void* c, uint32_t cls, uint32_t opt, void* out) {
//       return DB_GetOption(static_cast<DB_Conn*>(c), cls, opt, out); };
//   ec.errorTarget = &cursor->errors;       // optional
//   ec.postError = ...;                     // posts (row, message)
//   cursor->request.text = <copy of the text, leading white space removed>;
//   int rc = db_TranslateSql(&ec, &cursor->request);   // 0, 15 or 68
//
// A text that cannot be translated (an unknown or unterminated escape, a
// malformed date/time constant) gives 68 (SQLSTATE 37000): postError receives
// the row and a message naming the escape, and a WARNING line is logged. The
// translated text is owned by the request and released with free()
// (db_FreeRequest frees both texts).
#pragma once

#include <cstdint>

#include "util/util.h"

// Request flags (DB_Request::flags).
constexpr uint16_t DB_REQ_MARKERS = 0x2;  // the text has parameter markers
constexpr uint16_t DB_REQ_CALL = 0x4;     // the text is a procedure call
constexpr uint16_t DB_REQ_RETVAL = 0x8;   // the call has a return-value marker

// Statement kinds (DB_Request::kind, and the agent cursor's and database
// statement's copies).
enum class DB_Kind : uint16_t {
    None = 0,  // no statement classified yet
    Select = 1,
    Dml = 2,  // INSERT, DELETE or UPDATE
    Other = 3,
};

// The request of an agent cursor; the agent may embed it in its cursor
// record as it stands.
struct DB_Request {
    char* text;          // the SQL text as given (owned, free())
    char* translated;    // the text that goes to the database (owned, free())
    uint16_t outParams;  // output parameters of a procedure call (agent)
    uint16_t markers;    // parameter markers (translator)
    uint16_t ioParams;   // input/output parameters of a procedure call (agent)
    DB_Kind kind;        // db_ClassifyRequest
    uint16_t flags;      // DB_REQ_* (translator)
};

// The connection layer's option reader, DB_GetOption(conn, class, option,
// out). Class 2, options 2, 3 and 4 store a const char* format for time, date
// and timestamp constants in *(const char**)out and answer 0.
using DB_GetOptionFn = int (*)(void* conn, uint32_t cls, uint32_t option, void* out);
// Receives a translation error: a SqlStateTable row (68) and its message.
using DB_PostErrorFn = void (*)(void* target, uint32_t row, const char* message);

// What the translator needs of the connection. Every member may be null: the
// formats then default to those of the connection layer ("'%02u:%02u:%02u'",
// "'%04u/%02u/%02u'", "'%04u/%02u/%02u %02u:%02u:%02u:%03u'") and errors are
// only returned and logged. A format must hold exactly its number of %u
// conversions (with an optional 0 flag and width) and otherwise only %%;
// another format is replaced by the default.
struct DB_EscapeConn {
    void* conn;
    DB_GetOptionFn getOption;
    void* errorTarget;
    DB_PostErrorFn postError;
};

// Join state bits of one translation.
constexpr uint32_t DB_JOIN_REWRITTEN = 0x1;  // a RIGHT OUTER join was rewritten
constexpr uint32_t DB_JOIN_GROUP = 0x2;      // " AND (" is open and must be closed
constexpr uint32_t DB_JOIN_FOLLOWS = 0x8;    // the escape just written was a rewrite

// {name, template} rows sorted by name (ASCII case ignored), ended by a row
// whose name is null. "%" in a template stands for the argument list (scalar
// functions) or the value (CONVERT); a null template keeps the value as is.
struct DB_Template {
    const char* name;
    const char* templ;
};
extern const DB_Template db_ScalarFunctions[];
extern const DB_Template db_ConvertTypes[];

// Translates request->text into request->translated (replacing an earlier
// one) and sets markers, flags and kind. 0; 15 without a text; 68 for a text
// that cannot be translated (request->translated is then null).
int db_TranslateSql(const DB_EscapeConn* conn, DB_Request* request);

// Sets request->kind from request->translated: 1 when it begins, after
// opening parentheses, with SELECT; 2 when it begins with INSERT, DELETE or
// UPDATE; else 3. 15 without a translated text. (Prepare with SQL_NOSCAN
// copies the text into translated and calls this alone.)
int db_ClassifyRequest(DB_Request* request);

// Frees both texts of the request and clears them.
void db_FreeRequest(DB_Request* request);

// The copying scan: appends the translation of text to out (no terminator),
// counting markers into request. 0 or 68.
int db_TranslateText(const DB_EscapeConn* conn, MemPool* out, const char* text, DB_Request* request,
                     uint32_t* joinState);

// Translates one collected escape (the text between its opener and closer,
// NUL-terminated) onto out. 0 or 68.
int db_TranslateEscape(const DB_EscapeConn* conn, MemPool* out, const char* escape, bool commentForm,
                       uint32_t* joinState, DB_Request* request);

// Binary search of a sorted table; the row's template, or null when the name
// is not in the table. found (when given) tells a row without template from
// a missing row.
const char* db_FindTemplate(const DB_Template* table, const char* name, bool* found = nullptr);

// Writes CONVERT's translation of value to type name (both trimmed).
void db_ConvertEscape(MemPool* out, const char* value, const char* typeName);

// Constants: argument is the text after d, t or ts ("'2024-01-31'"). 0, or
// 68 for a malformed constant (nothing written).
int db_DateEscape(const DB_EscapeConn* conn, MemPool* out, const char* argument);
int db_TimeEscape(const DB_EscapeConn* conn, MemPool* out, const char* argument);
int db_TimestampEscape(const DB_EscapeConn* conn, MemPool* out, const char* argument);

// After a rewritten outer join: skips the blanks of text; a following WHERE
// is replaced by " AND (" and opens a group. Returns where the scan resumes.
const char* db_JoinWhere(MemPool* out, const char* text, uint32_t* joinState);
