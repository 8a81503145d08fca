// Parse tree: node constructors, walks, free, and text regeneration.
//
// Lists of the grammar are left- or right-recursive, so a tree is as deep as
// its longest list; every walk here keeps its own stack instead of recursing.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "sqlparse/scsql.h"
#include "util/util.h"

// ---------------------------------------------------------------------------
// Construction and free
// ---------------------------------------------------------------------------

namespace {

// A node whose text or template is copied before the node is allocated: a
// refused copy leaves nothing behind.
ParseNode* new_node(uint32_t kind, const char* text, const char* tmpl)
{
    std::unique_ptr<char, decltype(&free)> t(text ? s_strdup(text) : nullptr, &free);
    std::unique_ptr<char, decltype(&free)> m(tmpl ? s_strdup(tmpl) : nullptr, &free);
    auto* node = static_cast<ParseNode*>(s_alloc(1, sizeof(ParseNode)));
    node->kind = kind;
    node->text = t.release();
    node->tmpl = m.release();
    return node;
}

}  // namespace

ParseNode* pt_MakeLeaf(uint32_t kind, const char* text) { return new_node(kind, text, nullptr); }

static ParseNode* make_node_v(uint32_t kind, const char* tmpl, uint32_t n, va_list args)
{
    ParseNode* node = new_node(kind, nullptr, tmpl);  // no text until the first regeneration
    ParseNode* last = nullptr;
    for (uint32_t i = 0; i < n; i++) {
        ParseNode* child = va_arg(args, ParseNode*);
        if (!child)
            continue;
        if (last)
            last->next = child;
        else
            node->child = child;
        last = child;
        node->nchildren++;
    }
    return node;
}

ParseNode* pt_MakeNode(uint32_t kind, const char* tmpl, uint32_t n, ...)
{
    va_list args;
    va_start(args, n);
    ParseNode* node = make_node_v(kind, tmpl, n, args);
    va_end(args);
    return node;
}

ParseNode* pt_MakeNode1(uint32_t kind, const char* tmpl, ParseNode* child) { return pt_MakeNode(kind, tmpl, 1, child); }

void pt_FreeNodeText(ParseNode* node) noexcept
{
    if (!node)
        return;
    free(node->text);
    free(node->tmpl);
    node->text = nullptr;
    node->tmpl = nullptr;
}

// Allocates nothing (it runs in destructors and on the ways out of a
// refused allocation): the nodes still to free are chained through their own
// `next` links. A node with children puts its child chain in front of itself
// and is freed once they are; each chain is walked once, so the whole tree
// takes time linear in its nodes.
void pt_FreeTree(ParseNode** root, PtNodeFn fn) noexcept
{
    if (!root || !*root)
        return;
    ParseNode* todo = *root;
    *root = nullptr;
    while (todo) {
        ParseNode* node = todo;
        if (ParseNode* child = node->child) {
            node->child = nullptr;
            ParseNode* last = child;
            while (last->next)
                last = last->next;
            last->next = node;
            todo = child;
            continue;
        }
        todo = node->next;
        if (fn)
            fn(node);
        pt_FreeNodeText(node);
        free(node);
    }
}

// ---------------------------------------------------------------------------
// Walks and visitors
// ---------------------------------------------------------------------------

static void walk(ParseNode* node, PtVisitor visitor, uint32_t kind, uint32_t kind2, void* extra)
{
    if (!node || !visitor)
        return;
    std::vector<ParseNode*> stack{node};
    while (!stack.empty()) {
        ParseNode* n = stack.back();
        stack.pop_back();
        if (!visitor(n, kind, kind2, extra))
            continue;  // skips subtree and later siblings
        if (n->next)
            stack.push_back(n->next);
        if (n->child)
            stack.push_back(n->child);
    }
}

void pt_Walk(ParseNode* node, PtVisitor visitor, uint32_t kind, void* extra) { walk(node, visitor, kind, 0, extra); }

void pt_WalkPair(ParseNode* node, PtVisitor visitor, uint32_t kind, uint32_t stop_kind, void* extra)
{
    walk(node, visitor, kind, stop_kind, extra);
}

