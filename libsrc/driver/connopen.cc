// Opening the agent connection of a connection record, disconnecting,
// transactions, and the agent's messages moved onto the ODBC handles.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/conn.h"
#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "dtc/dtc.h"
#include "util/util.h"

namespace {

// Works for 32-bit properties only: the size handed to the agent is fixed at 4 bytes and the
// length it reports is dropped. A nonzero result means the read failed, so callers set their
// variable to 0 beforehand.
int GetProp(DbcRecord* dbc, uint32_t code, uint32_t* value)
{
    uint16_t len = 0;
    return OpCall(&dbc->agent, &OpTable::GetProperty, dbc->agentConn, code, static_cast<void*>(value),
                  static_cast<uint16_t>(4), &len);
}

// The agent gets the address of this function's own copy of the value, which is valid only until
// the call returns.
int SetProp(DbcRecord* dbc, uint32_t code, uint32_t value)
{
    return OpCall(&dbc->agent, &OpTable::SetProperty, dbc->agentConn, code, static_cast<void*>(&value));
}

// Leaves state and error alone: ConnOpen has already stored 08004 and returns the unchanged state
// itself. The native code is 0 because the text comes from the driver and not from the agent.
void FailOpen(DbcRecord* dbc, const char* message)
{
    Trace("ConnOpen: %s", message);
    std::string text = std::string(kDriverMsgPrefix) + message;
    RecordPushMsg(dbc, text.c_str(), 0);
}

// Zeroes both handles, so later tests for 0 see that nothing is open. Messages must be pulled
// before this call, as PullAgentErrors needs a nonzero handle.
void FreeAgentEnv(DbcRecord* dbc)
{
    OpCall(&dbc->agent, &OpTable::FreeEnv, dbc->agentEnv);
    dbc->agentEnv = 0;
    dbc->agentConn = 0;
}

// Appends the messages of an agent handle to a record's list.
unsigned PullAgentErrors(DbcRecord* dbc, uint32_t handle, HandleHead* to)
{
    if (handle == 0)
        return 0;
    OA_ErrorSet set{};
    if (OpCall(&dbc->agent, &OpTable::GetErrors, handle, &set) != 0)
        return 0;
    unsigned n = 0;
    // Null entries are skipped and not counted, so the result can be smaller than set.count. The
    // texts of one set share a single native code.
    for (uint32_t i = 0; i < set.count; ++i) {
        if (set.messages[i] == nullptr)
            continue;
        RecordPushMsg(to, set.messages[i], set.native);
        ++n;
    }
    OA_FreeErrorSet(&set);
    return n;
}

// The capability flags from the mask (or, without one, property by property).
void ReadCapabilities(DbcRecord* dbc)
{
    // Cleared first, so a second connect on the same record cannot inherit flags from another
    // server. The path without a mask never asks for cn_cap200, cn_cap400, cn_hasExecuteDesc,
    // cn_cap1000, cn_cap4000 and cn_hasXA, which therefore stay 0 there; with cn_hasXA at 0,
    // enlisting is refused with IM001.
    dbc->cn_needbind = dbc->cn_hasMoreRes = dbc->cn_hasParamOp = dbc->cn_spOutDeferFetch = 0;
    dbc->cn_hasScrlCurs = dbc->cn_hasDynMixCurs = dbc->cn_hasV2DAE = dbc->cn_hasExecute2 = 0;
    dbc->cn_cap200 = dbc->cn_cap400 = dbc->cn_hasExecuteDesc = dbc->cn_cap1000 = dbc->cn_cap4000 = 0;
    dbc->cn_hasXA = 0;
    uint32_t mask = 0;
    if (GetProp(dbc, OA_PROP_CAPMASK, &mask) == 0) {
        dbc->cn_needbind = (mask & OA_CAP_NEEDBIND) ? 1 : 0;
        dbc->cn_hasMoreRes = (mask & OA_CAP_MORERESULTS) ? 1 : 0;
        dbc->cn_hasParamOp = (mask & OA_CAP_PARAMOP) ? 1 : 0;
        dbc->cn_hasScrlCurs = (mask & OA_CAP_SCROLL) ? 1 : 0;
        dbc->cn_hasDynMixCurs = (mask & OA_CAP_DYNMIX) ? 1 : 0;
        dbc->cn_hasV2DAE = (mask & OA_CAP_V2DAE) ? 1 : 0;
        dbc->cn_spOutDeferFetch = (mask & OA_CAP_SPOUTDEFER) ? 1 : 0;
        dbc->cn_hasExecute2 = (mask & OA_CAP_EXECUTE2) ? 1 : 0;
        dbc->cn_cap200 = (mask & OA_CAP_200) ? 1 : 0;
        dbc->cn_cap400 = (mask & OA_CAP_EXTCOLDESC) ? 1 : 0;
        dbc->cn_hasExecuteDesc = (mask & OA_CAP_EXECUTEDESC) ? 1 : 0;
        dbc->cn_cap1000 = (mask & OA_CAP_1000) ? 1 : 0;
        dbc->cn_cap4000 = (mask & OA_CAP_4000) ? 1 : 0;
        dbc->cn_hasXA = (mask & OA_CAP_XA) ? 1 : 0;
        // The agent's answer replaces whatever the flag held before the connect. An explicit
        // choice of the application is put back later by ApplyExplicitAttributes.
        if (mask & OA_CAP_AUTOCOMMIT)
            dbc->flags |= kDbcAutocommit;
        else
            dbc->flags &= static_cast<uint16_t>(~kDbcAutocommit);
        return;
    }
    // A property that cannot be read counts as not supported, the same as one that reads 0.
    auto flag = [dbc](uint32_t code) {
        uint32_t v = 0;
        return GetProp(dbc, code, &v) == 0 && v != 0 ? 1u : 0u;
    };
    dbc->cn_needbind = flag(OA_PROP_NEEDBIND);
    dbc->cn_hasMoreRes = flag(OA_PROP_HASMORERES);
    dbc->cn_hasParamOp = flag(OA_PROP_HASPARAMOP);
    dbc->cn_hasScrlCurs = flag(OA_PROP_HASSCRLCURS);
    dbc->cn_hasDynMixCurs = flag(OA_PROP_HASDYNMIXCURS);
    dbc->cn_hasV2DAE = flag(OA_PROP_HASV2DAE);
    dbc->cn_spOutDeferFetch = flag(OA_PROP_SPOUTDEFER);
    dbc->cn_hasExecute2 = flag(OA_PROP_HASEXECUTE2);
    dbc->flags &= static_cast<uint16_t>(~kDbcAutocommit);
    if (flag(OA_PROP_AUTOCOMMIT))
        dbc->flags |= kDbcAutocommit;
}

// Attributes the application set before connecting: unixODBC replays them
// just before the connect, which then sets autocommit from the agent.
void ApplyExplicitAttributes(DbcRecord* dbc)
{
    // A negative value means the application never chose a mode; 0 is a real choice, autocommit
    // off. The flag follows only when the agent accepts the property, so it keeps matching what
    // the agent does.
    if (dbc->cs.explicitAutocommit >= 0) {
        uint32_t on = dbc->cs.explicitAutocommit != 0 ? 1 : 0;
        if (SetProp(dbc, OA_PROP_AUTOCOMMIT, on) == 0) {
            if (on)
                dbc->flags |= kDbcAutocommit;
            else
                dbc->flags &= static_cast<uint16_t>(~kDbcAutocommit);
        }
    }
    if (dbc->cs.explicitAccessMode >= 0) {
        uint32_t ro = dbc->cs.explicitAccessMode == SQL_MODE_READ_ONLY ? 1 : 0;
        // The result is not looked at: a refused access mode does not undo a connection that is
        // already open.
        SetProp(dbc, OA_PROP_READONLY, ro);
    }
    // Zero stands for no level chosen, and the agent keeps the level it has.
    if (dbc->cs.txnIsolation != 0)
        SetProp(dbc, OA_PROP_ISOLATION, dbc->cs.txnIsolation);
}

}  // namespace

