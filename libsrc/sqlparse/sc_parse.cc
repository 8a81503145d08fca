// One parse of a statement: input window, echo, error texts, identifier table
// and node arena, each in the parse's own context.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "scsql_gram.hh"
#include "sqlparse/scsql_int.h"
#include "util/util.h"

ScParse::~ScParse()
{
    for (void* b : blocks)
        free(b);
}

void* scsql_block_alloc(ScParse* ctx, size_t n)
{
    ctx->blocks.reserve(ctx->blocks.size() + 1);
    void* b = s_alloc(1, n != 0 ? n : 1);
    ctx->blocks.push_back(b);
    return b;
}

void* scsql_block_realloc(ScParse* ctx, void* block, size_t n)
{
    if (block == nullptr)
        return scsql_block_alloc(ctx, n);
    auto at = std::find(ctx->blocks.begin(), ctx->blocks.end(), block);
    void* moved = s_realloc(block, n != 0 ? n : 1);
    if (at != ctx->blocks.end())
        *at = moved;
    return moved;
}

void scsql_block_free(ScParse* ctx, void* block)
{
    if (block == nullptr)
        return;
    auto at = std::find(ctx->blocks.begin(), ctx->blocks.end(), block);
    if (at != ctx->blocks.end()) {
        *at = ctx->blocks.back();
        ctx->blocks.pop_back();
    }
    free(block);
}

size_t scsql_read_input(ScParse* ctx, char* buf, size_t max)
{
    size_t left = static_cast<size_t>(ctx->end - ctx->cur);
    size_t n = left < max ? left : max;
    if (n)
        memcpy(buf, ctx->cur, n);
    ctx->cur += n;
    return n;
}

static bool holds_quote(const char* text, size_t len)
{
    for (size_t i = 0; i < len; i++)
        if (text[i] == '\'' || text[i] == '"' || text[i] == '`')
            return true;
    return false;
}

const char* scsql_intern(ScParse* ctx, const char* text, size_t len)
{
    std::string spelling(text, len);
    if (holds_quote(text, len))
        return ctx->exact.insert(std::move(spelling)).first->c_str();
    std::string key(spelling);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ctx->bare.try_emplace(std::move(key), std::move(spelling)).first->second.c_str();
}

void scsql_echo_reset(ScParse* ctx) { ctx->echo.clear(); }

void scsql_echo_append(ScParse* ctx, const char* text, size_t len) { ctx->echo.append(text, len); }

void scsql_error(ScParse* ctx, void*, const char* message)
{
    ctx->err_context = ctx->echo + "^";
    ctx->err_message = message;
    ctx->has_error = true;
}

ParseNode* scsql_keep(ScParse* ctx, ParseNode* node)
{
    try {
        ctx->arena.push_back(node);
    } catch (const std::bad_alloc&) {
        pt_FreeNodeText(node);
        free(node);
        throw;
    }
    return node;
}

static void free_node(ParseNode* node)
{
    pt_FreeNodeText(node);
    free(node);
}

// Sets the error texts of a parse that ended for want of memory or in a
// scanner state it could not go on from; the texts are best effort.
static void parse_failed(ScParse* ctx, const char* message)
{
    try {
        scsql_error(ctx, nullptr, message);
    } catch (const std::bad_alloc&) {
        ctx->has_error = true;
    }
}

void scsql_parse_text(const char* text, size_t len, ScParseResult* out)
{
    *out = ScParseResult();
    ScParse ctx;
    ctx.cur = text;
    ctx.end = text + len;
    int status;
    bool refused = false;
    try {
        void* scanner = scsql_scanner_new(&ctx);
        if (scanner == nullptr) {
            status = 2;
            refused = true;
            parse_failed(&ctx, "memory exhausted");
        } else {
            status = scsql_parse(&ctx, scanner);
            scsql_scanner_free(scanner);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory in the scanner, the parser's stack, a node or the
        // identifier table: the nodes built so far go with the context, the
        // scanner's memory too.
        status = 2;
        refused = true;
        parse_failed(&ctx, "memory exhausted");
    } catch (const ScScanFatal& f) {
        status = 1;
        parse_failed(&ctx, f.message);
    }

    if (status == 0 && ctx.root) {
        // Nodes that the grammar builds but does not link (the operator of an
        // assignment, the name of COUNT(*)) are freed; the tree goes out.
        try {
            std::vector<ParseNode*> stack{ctx.root};
            while (!stack.empty()) {
                ParseNode* n = stack.back();
                stack.pop_back();
                n->scratch = 1;
                for (ParseNode* c = n->child; c; c = c->next)
                    stack.push_back(c);
            }
        } catch (const std::bad_alloc&) {
            for (ParseNode* n : ctx.arena)
                n->scratch = 0;
            status = 2;
            refused = true;
            parse_failed(&ctx, "memory exhausted");
        }
    }
    if (status == 0 && ctx.root) {
        for (ParseNode* n : ctx.arena) {
            if (n->scratch)
                n->scratch = 0;
            else
                free_node(n);
        }
        out->root = ctx.root;
    } else {
        for (ParseNode* n : ctx.arena)
            free_node(n);
        if (status == 0)
            status = 1;
    }
    out->status = status;
    out->refused = refused;
    out->err_context = std::move(ctx.err_context);
    out->err_message = std::move(ctx.err_message);
    out->has_error = ctx.has_error;
}

void scsql_tokenize(const char* text, std::vector<ScToken>* tokens, std::string* err_message)
{
    // The scanner's memory goes with the context also when a token cannot
    // be kept for want of memory (std::bad_alloc leaves here).
    ScParse ctx;
    ctx.cur = text;
    ctx.end = text + strlen(text);
    void* scanner = scsql_scanner_new(&ctx);
    if (!scanner)
        return;
    for (;;) {
        SCSQL_STYPE lval;
        lval.str = nullptr;
        int code = 0;
        try {
            code = scsql_lex(&lval, scanner);
        } catch (const ScScanFatal& f) {
            // Its memory goes with the context.
            scanner = nullptr;
            ctx.err_message = f.message;
            break;
        }
        if (code == 0)
            break;
        const char* t = lval.str ? lval.str : scsql_scanner_text(scanner);
        tokens->push_back({code, t});
        if (code == SQT_SCSQL_error)
            break;
    }
    if (scanner != nullptr)
        scsql_scanner_free(scanner);
    if (err_message)
        *err_message = ctx.err_message;
}