void pt_WalkChildren(ParseNode* node, PtVisitor visitor, uint32_t kind, void* extra)
{
    if (!node || !visitor)
        return;
    if (visitor(node, kind, 0, extra))
        walk(node->child, visitor, kind, 0, extra);
}

int pt_CollectKind(ParseNode* node, uint32_t kind, uint32_t, void* extra)
{
    if (!node || !extra)
        return 0;
    if (node->kind != kind)
        return 1;
    return vec_Append(static_cast<Vector*>(extra), &node);
}

int pt_CollectKindOutside(ParseNode* node, uint32_t kind, uint32_t stop_kind, void* extra)
{
    if (!node || !extra)
        return 0;
    if (node->kind == stop_kind)
        return 0;
    return pt_CollectKind(node, kind, 0, extra);
}

int pt_FindKind(ParseNode* node, uint32_t kind, uint32_t, void* extra)
{
    if (!node || !extra)
        return 0;
    ParseNode** result = static_cast<ParseNode**>(extra);
    if (*result)
        return 0;
    if (node->kind == kind) {
        *result = node;
        return 0;
    }
    return 1;
}

int pt_FindKindOutside(ParseNode* node, uint32_t kind, uint32_t stop_kind, void* extra)
{
    if (!node || !extra)
        return 0;
    ParseNode** result = static_cast<ParseNode**>(extra);
    if (*result || node->kind == stop_kind)
        return 0;
    return pt_FindKind(node, kind, 0, extra);
}

ParseNode* pt_Find(ParseNode* node, uint32_t kind)
{
    ParseNode* result = nullptr;
    pt_Walk(node, pt_FindKind, kind, &result);
    return result;
}

ParseNode* pt_FindBelow(ParseNode* node, uint32_t kind) { return node ? pt_Find(node->child, kind) : nullptr; }

ParseNode* pt_ChildOfKind(ParseNode* node, uint32_t kind)
{
    for (ParseNode* c = node ? node->child : nullptr; c; c = c->next)
        if (c->kind == kind)
            return c;
    return nullptr;
}

ParseNode* pt_Child(ParseNode* node, uint32_t n)
{
    if (!node || n == 0)
        return nullptr;
    ParseNode* c = node->child;
    for (uint32_t i = 1; c && i < n; i++)
        c = c->next;
    return c;
}

int pt_CollectBelow(ParseNode* node, uint32_t kind, uint32_t stop_kind, Vector* out) noexcept
{
    if (!node || !out)
        return 0;
    // The walk's own stack failing to grow fails the collection as an append would.
    try {
        std::vector<ParseNode*> stack;
        if (node->child)
            stack.push_back(node->child);
        while (!stack.empty()) {
            ParseNode* n = stack.back();
            stack.pop_back();
            if (n->next)
                stack.push_back(n->next);
            if (stop_kind && n->kind == stop_kind)
                continue;
            if (n->kind == kind && !vec_Append(out, &n))
                return 0;
            if (n->child)
                stack.push_back(n->child);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int pt_Contains(ParseNode* node, uint32_t kind)
{
    if (!node)
        return 0;
    if (node->kind == kind)
        return 1;
    return pt_FindBelow(node, kind) != nullptr;
}

// ---------------------------------------------------------------------------
// Text regeneration
// ---------------------------------------------------------------------------

namespace {

// One step through a template: a run of literal bytes or a child marker.
struct TmplPiece {
    const char* lit;
    size_t len;
    uint32_t child;  // 1-based child number; 0 for a literal run
};

// Next piece of a template at *p; false at its end. A truncated marker ends
// the template; a 0xFF not followed by the child code is literal.
bool next_piece(const char*& p, TmplPiece* piece)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    if (!u[0])
        return false;
    if (u[0] == 0xFF && u[1] == 0x01) {
        if (!u[2])
            return false;
        piece->lit = nullptr;
        piece->len = 0;
        piece->child = u[2];
        p += 3;
        return true;
    }
    if (u[0] == 0xFF && !u[1])
        return false;
    size_t n = 1;
    while (u[n] && u[n] != 0xFF)
        n++;
    piece->lit = p;
    piece->len = n;
    piece->child = 0;
    p += n;
    return true;
}

const char kNullWord[] = "NULL";

bool textless(const ParseNode* node) { return node->tmpl && !node->text; }

struct Frame {
    ParseNode* node;
    const char* p;
};

// Writes the text of node from its template: children with a text give that
// text, inner children without one are written from their own templates.
// stack is scratch space, empty on return.
void render(ParseNode* node, std::string& out, std::vector<Frame>& stack)
{
    stack.push_back({node, node->tmpl ? node->tmpl : ""});
    TmplPiece piece;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!next_piece(f.p, &piece)) {
            stack.pop_back();
            continue;
        }
        if (!piece.child) {
            out.append(piece.lit, piece.len);
            continue;
        }
        ParseNode* c = pt_Child(f.node, piece.child);
        if (!c)
            out.append(kNullWord);
        else if (c->text)
            out.append(c->text);
        else if (c->tmpl)
            stack.push_back({c, c->tmpl});  // f is not used after this
    }
}

}  // namespace

