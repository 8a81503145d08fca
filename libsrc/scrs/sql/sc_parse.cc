// One parse of a statement: input window, echo, error texts, identifier table
// and node arena, each in the parse's own context.
#include <cstdlib>
#include <cstring>
#include <new>

#include "scrs/sql/scsql_int.h"
#include "scsql_gram.hh"

// Runs one parse over a text held in memory and hands back a tree with a status and error texts.
// scsql_parse_text points a fresh ScParse at the text; the scanner draws its input through
// scsql_read_input. What the parse gathers (interned names, the echo, the node arena) lives in
// that context, so separate parses share nothing here. At the end the tree moves to the result and
// the other nodes are freed. scsql_tokenize runs the same scanner without the grammar.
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

// Bare names are keyed by their ASCII lower-case form and keep the spelling met first: after Emp,
// a later EMP also comes back as Emp. Text holding a quote character is kept exactly, so "Emp" and
// "EMP" stay apart. The returned pointer belongs to the context's tables, not to the caller.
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

// The caret lands right after the last echoed text, which marks how far the scan had come. A later
// error replaces an earlier one.
void scsql_error(ScParse* ctx, void*, const char* message)
{
    ctx->err_context = ctx->echo + "^";
    ctx->err_message = message;
    ctx->has_error = true;
}

ParseNode* scsql_keep(ScParse* ctx, ParseNode* node)
{
    ctx->arena.push_back(node);
    return node;
}

static void free_node(ParseNode* node)
{
    pt_FreeNodeText(node);
    free(node);
}

void scsql_parse_text(const char* text, size_t len, ScParseResult* out)
{
    *out = ScParseResult();
    ScParse ctx;
    ctx.cur = text;
    ctx.end = text + len;
    void* scanner = scsql_scanner_new(&ctx);
    if (!scanner) {
        out->status = 2;
        out->err_message = "memory exhausted";
        out->has_error = true;
        return;
    }
    int status;
    try {
        status = scsql_parse(&ctx, scanner);
    } catch (const std::bad_alloc&) {
        // Out of memory in the identifier table or the echo: the nodes built
        // so far go with the context.
        ctx.root = nullptr;
        status = 2;
        scsql_error(&ctx, scanner, "memory exhausted");
    }
    scsql_scanner_free(scanner);

    if (status == 0 && ctx.root) {
        // Nodes that the grammar builds but does not link (the operator of an
        // assignment, the name of COUNT(*)) are freed; the tree goes out.
        std::vector<ParseNode*> stack{ctx.root};
        while (!stack.empty()) {
            ParseNode* n = stack.back();
            stack.pop_back();
            // Marks the nodes reachable from the root. The sweep over the arena clears the mark on
            // these and frees the rest, so scratch has to be zero when the parse ends.
            n->scratch = 1;
            for (ParseNode* c = n->child; c; c = c->next)
                stack.push_back(c);
        }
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
        // A parse that succeeds without a root counts as failed, so status 0 guarantees a tree to
        // the caller.
        if (status == 0)
            status = 1;
    }
    out->status = status;
    out->err_context = std::move(ctx.err_context);
    out->err_message = std::move(ctx.err_message);
    out->has_error = ctx.has_error;
}

void scsql_tokenize(const char* text, std::vector<ScToken>* tokens, std::string* err_message)
{
    ScParse ctx;
    ctx.cur = text;
    ctx.end = text + strlen(text);
    void* scanner = scsql_scanner_new(&ctx);
    if (!scanner)
        return;
    for (;;) {
        SCSQL_STYPE lval;
        lval.str = nullptr;
        int code = scsql_lex(&lval, scanner);
        if (code == 0)
            break;
        const char* t = lval.str ? lval.str : scsql_scanner_text(scanner);
        tokens->push_back({code, t});
        // The error token is already in the list when the loop stops, so it is the last one the
        // caller sees.
        if (code == SQT_SCSQL_error)
            break;
    }
    scsql_scanner_free(scanner);
    if (err_message)
        *err_message = ctx.err_message;
}