// Takes a record from state 1 to state 2: bind the agent, allocate its environment, build the
// arguments, connect, then read and set properties. Every failure up to the connect leaves state
// at 1 and the reason in error. A record that is already open also returns 2, with error S1010, so
// the return value alone does not tell the two apart.
uint32_t ConnOpen(DbcRecord* dbc, int width)
{
    if (dbc->state != 1) {
        dbc->error = ERR_S1010;
        return dbc->state;
    }
    dbc->agentConn = 0;
    dbc->agentEnv = 0;
    // Set in advance for the failures before the connect. A failed connect puts the agent's own
    // code in its place, and success clears it.
    dbc->error = ERR_08004;
    if (BindAgent(&dbc->agent) != 0 || dbc->agent.ops == nullptr) {
        FailOpen(dbc, "Unable to initialize driver");
        return dbc->state;
    }
    SetAgentThreadingFlag(&dbc->agent);
    if (OpCall(&dbc->agent, &OpTable::AllocEnv, static_cast<void*>(dbc), &dbc->agentEnv) != 0) {
        dbc->agentEnv = 0;
        FailOpen(dbc, "Unable to allocate server handle");
        return dbc->state;
    }

    std::string server;
    const char* host = dbc->settings[CS_HOST] != nullptr ? dbc->settings[CS_HOST] : "";
    const char* port = dbc->settings[CS_PORT];
    if (port != nullptr && port[0] != '\0') {
        char* end = nullptr;
        // The port is appended only if the whole text is a number from 1 to 65535. Host "db1" with
        // port "5162" gives "db1:5162"; with "5162x" strtol stops at the x, *end is not zero, and
        // the server is just "db1". The length test keeps host, colon and port within 255
        // characters.
        long p = strtol(port, &end, 10);
        if (end != nullptr && *end == '\0' && p >= 1 && p <= 65535 && strlen(host) + strlen(port) < 255)
            server = std::string(host) + ":" + port;
        else
            server = host;
    } else {
        server = host;
    }

    dbc->cn_narrowText = 0;
    std::string options = dbc->settings[CS_AGENTOPTS] != nullptr ? dbc->settings[CS_AGENTOPTS] : "";
#if DRV_UNICODE
    // The marker goes ahead of the configured options and is copied by length, four bytes, not up
    // to a terminator.
    if (width == 'W')
        options = std::string(kOaWideMarker, 4) + options;
#endif

    std::string dsn = dbc->settings[CS_DSN] != nullptr ? dbc->settings[CS_DSN] : "Default";
    std::string empty;
    // The arguments hold bare pointers into the local strings and the record's settings, so those
    // strings must stay alive and unchanged until Connect returns. User and password are never
    // null here, while serverType, database and serverOptions may be.
    OA_ConnectArgs args{};
    args.serverName = server.data();
    args.options = options.data();
    args.serverType = dbc->settings[CS_SVTYPE];
    args.database = dbc->settings[CS_DATABASE];
    args.dsn = dsn.data();
    args.serverOptions = dbc->settings[CS_DBOPTS];
    args.readOnly = (dbc->flags & kDbcReadOnly) ? 1 : 0;
    args.user = dbc->settings[CS_UID] != nullptr ? dbc->settings[CS_UID] : empty.data();
    args.password = dbc->settings[CS_PWD] != nullptr ? dbc->settings[CS_PWD] : empty.data();
    args.wait = dbc->connectWait != 0 ? 99 : 0;
    args.option40 = (dbc->flags & kDbcConnectOpt40) ? 1 : 0;

    int rc = OpCall(&dbc->agent, &OpTable::Connect, dbc->agentEnv, &args, &dbc->agentConn);
    if (rc != 0) {
        dbc->error = static_cast<uint32_t>(rc);
        Trace("ConnOpen: %s", "Unable to allocate connection handle");
        // Connection messages come first, then those of the environment. Both pulls have to
        // precede FreeAgentEnv, which zeroes the handles they use.
        PullAgentErrors(dbc, dbc->agentConn, dbc);
        PullAgentErrors(dbc, dbc->agentEnv, dbc);
        FreeAgentEnv(dbc);
        return dbc->state;
    }

#if DRV_UNICODE
    // A wide caller needs the agent to confirm with exactly 1. A failed read or another value sets
    // cn_narrowText, which was cleared above so that an earlier connect leaves no trace.
    if (width == 'W') {
        uint32_t wide = 0;
        if (GetProp(dbc, OA_PROP_WIDE, &wide) != 0 || wide != 1)
            dbc->cn_narrowText = 1;
    }
#else
    (void)width;
#endif

    // From here on the connection counts as open; property calls that fail below do not take it
    // back to state 1.
    dbc->state = 2;
    dbc->error = 0;
    // Answers cached from an earlier connection may not hold for this server.
    CN_ResetInfoCache(dbc);
    CN_LoadOpTable(dbc, 1);
    ReadCapabilities(dbc);
    if (TraceOn()) {
        Trace("cn_needbind=%d", static_cast<int>(dbc->cn_needbind));
        Trace("cn_hasMoreRes=%d", static_cast<int>(dbc->cn_hasMoreRes));
        Trace("cn_hasParamOp=%d", static_cast<int>(dbc->cn_hasParamOp));
        Trace("cn_hasScrlCurs=%d", static_cast<int>(dbc->cn_hasScrlCurs));
        Trace("cn_hasDynMixCurs=%d", static_cast<int>(dbc->cn_hasDynMixCurs));
        Trace("cn_hasV2DAE=%d", static_cast<int>(dbc->cn_hasV2DAE));
        Trace("cn_spOutDeferFetch=%d", static_cast<int>(dbc->cn_spOutDeferFetch));
        Trace("cn_hasExecute2=%d", static_cast<int>(dbc->cn_hasExecute2));
        Trace("autocommit=%d", (dbc->flags & kDbcAutocommit) ? 1 : 0);
    }
    if (dbc->flags & kDbcDriverOpt20)
        SetProp(dbc, OA_PROP_DRIVEROPT20, 1);
    if (dbc->flags & kDbcDriverOpt80)
        SetProp(dbc, OA_PROP_DRIVEROPT80, 1);
    uint32_t extra = dbc->extraOption;
    // With no level configured, or one the agent refuses, the level in force is read back and
    // remembered in extraOption. A failed read or a 0 leaves the field as it was.
    if (extra == 0 || SetProp(dbc, OA_PROP_ISOLATION, extra) != 0) {
        uint32_t v = 0;
        if (GetProp(dbc, OA_PROP_ISOLATION, &v) == 0 && v != 0)
            dbc->extraOption = v;
    }
    SetProp(dbc, OA_PROP_ODBCVERSION, dbc->env != nullptr ? dbc->env->odbcVersion : 2u);
    // Runs last, so an isolation level or autocommit mode set by the application wins over the
    // configured level and the agent's own mode.
    ApplyExplicitAttributes(dbc);
    return dbc->state;
}

