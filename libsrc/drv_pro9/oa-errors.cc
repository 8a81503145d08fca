// Error lists of the agent records, the records made from the database's
// SQLCA, and slot 2, which hands a list to the driver core.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drv_pro9/agent.h"

OA_ErrorRec* OA_MakeError(uint32_t row)
{
    // The cleared memory gives the record a null link and a native code of 0, which stays 0 for
    // errors raised by the agent itself.
    auto* rec = static_cast<OA_ErrorRec*>(calloc(1, sizeof(OA_ErrorRec)));
    if (rec == nullptr)
        return nullptr;
    // Row 0 and rows beyond the table fall back to the ERR_S1000 row, so any number can be passed
    // in.
    const SqlStateRow& r =
        SqlStateTable[row > 0 && row < static_cast<uint32_t>(kSqlStateRows) ? row : static_cast<uint32_t>(ERR_S1000)];
    snprintf(rec->text, sizeof rec->text, "%s", r.message);
    // The state is a heap copy owned by the record and released with it in OA_ErrorListFree.
    rec->state = strdup(r.state);
    if (rec->state == nullptr) {
        free(rec);
        return nullptr;
    }
    return rec;
}

// The list takes over the record. A null record is ignored, so a failed OA_MakeError can be passed
// straight in.
void OA_ErrorListAppend(OA_ErrorList* list, OA_ErrorRec* rec)
{
    if (list == nullptr || rec == nullptr)
        return;
    rec->next = nullptr;
    // Walking the links instead of the records lets an empty list work without a special case and
    // keeps the errors in the order they were raised.
    OA_ErrorRec** link = &list->first;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = rec;
}

void OA_ErrorListFree(OA_ErrorList* list)
{
    if (list == nullptr)
        return;
    OA_ErrorRec* rec = list->first;
    // The list is emptied but its keep setting stays, and it can be filled again at once.
    list->first = nullptr;
    while (rec != nullptr) {
        OA_ErrorRec* next = rec->next;
        free(rec->state);
        free(rec);
        rec = next;
    }
}

void OA_SetError(OA_ErrorList* list, uint32_t row)
{
    if (list == nullptr)
        return;
    // Without keep a new error replaces the earlier ones; with keep it is added after them.
    if (!list->keep)
        OA_ErrorListFree(list);
    OA_ErrorListAppend(list, OA_MakeError(row));
}

OA_ErrorRec* DB_ErrorFromSqlca(tpe_sqlca_t* ca)
{
    if (ca == nullptr || ca->sqlcode == 0)
        return nullptr;
    auto* rec = static_cast<OA_ErrorRec*>(calloc(1, sizeof(OA_ErrorRec)));
    if (rec == nullptr)
        return nullptr;
    if (ca->sqlerrml != 0) {
        size_t n = ca->sqlerrml;
        // The length reported by the database is cut to the size of its message field and then to
        // the record's text less one byte for the terminator.
        if (n > sizeof ca->sqlerrm - 1)
            n = sizeof ca->sqlerrm - 1;
        if (n > sizeof rec->text - 1)
            n = sizeof rec->text - 1;
        memcpy(rec->text, ca->sqlerrm, n);
        rec->text[n] = '\0';
    } else {
        snprintf(rec->text, sizeof rec->text, "unknown progress error %ld", static_cast<long>(ca->sqlcode));
    }
    // The SQLSTATE field is copied by its full size into a buffer one byte longer, whose last zero
    // byte ends the string for strdup.
    char state[sizeof ca->sqlstate + 1] = {};
    memcpy(state, ca->sqlstate, sizeof ca->sqlstate);
    rec->state = strdup(state);
    if (rec->state == nullptr) {
        free(rec);
        return nullptr;
    }
    rec->native = ca->sqlcode;
    // Clearing comes last, after text, state and code have been copied. The loop in
    // OA_PostSqlcaErrors depends on it to move on.
    tpe_sqlc_clear(ca);
    return rec;
}

void OA_PostSqlcaErrors(OA_ErrorList* list, tpe_sqlca_t* ca)
{
    if (list == nullptr || ca == nullptr)
        return;
    if (!list->keep)
        OA_ErrorListFree(list);
    // Each record consumes one message; a record that cannot be made ends
    // the loop (the remaining messages are lost, not looped on).
    while (OA_ErrorRec* rec = DB_ErrorFromSqlca(ca))
        OA_ErrorListAppend(list, rec);
}

void OA_FreeErrorSet(OA_ErrorSet* set)
{
    if (set == nullptr)
        return;
    // Entries may be null, since OA_GetErrors leaves gaps for records without text; free ignores
    // them. The set itself belongs to the caller.
    for (uint32_t i = 0; set->messages != nullptr && i < set->count; ++i)
        free(set->messages[i]);
    free(set->messages);
    set->messages = nullptr;
    set->count = 0;
}

static OA_ErrorList* FindList(uint32_t handle)
{
    // The handle is tried as a cursor, then a connection, then an environment, and the first match
    // decides.
    if (OA_Cursor* cursor = OA_LookupCursor(handle))
        return &cursor->errors;
    if (OA_Conn* conn = OA_LookupConn(handle))
        return &conn->errors;
    if (OA_Env* env = OA_LookupEnv(handle))
        return &env->errors;
    return nullptr;
}

int OA_GetErrors(uint32_t handle, OA_ErrorSet* out)
{
    OA_ErrorList* list = FindList(handle);
    if (list == nullptr || out == nullptr)
        return ERR_S1009;
    // The outputs are cleared first, so an empty list or a failed allocation leaves a valid empty
    // set.
    out->native = 0;
    out->count = 0;
    out->messages = nullptr;
    if (list->first == nullptr)
        return 0;
    uint32_t count = 0;
    for (OA_ErrorRec* r = list->first; r != nullptr; r = r->next)
        ++count;
    auto** messages = static_cast<char**>(calloc(count, sizeof(char*)));
    if (messages == nullptr)
        return ERR_S1001;
    uint32_t i = 0;
    for (OA_ErrorRec* r = list->first; r != nullptr; r = r->next, ++i) {
        // The index still advances, so a record without text leaves a null entry that is included
        // in count. Readers of the set must test each entry.
        if (r->text[0] == '\0')
            continue;
        const char* state = r->state != nullptr ? r->state : "";
        // The first pass only measures. Text "abc" with state "S1000" gives 17 + 3 + 10 + 5 + 1 =
        // 36 characters, so 37 bytes are allocated.
        int n = snprintf(nullptr, 0, "[Progress Server]%s[SQLSTATE:%s]", r->text, state);
        char* text = n >= 0 ? static_cast<char*>(malloc(static_cast<size_t>(n) + 1)) : nullptr;
        if (text == nullptr) {
            // Only the strings made so far are freed. The error list is untouched, so the errors
            // can be fetched again.
            for (uint32_t k = 0; k < i; ++k)
                free(messages[k]);
            free(messages);
            return ERR_S1001;
        }
        snprintf(text, static_cast<size_t>(n) + 1, "[Progress Server]%s[SQLSTATE:%s]", r->text, state);
        messages[i] = text;
    }
    // One native code stands for the whole set, that of the oldest error.
    out->native = static_cast<uint32_t>(list->first->native);
    out->count = count;
    out->messages = messages;
    // Fetching consumes the errors: a second call finds an empty list and returns a count of 0.
    OA_ErrorListFree(list);
    return 0;
}
