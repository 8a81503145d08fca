// The escape translator's own helpers, shared by its files (db-escape.cc,
// db-escape-const.cc, db-escape-join.cc); nothing else includes it.
#pragma once

#include <string>

#include "drv_pro9/agent.h"
#include "drv_pro9/db_escape.h"

namespace escape {

// The object being built as a NUL-terminated text (the terminator is not
// part of the object).
const char* Terminated(MemPool* pool);
// Appends [from, to).
void PutN(MemPool* pool, const char* from, const char* to);
bool IsDigit(unsigned char c);
// Part of a word: ASCII letters, digits, '_' and every byte of a non-ASCII
// UTF-8 character.
bool IsIdent(unsigned char c);
bool IsSpace(unsigned char c);
int Lower(unsigned char c);
const char* SkipSpace(const char* p);
// The end of `word` (lower case) at p, ASCII case ignored, when a word ends
// there; else null.
const char* Word(const char* p, const char* word);
// Two words separated by white space ("group by").
const char* Words(const char* p, const char* first, const char* second);
// [from, to) is `word` (lower case), ASCII case ignored.
bool SameWord(const char* from, const char* to, const char* word);
// Names compared with ASCII case ignored.
int CompareName(const char* a, const char* b);
// [from, to) without the white space around it.
std::string Trim(const char* from, const char* to);
// The start of a statement as quoted in a message.
std::string Excerpt(const char* text);
// A text that cannot be translated: the message goes to the connection's
// error target; the row is the result.
int Fail(const DB_EscapeConn* conn, const std::string& message);
int UnknownEscape(const DB_EscapeConn* conn, const char* escape);

// The body of {oj ...} written to out (db-escape-join.cc).
void OuterJoin(MemPool* out, const char* body, uint32_t* joinState);

}  // namespace escape