void CN_LoadOpTable(DbcRecord* dbc, uint16_t type)
{
    OA_OpTableRequest req{};
    req.type = type;
    int rc = OpCall(&dbc->agent, &OpTable::GetOpTable, dbc->agentConn, &req);
    // An empty table is treated like a failed call: the three fields are reset together, so
    // convRows never promises rows behind a null pointer.
    if (rc != 0 || req.rows == nullptr || req.count == 0) {
        dbc->convType = 0;
        dbc->convRows = 0;
        dbc->convTable = nullptr;
        Trace("GetOpTable failed for type %d", static_cast<int>(type));
        return;
    }
    dbc->convType = type;
    dbc->convRows = req.count;
    // The pointer is stored and the rows are not copied, so the table must outlive its use through
    // the record.
    dbc->convTable = req.rows;
}

// Reads the environment handle, whereas CN_GetAgentErrorsTo reads the connection handle.
unsigned CN_GetAgentErrors(DbcRecord* dbc) { return PullAgentErrors(dbc, dbc->agentEnv, dbc); }

unsigned CN_GetAgentErrorsTo(DbcRecord* dbc, StmtRecord* stmt)
{
    // A null statement sends the messages to the connection's own list. The cast gives both
    // branches of the conditional a common type.
    return PullAgentErrors(dbc, dbc->agentConn, stmt != nullptr ? static_cast<HandleHead*>(stmt) : dbc);
}

