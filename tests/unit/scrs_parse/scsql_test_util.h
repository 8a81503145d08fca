// Helpers of the statement-analysis tests.
#pragma once

#include <string>
#include <vector>

#include "sqlparse/scsql.h"
#include "sqlparse/scsql_int.h"

// An analysis record freed at the end of the scope.
struct Analysis : SCR_AnalysisRec {
    Analysis() { SCR_AnalysisInit(this); }
    ~Analysis() { SCR_AnalysisFree(this); }
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;
    int analyse(const char* sql, int no_post = 0, int catalog_part = 0)
    {
        return SCR_AnalyseSQL(this, sql, no_post, catalog_part);
    }
    const char* regenerated() { return pt_NodeText(tree); }
};

// Tree shape: kind(children...) for inner nodes, kind'text' for leaves.
inline std::string shape(ParseNode* node)
{
    if (!node)
        return "-";
    std::string out = std::to_string(node->kind);
    if (!node->tmpl)
        return out + "'" + (node->text ? node->text : "") + "'";
    out += "(";
    for (ParseNode* c = node->child; c; c = c->next) {
        if (c != node->child)
            out += " ";
        out += shape(c);
    }
    return out + ")";
}

// Shape of the first node of a kind in the tree, "-" when there is none.
inline std::string shape_of(ParseNode* root, uint32_t kind) { return shape(pt_Find(root, kind)); }

// Readable form of a text holding marker bytes: 0x01 as "#", 0xFF n m as "$m".
inline std::string visible(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x01) {
            out += '#';
        } else if (c == 0xFF && i + 2 < text.size()) {
            out += '$' + std::to_string(static_cast<unsigned char>(text[i + 2]));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

inline std::vector<ScToken> tokens(const char* text, std::string* error = nullptr)
{
    std::vector<ScToken> out;
    scsql_tokenize(text, &out, error);
    return out;
}
