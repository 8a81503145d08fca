// sqlparse/scsql_int.h: the scanner's and parser's shared context (inside the
// sqlparse folder only; its users see sqlparse/scsql.h).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sqlparse/scsql.h"

// Everything one parse needs: the input window, the echo of the text scanned
// so far, the error texts, the identifier table and every node built.
struct ScParse {
    const char* cur = nullptr;  // next byte to hand to the scanner
    const char* end = nullptr;

    std::string echo;         // tokens since the last statement keyword
    std::string err_context;  // echo followed by "^" at the last error
    std::string err_message;
    bool has_error = false;

    // Identifier table: one spelling per token text. Bare words merge without
    // regard to ASCII letter case (the first spelling stays); a token holding
    // a quote character is kept exactly.
    std::unordered_map<std::string, std::string> bare;
    std::unordered_set<std::string> exact;

    std::vector<ParseNode*> arena;  // every node built, owned until the end
    ParseNode* root = nullptr;
    int depth = 0;  // open braces and vendor comments

    // Memory of the scanner (its state and buffers) and of the parser's
    // grown stacks, from scsql_block_alloc: whatever is left when the parse
    // ends, a refused allocation included, is freed with the context.
    std::vector<void*> blocks;

    ScParse() = default;
    ScParse(const ScParse&) = delete;
    ScParse& operator=(const ScParse&) = delete;
    ~ScParse();
};

// Allocation for the scanner and the parser's stacks: a block kept in
// ctx->blocks. Both throw std::bad_alloc when memory is refused, and a
// refused reallocation leaves the block as it was.
void* scsql_block_alloc(ScParse* ctx, size_t n);
void* scsql_block_realloc(ScParse* ctx, void* block, size_t n);
void scsql_block_free(ScParse* ctx, void* block);

// What the scanner throws where flex would end the process: a scanner
// state it cannot go on from.
struct ScScanFatal {
    const char* message;
};

// Scanner side (scsql_scan.l). scsql_scanner_new throws std::bad_alloc when
// memory is refused (nothing is left allocated then); after a throw out of
// the scanner or the parser the scanner is not freed with
// scsql_scanner_free: its memory goes with the context.
void* scsql_scanner_new(ScParse* ctx);
void scsql_scanner_free(void* scanner);
void scsql_begin_initial(void* scanner);
const char* scsql_scanner_text(void* scanner);

// Context services (sc_parse.cc).
size_t scsql_read_input(ScParse* ctx, char* buf, size_t max);
const char* scsql_intern(ScParse* ctx, const char* text, size_t len);
void scsql_echo_reset(ScParse* ctx);
void scsql_echo_append(ScParse* ctx, const char* text, size_t len);
// Error hook: keeps the echo followed by "^" and the message.
void scsql_error(ScParse* ctx, void* scanner, const char* message);
// The column reference that a value (23) is, or null for an expression.
ParseNode* scs_p_PlainColumn(ParseNode* value);
// What qualifies a column of a table name (88) in a column reference: the
// schema and table parts ("s.t"), or the table alone.
std::string scs_p_ColumnQualifier(ParseNode* table_name);
// Registers a node built by the parser; returns it.
ParseNode* scsql_keep(ScParse* ctx, ParseNode* node);

// One parse of a whole statement text (len bytes, no NUL inside).
struct ScParseResult {
    int status = 0;             // 0 accepted, 1 syntax error, 2 memory exhausted
    ParseNode* root = nullptr;  // the statement's tree (caller owns), or null
    std::string err_context;
    std::string err_message;
    bool has_error = false;  // an error text was set
    bool refused = false;    // an allocation was refused (status 2)
};
void scsql_parse_text(const char* text, size_t len, ScParseResult* out);

// Tokens of a text as the parser would read them, up to the end of input or
// the first scanning error (code 256). For a valued token the text is its
// identifier-table text, otherwise the matched text.
struct ScToken {
    int code;
    std::string text;
};
void scsql_tokenize(const char* text, std::vector<ScToken>* tokens, std::string* err_message);