int pt_RegenerateText(ParseNode* root)
{
    if (!root)
        return 0;
    // Pre-order list of the subtree with each node's parent: read backwards it
    // puts every node after all of its descendants.
    std::vector<std::pair<ParseNode*, ParseNode*>> order;
    std::vector<std::pair<ParseNode*, ParseNode*>> stack{{root, nullptr}};
    while (!stack.empty()) {
        auto [n, parent] = stack.back();
        stack.pop_back();
        n->scratch = static_cast<uint32_t>(order.size());
        order.emplace_back(n, parent);
        // Children reversed on the stack so that they come out in order.
        const size_t first = stack.size();
        for (ParseNode* c = n->child; c; c = c->next)
            stack.emplace_back(c, n);
        std::reverse(stack.begin() + static_cast<long>(first), stack.end());
    }

    // Pass 1: the length of every text, and the total that would be kept.
    std::vector<uint64_t> len(order.size());
    uint64_t total = 0;
    for (size_t i = order.size(); i-- > 0;) {
        ParseNode* n = order[i].first;
        ParseNode* parent = order[i].second;
        if (!n->tmpl) {
            len[i] = n->text ? strlen(n->text) : 0;
            continue;
        }
        uint64_t l = 0;
        const char* p = n->tmpl;
        TmplPiece piece;
        while (next_piece(p, &piece)) {
            if (!piece.child) {
                l += piece.len;
            } else {
                ParseNode* c = pt_Child(n, piece.child);
                l += c ? len[c->scratch] : sizeof kNullWord - 1;
            }
            if (l > kScMaxTreeText)
                l = kScMaxTreeText + 1;  // keeps the sums small
        }
        len[i] = l;
        if (!(parent && parent->kind == n->kind)) {
            total += l;
            if (total > kScMaxTreeText) {
                for (auto& e : order)
                    e.first->scratch = 0;
                return 0;
            }
        }
    }

    // Pass 2: the texts, children first. A node under a parent of its own kind
    // keeps none; its parent writes it out.
    std::string out;
    std::vector<Frame> frames;
    for (size_t i = order.size(); i-- > 0;) {
        ParseNode* n = order[i].first;
        ParseNode* parent = order[i].second;
        n->scratch = 0;
        if (!n->tmpl)
            continue;
        free(n->text);
        n->text = nullptr;
        if (parent && parent->kind == n->kind)
            continue;
        out.clear();
        render(n, out, frames);
        n->text = static_cast<char*>(s_alloc(out.size() + 1, 1));
        memcpy(n->text, out.data(), out.size());
    }
    return 1;
}

const char* pt_NodeText(ParseNode* node)
{
    if (!node)
        return "";
    if (node->text)
        return node->text;
    if (!textless(node))
        return "";
    std::string out;
    std::vector<Frame> frames;
    render(node, out, frames);
    node->text = s_strdup(out.c_str());
    return node->text;
}
