// Agent cursors: allocation and release (slots 7 and 8) and the database
// statement record each cursor owns. The statement road (prepare, execute,
// fetch and the rest of the cursor's life) builds on these.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "drv_pro9/agent.h"

int DB_AllocStatement(DB_Conn* conn, OA_Cursor* cursor, DB_Stmt** out)
{
    *out = nullptr;
    auto* stmt = new (std::nothrow) DB_Stmt();
    if (stmt == nullptr)
        return ERR_S1001;
    stmt->conn = conn;
    stmt->cursor = cursor;
    *out = stmt;
    return 0;
}

void DB_FreeStatement(DB_Stmt* stmt)
{
    if (stmt == nullptr)
        return;
    if (stmt->in != nullptr)
        PRO_SQLDA_Deallocate(stmt->in);
    if (stmt->out != nullptr)
        PRO_SQLDA_Deallocate(stmt->out);
    delete stmt;
}

int OA_AllocCursor(uint32_t connHandle, uint32_t* cursorOut)
{
    if (cursorOut == nullptr)
        return ERR_S1009;
    *cursorOut = 0;
    OA_Conn* conn = OA_LookupConn(connHandle);
    if (conn == nullptr)
        return ERR_S1009;
    auto* cursor = new (std::nothrow) OA_Cursor();
    if (cursor == nullptr)
        return ERR_S1001;
    cursor->conn = conn;
    char name[32];
    snprintf(name, sizeof name, "CN%lX",
             static_cast<unsigned long>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cursor))));
    cursor->name = strdup(name);
    int rc = cursor->name != nullptr ? DB_AllocStatement(conn->db, cursor, &cursor->db) : static_cast<int>(ERR_S1001);
    if (rc == 0) {
        cursor->rowLimit = static_cast<uint32_t>(conn->options.maxRows);
        rc = OA_Register(&g_oaCursorTable, cursor, &cursor->handle);
    }
    if (rc != 0) {
        DB_FreeStatement(cursor->db);
        free(cursor->name);
        delete cursor;
        return rc;
    }
    *cursorOut = cursor->handle;
    return 0;
}

int OA_FreeCursor(uint32_t handle)
{
    OA_Cursor* cursor = OA_LookupCursor(handle);
    if (cursor == nullptr)
        return ERR_S1009;
    HT_Remove(&g_oaCursorTable, cursor->handle);
    OA_ErrorListFree(&cursor->errors);
    DB_FreeStatement(cursor->db);
    free(cursor->name);
    free(cursor->text);
    free(cursor->translated);
    free(cursor->paramDescs);
    if (cursor->params != nullptr) {
        DS_Free(cursor->params);
        delete cursor->params;
    }
    ColDesc_Free(cursor->cols, cursor->colCount);
    ColDesc_Free(cursor->pars, cursor->parCount);
    delete cursor;
    return 0;
}
