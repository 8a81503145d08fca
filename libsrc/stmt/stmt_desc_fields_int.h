// Shared by the descriptor field files (stmt_desc_fields.cc, stmt_desc_get.cc,
// stmt_desc_set.cc): the statements a descriptor is in force on, the copy-out
// of field values, the type arithmetic of records and the re-application of
// application records; nothing else includes it.
#pragma once

#include <cstring>
#include <string>

#include "drv_pro9/drv_pro9.h"
#include "scrs/scrs.h"
#include "stmt/stmt_desc.h"
#include "stmt/stmt_exec.h"
#include "stmt/stmt_fetch.h"
#include "util/util.h"

namespace descf {

bool IsApp(const DescRecord* d);

// Statements that have d in force as ARD (row true) or APD.
template <typename Fn>
void ForEachUser(DescRecord* d, Fn fn)
{
    if (d->alloc == DESC_IMPLICIT) {
        StmtRecord* s = d->stmt;
        if (s == nullptr)
            return;
        if (d->kind == DESC_ARD && s->curArd == d)
            fn(s, true);
        else if (d->kind == DESC_APD && s->curApd == d)
            fn(s, false);
        else if (d->kind == DESC_IRD || d->kind == DESC_IPD)
            fn(s, d->kind == DESC_IRD);
        return;
    }
    // Only statements of the descriptor's connection can have it in force.
    struct Locked {
        Locked() { HT_Lock(&StmtTable); }
        ~Locked() { HT_Unlock(&StmtTable); }
    } locked;
    for (uint32_t i = 0; i < StmtTable.capacity; ++i) {
        if (StmtTable.slots[i].tag == 0)
            continue;
        auto* s = static_cast<StmtRecord*>(StmtTable.slots[i].object);
        if (s == nullptr || s->tag != kTagStmt || s->dbc != d->dbc)
            continue;
        if (s->curArd == d)
            fn(s, true);
        if (s->curApd == d)
            fn(s, false);
    }
}

// The statement that has d in force (first one for a shared user
// descriptor), or null; *row says as which.
StmtRecord* InForce(DescRecord* d, bool* row);

template <typename T>
SQLRETURN PutNum(SQLPOINTER value, SQLLEN* outLen, T v)
{
    if (value != nullptr)
        memcpy(value, &v, sizeof v);
    if (outLen != nullptr)
        *outLen = sizeof v;
    return SQL_SUCCESS;
}

SQLRETURN PutPtr(DescRecord* d, SQLPOINTER value, SQLLEN bufLen, SQLLEN* outLen, const void* p);

SQLRETURN PutText(DescRecord* d, SQLPOINTER value, SQLLEN bufLen, SQLLEN* outLen, const char* text, int width);

int VerboseOf(int t);

int CodeOf(int t);

int RadixOf(int t);

bool CharType(int t);

bool NumericType(int t);

SQLULEN LengthOf(const ColDesc& c);

SQLLEN OctetOf(int t, SQLLEN size);

SQLLEN OctetOfDesc(const ColDesc& c);

SQLSMALLINT PrecisionOf(const ColDesc& c);

// The IPD's column size and decimal digits of a parameter, as the binding
// stores them in the IPD record (one mapping both ways).
void IpdSizeDigits(const DescField& i, SQLULEN* size, int* digits);

// Consistency rules of the type fields. concise true: v is a concise type.
// 0, or ERR_S1092 for a type the rules do not know.
uint32_t SetType(DescField* r, int v, bool concise);

ColumnBinding* FindBinding(StmtRecord* s, unsigned col);

void DropBinding(StmtRecord* s, unsigned col);

void DropParam(StmtRecord* s, unsigned n);

// Binds (or unbinds) column n of s from record n of its ARD d: 0 or a row
// (on the statement).
int ApplyArdRec(StmtRecord* s, DescRecord* d, unsigned n);

// Binds (or unbinds) parameter n of s from record n of its APD d and IPD.
int ApplyApdRec(StmtRecord* s, DescRecord* d, unsigned n);

DescData* Data(DescRecord* d);

void TraceDescKind(const DescRecord* d);

// Header value sources of an ARD/APD in force on s.
SQLULEN ArdArraySize(StmtRecord* s);

}  // namespace descf
