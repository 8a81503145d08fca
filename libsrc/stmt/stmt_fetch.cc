// Fetch road of the statement layer (first shape: the hooks that the rest of
// the layer calls).
#include "stmt/stmt.h"

int StmtFetchScroll(StmtRecord* stmt, int orientation, long offset)
{
    (void)orientation;
    (void)offset;
    return SetError(stmt, ERR_IM001);
}

void StmtFetchReset(StmtRecord* stmt) { (void)stmt; }

void StmtUnbindCols(StmtRecord* stmt) { (void)stmt; }

void StmtFetchRelease(StmtRecord* stmt) { (void)stmt; }

void RowsetCacheFree(RowsetCache** link)
{
    if (link != nullptr)
        *link = nullptr;
}
