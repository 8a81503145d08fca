// scrs/cursors/sc_ops.h: the cursor library's operations, the slots SCR_Init
// writes into its copy of the agent's table (sc_ops.cc), as the composite
// slots (sc_composite.cc) build on them.
#pragma once

#include <cstdint>

#include "drv_pro9/drv_pro9.h"

int SCR_GetOption(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut);
int SCR_SetOption(uint32_t handle, uint32_t code, void* value);
int SCR_Connect(uint32_t env, OA_ConnectArgs* args, uint32_t* connOut);
int SCR_Disconnect(uint32_t conn);
int SCR_AllocStmt(uint32_t conn, uint32_t* cursorOut);
int SCR_FreeStmt(uint32_t cursor);
int SCR_Prepare(uint32_t cursor, const char* text);
int SCR_SetParams(uint32_t cursor, Dataset* params);
int SCR_SetParamDescs(uint32_t cursor, uint16_t count, const SCR_ParamDesc* descs);
int SCR_Execute(uint32_t cursor);
int SCR_ExecParams(uint32_t cursor, Dataset* params, uint16_t count, const SCR_ParamDesc* descs, int64_t* rowCount);
int SCR_CloseCursor(uint32_t cursor);
int SCR_MoreResults(uint32_t cursor);
int SCR_DescribeColumns(uint32_t cursor, uint16_t* countOut, ColDesc** records);
int SCR_DescribeColumnsEx(uint32_t cursor, uint16_t* countOut, uint16_t* entryCountOut, ColDesc** records,
                          OptionValue** attributes);
int SCR_GetErrors(uint32_t handle, OA_ErrorSet* out);
