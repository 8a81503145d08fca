// sqlparse/sql_template.h: SQL query templates and their expander.
//
// A template is a NUL-terminated byte string. Every byte other than 0xFF is
// SQL text, copied unchanged. 0xFF starts a marker; the byte after it is its
// code:
//   0xFF 0x01 n        insert argument n (1-based): its text as it stands (a
//                      null argument inserts nothing); NULL when n is beyond
//                      the argument count
//   0xFF 0x02 L t n    if: open section L; what follows is expanded when test
//                      t holds for argument n
//   0xFF 0x03 L t n    else-if: next branch of section L
//   0xFF 0x04 L        else: last branch of section L
//   0xFF 0x05 L        end of section L
// Tests: 1 the argument is missing (null) or the any-pattern (IsAnyPattern);
// 2 it is not; 3 it holds an unescaped wildcard (PatternHasWildcard, which
// may unescape it in place); 4 it does not; any other test never holds. An
// argument number beyond the count is missing in a test. A section nested
// in another uses a different label. A marker cut short by the end of the
// template ends the expansion; a 0xFF followed by an unknown code is copied
// as text.
#pragma once

#include "util/util.h"

enum : unsigned char {
    OA_TPL_MARK = 0xFF,
    OA_TPL_ARG = 0x01,
    OA_TPL_IF = 0x02,
    OA_TPL_ELSEIF = 0x03,
    OA_TPL_ELSE = 0x04,
    OA_TPL_END = 0x05,
};

enum : unsigned char {
    OA_TEST_BLANK = 1,
    OA_TEST_NOT_BLANK = 2,
    OA_TEST_WILDCARD = 3,
    OA_TEST_NO_WILDCARD = 4,
};

// Appends the expansion of tmpl to the object being built in pool and ends it
// with a NUL byte; the caller closes the object with mpl_finish. args holds
// count texts (UTF-8, or the application's code page in the ANSI build), any
// of them null. Always 0.
int ExpandQueryTemplate(MemPool* pool, const char* tmpl, char* const* args, int count);

// 1 when the pattern holds "_" or "%" that no backslash escapes (a backslash
// escapes a following "_", "%" or backslash). 0 for a null pattern or one
// without such wildcards; when the pattern holds escapes, the escaping
// backslashes are removed in place (a backslash before any other character
// stays) and the answer is 0.
int PatternHasWildcard(char* pattern);
// 1 for a null pattern or exactly "%": either matches every name. An empty
// pattern is a name like any other: it matches only empty names.
int IsAnyPattern(const char* pattern);