int CN_Transact(DbcRecord* dbc, unsigned type)
{
    Trace(type != 0 ? "[Rollback]" : "[Commit]");
    // The state is tested before the type, so a closed connection reports 08003 even when the type
    // is invalid too.
    if (dbc->state != 2) {
        dbc->error = ERR_08003;
        return -1;
    }
    if (type != SQL_COMMIT && type != SQL_ROLLBACK) {
        dbc->error = ERR_S1012;
        return -1;
    }
    int rc = OpCall(&dbc->agent, type == SQL_COMMIT ? &OpTable::Commit : &OpTable::Rollback, dbc->agentConn);
    // On success rc is 0, which also clears an error left by an earlier call.
    dbc->error = static_cast<uint32_t>(rc);
    if (rc != 0) {
        CN_GetAgentErrorsTo(dbc, nullptr);
        return -1;
    }
    return 0;
}

void CN_ResetInfoCache(DbcRecord* dbc)
{
    // Numbers are filled with all ones as the empty mark, and texts are freed and set to null. The
    // texts must therefore come from malloc or strdup, and a repeated call is harmless because
    // free accepts null. The loops go by reference; by value they would change copies.
    for (uint32_t& v : dbc->cs.infoU32)
        v = 0xFFFFFFFFu;
    for (uint16_t& v : dbc->cs.infoU16)
        v = 0xFFFF;
    for (char*& t : dbc->cs.infoText) {
        free(t);
        t = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Disconnect and transactions
// ---------------------------------------------------------------------------

SQLRETURN DoDisconnect(DbcRecord* dbc)
{
    if (dbc->state != 2)
        return SetError(dbc, ERR_08003);
    int rc = CN_Disconnect(dbc);
    if (rc != 0)
        dbc->error = static_cast<uint32_t>(rc);
    // Success needs both a zero result and a record that is back in state 1.
    return rc != 0 || dbc->state != 1 ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN DoTransactDbc(DbcRecord* dbc, unsigned type)
{
    return CN_Transact(dbc, type & 0xFFFF) == 0 ? SQL_SUCCESS : SQL_ERROR;
}

namespace {

// Carries the arguments through the void pointer of the connection walk. Nothing resets failed, so
// one failure decides the final result.
struct EnvTransact {
    unsigned type;
    EnvRecord* env;
    bool failed;
};

void TransactOne(DbcRecord* dbc, void* arg)
{
    auto* t = static_cast<EnvTransact*>(arg);
    // The connection's own error is put back at the end, because the result of this call belongs
    // to the environment. If two connections fail, the later one's code overwrites the earlier
    // one's in env->error.
    uint32_t kept = dbc->error;
    dbc->error = 0;
    if (CN_Transact(dbc, t->type) != 0) {
        t->env->error = dbc->error;
        t->failed = true;
    }
    dbc->error = kept;
}

}  // namespace

SQLRETURN DoTransactEnv(EnvRecord* env, unsigned type)
{
    EnvTransact t{type & 0xFFFF, env, false};
    // Connections that are not open fail with 08003 as the others commit.
    for (DbcRecord* dbc = env->conns; dbc != nullptr; dbc = dbc->next) {
        // The whole list is checked before anything is sent, so one busy connection refuses the
        // call with no transaction ended on the others.
        if (dbc->busy != nullptr)
            return SetError(env, ERR_S1010);
    }
    for (DbcRecord* dbc = env->conns; dbc != nullptr; dbc = dbc->next) {
        if (dbc->state != 2) {
            env->error = ERR_08003;
            t.failed = true;
        }
    }
    if (EnvForEachConnUnlocked(env, TransactOne, &t) != 0)
        return SetError(env, ERR_S1010);
    return t.failed ? SQL_ERROR : SQL_SUCCESS;
}
