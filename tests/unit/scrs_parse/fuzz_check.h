// One input through every analysis, with the properties that must hold for
// any bytes: shared by the bounded random test and the libFuzzer target.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "sqlparse/scsql.h"

namespace scsql_fuzz {

struct Rec : SCR_AnalysisRec {
    Rec() { SCR_AnalysisInit(this); }
    ~Rec() { SCR_AnalysisFree(this); }
};

inline bool has_marker_bytes(const char* s) { return strchr(s, '\x01') || strchr(s, '\xFF'); }

// Equal texts, but for the letter case of words outside quotes (a bare word
// takes the spelling that the statement used first, so a word that a
// template writes in capitals can change the spelling of a later one).
inline bool same_text(const char* a, const char* b)
{
    char quote = 0;
    for (; *a && *b; a++, b++) {
        char x = *a, y = *b;
        if (quote) {
            if (x != y)
                return false;
            if (x == quote)
                quote = 0;
            continue;
        }
        if (x == '\'' || x == '"' || x == '`')
            quote = x;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The text parses again (as a statement of the kind, when kind >= 0). A
// regenerated text (exact) must regenerate to itself; a generated one to a
// text that then does.
// (Texts holding "@" are left out: the name@link forms regenerate without the
// blank that keeps the at sign a token of its own.)
inline std::string reparses(const char* text, int kind, const char* what, bool exact = true)
{
    if (has_marker_bytes(text))
        return std::string(what) + " holds marker bytes";
    if (strchr(text, '@'))
        return "";
    Rec b;
    if (SCR_AnalyseSQL(&b, text, 0, 0) != 0)
        return std::string(what) + " does not parse: [" + text + "] " + (b.errmsg ? b.errmsg : "");
    if (kind >= 0 && b.kind != kind)
        return std::string(what) + " changes kind: [" + text + "]";
    const char* again = pt_NodeText(b.tree);
    if (!exact)
        return reparses(again, kind, what, true);
    if (!same_text(again, text))
        return std::string(what) + " regenerates differently: [" + text + "] -> [" + again + "]";
    return "";
}

// Marks the record and expands the marker: with the clause present (flag set
// by the marking) piece_with, else piece_without.
inline std::string expanded(Rec& r, int (*mark)(SCR_AnalysisRec*), uint16_t flag, const char* piece_with,
                            const char* piece_without, const char* what)
{
    if (mark(&r) != 0)
        return "";
    char* out = nullptr;
    const char* piece = (r.flags & flag) ? piece_with : piece_without;
    if (SCR_ExpandMarker(&r, piece, &out) != 0)
        return std::string(what) + ": no marker after marking";
    std::string problem = reparses(out, PN_QUERY, what, false);
    free(out);
    return problem;
}

// "" when everything held, else what went wrong.
inline std::string check(const char* sql)
{
    Rec a;
    int rc = SCR_AnalyseSQL(&a, sql, 0, 0);
    if (rc != 0 && rc != 15 && rc != 68)
        return "unexpected result " + std::to_string(rc);
    if (rc == 68 && !a.errmsg)
        return "parse failure without a message";
    if (rc == 68 && a.tree)
        return "parse failure keeps a tree";

    SCR_ParamProbeRec p;
    SCR_ParamProbeInit(&p, "0");
    int prc = SCR_AnalyseParamSQL(&p, sql);
    std::string problem;
    if ((prc == 68) != (rc == 68))
        problem = "probe and analysis disagree on parsing";
    // Probes parse as queries. (Not checked when the statement has escapes: a
    // word that only an escape takes for a name, NULL say, is a keyword in
    // the probe's FROM list.)
    const bool escapes = strchr(sql, '{') || strstr(sql, "--(*");
    for (int i = 0; problem.empty() && !escapes && i < p.probe_count; i++)
        problem = reparses(p.probes[i], PN_QUERY, "probe", false);
    SCR_ParamProbeFree(&p);
    if (!problem.empty() || rc != 0)
        return problem;

    // Other statements and "{" statements are one empty leaf.
    if (a.kind == PN_OTHER_STMT || a.kind == PN_BRACE_STMT)
        return "";
    problem = reparses(pt_NodeText(a.tree), a.kind, "regenerated text");
    if (!problem.empty() || a.kind != PN_QUERY)
        return problem;

    Vector* v = vec_Create(sizeof(SCR_TableRef));
    SCR_TablesGet(&a, v, 1);
    vec_Free(&v, SCR_TableRefFree);
    v = vec_Create(sizeof(SCR_SelectItem));
    SCR_SelectColsAnalyse(&a, v);
    vec_Free(&v, SCR_SelectItemFree);
    if (a.flags & SCR_ORDER_BY) {
        v = vec_Create(sizeof(SCR_OrderByCol));
        SCR_OrderByColsGet(&a, v);
        vec_Free(&v, SCR_OrderByColFree);
    }

    const std::string text = a.text;
    Rec m;
    if (SCR_AnalyseSQL(&m, text.c_str(), 0, 0) != 0)
        return "second analysis of the same text failed";
    problem = expanded(m, SCR_MarkSelectList, 0, "K", "K", "select-list expansion");
    if (problem.empty() && SCR_AnalyseSQL(&m, text.c_str(), 0, 0) == 0)
        problem = expanded(m, SCR_MarkWhere, SCR_WHERE, "K = ?", " WHERE K = ?", "WHERE expansion");
    if (problem.empty() && SCR_AnalyseSQL(&m, text.c_str(), 0, 0) == 0)
        problem = expanded(m, SCR_MarkOrderBy, SCR_ORDER_BY, ", K", " ORDER BY K", "ORDER BY expansion");
    if (problem.empty() && (a.flags & SCR_ORDER_BY) && SCR_AnalyseSQL(&m, text.c_str(), 0, 0) == 0 &&
        SCR_ReverseOrderBy(&m) == 0)
        problem = reparses(pt_NodeText(m.tree), PN_QUERY, "reversed ORDER BY");
    return problem;
}

}  // namespace scsql_fuzz
