// Vector, parse-tree walks and text regeneration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scsql_test_util.h"

namespace vector_tree_test {

namespace {

int g_calls;
void count_call(void*) { g_calls++; }

TEST(Vector, GrowsByTenAndKeepsElements)
{
    Vector* v = vec_Create(sizeof(int));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->capacity, 10u);
    for (int i = 0; i < 11; i++)
        ASSERT_EQ(vec_Append(v, &i), 1);
    EXPECT_EQ(v->capacity, 20u);
    EXPECT_EQ(v->count, 11u);
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(*static_cast<int*>(vec_At(v, i)), i);
    EXPECT_EQ(vec_At(v, 11), nullptr);
    vec_Free(&v, nullptr);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(vec_Create(0), nullptr);
}

TEST(Vector, AppendAllAndRemove)
{
    Vector* a = vec_Create(sizeof(int));
    Vector* b = vec_Create(sizeof(long long));
    for (int i = 0; i < 7; i++)
        vec_Append(a, &i);
    long long x = 5;
    vec_Append(b, &x);
    EXPECT_EQ(vec_AppendAll(a, b), 0);  // element sizes differ: nothing appended
    EXPECT_EQ(a->count, 7u);
    // Appending a vector to itself grows it without reading freed storage.
    EXPECT_EQ(vec_AppendAll(a, a), 1);
    ASSERT_EQ(a->count, 14u);
    EXPECT_EQ(*static_cast<int*>(vec_At(a, 13)), 6);

    g_calls = 0;
    EXPECT_EQ(vec_RemoveAt(a, 1, count_call), 1);  // later elements move down
    EXPECT_EQ(*static_cast<int*>(vec_At(a, 1)), 2);
    EXPECT_EQ(vec_RemoveAt(a, a->count - 1, count_call), 1);  // the last only lowers the count
    EXPECT_EQ(a->count, 12u);
    EXPECT_EQ(vec_RemoveAt(a, 12, count_call), 0);
    EXPECT_EQ(g_calls, 2);

    g_calls = 0;
    vec_Free(&a, count_call);  // once per element in use, not per slot
    EXPECT_EQ(g_calls, 12);
    vec_Free(&b, nullptr);
}

// a(b(d e) c) with kinds 1(2(4 5) 3).
struct SmallTree {
    ParseNode* root;
    SmallTree()
    {
        ParseNode* d = pt_MakeLeaf(4, "d");
        ParseNode* e = pt_MakeLeaf(5, "e");
        ParseNode* b = pt_MakeNode(2,
                                   "[" SC_CHILD_MARK "\x01"
                                   "+" SC_CHILD_MARK "\x02"
                                   "]",
                                   2, d, e);
        ParseNode* c = pt_MakeLeaf(3, "c");
        root = pt_MakeNode(1,
                           SC_CHILD_MARK "\x01"
                                         " " SC_CHILD_MARK "\x02",
                           2, b, c);
    }
    ~SmallTree() { pt_FreeTree(&root, pt_FreeNodeText); }
};

int record_kinds(ParseNode* node, uint32_t stop, uint32_t, void* extra)
{
    static_cast<std::string*>(extra)->append(std::to_string(node->kind));
    return node->kind != stop;
}

TEST(ParseTree, WalkOrderAndStops)
{
    SmallTree t;
    std::string seen;
    pt_Walk(t.root, record_kinds, 99, &seen);
    EXPECT_EQ(seen, "12453");
    // A zero answer on the first child hides that node's subtree and its
    // later siblings.
    seen.clear();
    pt_Walk(t.root, record_kinds, 2, &seen);
    EXPECT_EQ(seen, "12");
    seen.clear();
    pt_WalkChildren(pt_Child(t.root, 1), record_kinds, 99, &seen);
    EXPECT_EQ(seen, "245");

    EXPECT_EQ(pt_Find(t.root, 5)->text, std::string("e"));
    EXPECT_EQ(pt_Find(t.root, 7), nullptr);
    ParseNode* found = nullptr;
    pt_WalkPair(t.root, pt_FindKindOutside, 5, 2, &found);  // 5 lies under the stop kind
    EXPECT_EQ(found, nullptr);
    Vector* v = vec_Create(sizeof(ParseNode*));
    pt_Walk(t.root, pt_CollectKind, 3, v);
    EXPECT_EQ(v->count, 1u);
    vec_Free(&v, nullptr);
}

TEST(ParseTree, RegenerationFromTemplates)
{
    SmallTree t;
    ASSERT_EQ(pt_RegenerateText(t.root), 1);
    EXPECT_STREQ(t.root->text, "[d+e] c");
    EXPECT_EQ(pt_RegenerateText(nullptr), 0);

    // A marker past the children writes NULL; a leaf without text writes nothing.
    ParseNode* none = pt_MakeLeaf(4, nullptr);
    ParseNode* x = pt_MakeLeaf(5, "x");
    ParseNode* n = pt_MakeNode(1,
                               "<" SC_CHILD_MARK "\x01"
                               "|" SC_CHILD_MARK "\x02"
                               "|" SC_CHILD_MARK "\x03"
                               ">",
                               2, none, x);
    ASSERT_EQ(pt_RegenerateText(n), 1);
    EXPECT_STREQ(n->text, "<|x|NULL>");
    pt_FreeTree(&n, nullptr);
}

// A left-recursive list as the grammar builds it: each link holds the list so
// far and one more item.
ParseNode* long_list(int items)
{
    ParseNode* list = pt_MakeNode1(73, SC_CHILD_MARK "\x01", pt_MakeLeaf(75, "i"));
    for (int i = 1; i < items; i++)
        list = pt_MakeNode(73,
                           SC_CHILD_MARK "\x01"
                                         ", " SC_CHILD_MARK "\x02",
                           2, list, pt_MakeLeaf(75, "i"));
    return pt_MakeNode1(72, "SELECT " SC_CHILD_MARK "\x01", list);
}

TEST(ParseTree, LongListsStayLinear)
{
    const int items = 200000;
    ParseNode* root = long_list(items);
    ASSERT_EQ(pt_RegenerateText(root), 1);
    EXPECT_EQ(strlen(root->text), strlen("SELECT ") + 3 * items - 2);
    // The links below the top of the list keep no text of their own; asking
    // for one makes it.
    ParseNode* top = root->child;
    ParseNode* link = top->child;
    EXPECT_NE(top->text, nullptr);
    EXPECT_EQ(link->text, nullptr);
    EXPECT_EQ(strlen(pt_NodeText(link)), 3u * (items - 1) - 2);
    g_calls = 0;
    pt_FreeTree(&root, [](ParseNode* n) {
        pt_FreeNodeText(n);
        g_calls++;
    });
    EXPECT_EQ(g_calls, 2 * items + 1);
}

TEST(ParseTree, RegenerationRefusesTextsBeyondTheCap)
{
    // Nested nodes of alternating kinds each repeat a 1 MiB leaf.
    std::string big(1 << 20, 'x');
    ParseNode* n = pt_MakeLeaf(10, big.c_str());
    const int levels = static_cast<int>(kScMaxTreeText >> 20) + 2;
    for (int i = 0; i < levels; i++)
        n = pt_MakeNode1(1 + i % 2, SC_CHILD_MARK "\x01", n);
    EXPECT_EQ(pt_RegenerateText(n), 0);
    EXPECT_EQ(n->text, nullptr);  // texts stay as they were: none yet
    pt_FreeTree(&n, pt_FreeNodeText);
}

}  // namespace

}  // namespace vector_tree_test
