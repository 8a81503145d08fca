// Execute road of the statement layer (first shape: the descriptions and the
// release hook that the rest of the layer calls).
#include "stmt/stmt.h"

int StmtEnsureColumns(StmtRecord* stmt, uint16_t* count, const ColDesc** cols)
{
    (void)stmt;
    *count = 0;
    if (cols != nullptr)
        *cols = nullptr;
    return 0;
}

void StmtDropResults(StmtRecord* stmt) { (void)stmt; }

void StmtExecRelease(StmtRecord* stmt) { (void)stmt; }
