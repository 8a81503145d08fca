// Connection options (ODBC 2) and connection attributes (ODBC 3): the
// attribute fronts filter and normalise, the option cores keep the values
// and pass the database-relevant ones to the agent's properties.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/conn.h"
#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "dtc/dtc.h"
#include "scrs/scrs.h"
#include "util/util.h"

namespace {

constexpr uintptr_t kQuietNeverSet = ~static_cast<uintptr_t>(1);  // all bits one except the lowest
// One value for the whole process, not one per connection: what is set through one connection is
// read back through any other.
uintptr_t g_quietMode = kQuietNeverSet;

// Fixed size of an ODBC 2 option string buffer.
constexpr long kOptionStringMax = SQL_MAX_OPTION_STRING_LENGTH;

// Indices of DbcRecord::stmtDefaults (the statement options that do not
// live in the cursor defaults).
enum { SD_BIND_TYPE = 0, SD_MAX_LENGTH = 1, SD_MAX_ROWS = 2, SD_NOSCAN = 3, SD_QUERY_TIMEOUT = 4 };

// A connection without an environment counts as ODBC 2, in line with the version ConnOpen reports
// to the agent in that case.
bool Odbc3(const DbcRecord* dbc) { return dbc->env != nullptr && dbc->env->odbcVersion >= SQL_OV_ODBC3; }
bool Connected(const DbcRecord* dbc) { return dbc->state == 2; }

// Both ends of a range belong to it, so a single number is written as a pair of equal values.
bool InList(unsigned option, std::initializer_list<std::pair<unsigned, unsigned>> ranges)
{
    for (const auto& r : ranges)
        if (option >= r.first && option <= r.second)
            return true;
    return false;
}

// Numeric options that may be set. The gaps matter: 1207 and 1209 can only be read, and 1212, 1214
// and 1254 carry text. Setting 1209 therefore matches neither this test nor the text test and ends
// in S1092.
bool DriverU32Option(unsigned o)
{
    return InList(o, {{1201, 1206},
                      {1208, 1208},
                      {1210, 1211},
                      {1213, 1213},
                      {1215, 1219},
                      {1252, 1253},
                      {1255, 1259},
                      {1262, 1262}});
}
bool DriverU32OptionGet(unsigned o) { return DriverU32Option(o) || o == 1207 || o == 1209; }
bool DriverTextOption(unsigned o) { return o == 1212 || o == 1214 || o == 1254; }

// The pointer leads to a 32-bit number or to a text, depending on the code; nothing here checks
// that the two fit together.
int SetProp(DbcRecord* dbc, uint32_t code, void* value)
{
    return OpCall(&dbc->agent, &OpTable::SetProperty, dbc->agentConn, code, value);
}

// The length the agent reports is dropped, so callers that read text must end the buffer
// themselves.
int GetProp(DbcRecord* dbc, uint32_t code, void* buffer, uint16_t size)
{
    uint16_t len = 0;
    return OpCall(&dbc->agent, &OpTable::GetProperty, dbc->agentConn, code, buffer, size, &len);
}

// A failed agent property set: its row on the connection and its messages
// moved over.
SQLRETURN AgentFailure(DbcRecord* dbc, int rc)
{
    // The null statement puts the agent's messages on the connection's list, next to the code that
    // SetError records.
    CN_GetAgentErrorsTo(dbc, nullptr);
    return SetError(dbc, static_cast<uint32_t>(rc));
}

SQLRETURN SetU32Prop(DbcRecord* dbc, uint32_t code, uint32_t value)
{
    int rc = SetProp(dbc, code, &value);
    return rc == 0 ? SQL_SUCCESS : AgentFailure(dbc, rc);
}

// A text argument of a call as UTF-8 (wide calls pass UTF-16).
std::string ArgText(const void* value, int width)
{
    // A null argument becomes an empty string, so callers that must tell the two apart have to
    // test the pointer first. Any other argument must be terminated, as no length is passed.
    if (value == nullptr)
        return std::string();
    if (width == 'W') {
        // The converted copy belongs to this function and is freed once the string has taken it. A
        // conversion that returns null also gives an empty string.
        char* utf8 = wide_to_utf8_dup(static_cast<const char16_t*>(value));
        std::string s = utf8 != nullptr ? utf8 : "";
        free(utf8);
        return s;
    }
    return std::string(static_cast<const char*>(value));
}

// Joins a distributed transaction, or leaves it when the pointer is null. dbc->dtc holds the
// enlistment object and dtcEnlisted tells whether it is in force; both change together, and the
// object is released here when the connection leaves.
SQLRETURN Enlist(DbcRecord* dbc, void* transaction)
{
    // Needs an ODBC 3 environment and an agent that reported XA. The flag is read during the
    // connect, so a connection that was never open normally stops here with IM001 before the state
    // test.
    if (!Odbc3(dbc) || !dbc->cn_hasXA)
        return SetError(dbc, ERR_IM001);
    if (!Connected(dbc))
        return SetError(dbc, ERR_08003);
    if (transaction == nullptr) {
        if (!dbc->dtcEnlisted)
            return SetError(dbc, ERR_25000);
        RD_Release(dbc->dtc);
        dbc->dtc = nullptr;
        dbc->dtcEnlisted = 0;
        return SQL_SUCCESS;
    }
    if (dbc->dtcEnlisted)
        return SQL_SUCCESS;
    if (XA_Init() != 0)
        return SetError(dbc, ERR_IM932);
    // An object still held without being enlisted is released before a new one takes its place.
    if (dbc->dtc != nullptr) {
        RD_Release(dbc->dtc);
        dbc->dtc = nullptr;
    }
    auto setting = [dbc](int i) { return dbc->settings[i] != nullptr ? dbc->settings[i] : ""; };
    std::string cs =
        std::string("DSN=") + setting(CS_DSN) + ";UID=" + setting(CS_UID) + ";PWD=" + setting(CS_PWD) + ";";
    // The object is given the agent handles, the agent binding and both locks of this connection,
    // so it works on the session that is already open.
    void* rd =
        RD_Create(transaction, dbc->agentEnv, dbc->agentConn, &dbc->agent, &dbc->agentLock, &dbc->callLock, cs.c_str());
    explicit_bzero(cs.data(), cs.size());  // it holds the password
    if (rd == nullptr)
        return SetError(dbc, ERR_IM932);
    // The record takes ownership only after both steps succeed. Otherwise the object is released
    // below and the connection stays as not enlisted.
    if (RD_Connect(rd) == 0 && RD_Enlist(rd) == 0) {
        dbc->dtc = rd;
        dbc->dtcEnlisted = 1;
        return SQL_SUCCESS;
    }
    RD_Release(rd);
    return SetError(dbc, ERR_IM932);
}

// Text answers of the option core (105, 106, 109, 1212, 1214, 1254) into a
// string: SQL_SUCCESS, SQL_NO_DATA or SQL_ERROR.
SQLRETURN GetOptionText(DbcRecord* dbc, unsigned option, std::string* out)
{
    switch (option) {
    case SQL_OPT_TRACEFILE:
        *out = "";
        return SQL_SUCCESS;
    // No library name was set: this is reported as SQL_NO_DATA rather than as an empty text, and
    // both getters pass it on unchanged.
    case SQL_TRANSLATE_DLL:
        if (dbc->cs.translateDll == nullptr)
            return SQL_NO_DATA;
        *out = dbc->cs.translateDll;
        return SQL_SUCCESS;
    case SQL_CURRENT_QUALIFIER: {
        // Before a connect there is no agent to ask, so the answer is an empty name with success.
        if (dbc->agentConn == 0) {
            *out = "";
            return SQL_SUCCESS;
        }
        char buf[256] = {};
        int rc = GetProp(dbc, OA_PROP_CURRENTDB, buf, sizeof buf);
        // An agent that does not know the property answers IM001; the application sees S1092, the
        // code for an unknown option. Other codes pass through.
        if (rc != 0)
            return SetError(dbc, rc == ERR_IM001 ? static_cast<uint32_t>(ERR_S1092) : static_cast<uint32_t>(rc));
        // Guarantees an end even if the agent filled all 256 bytes, so at most 255 bytes of the
        // name are returned.
        buf[sizeof buf - 1] = '\0';
        *out = buf;
        return SQL_SUCCESS;
    }
    // Reached by the driver's text options 1212, 1214 and 1254, which IsTextOption lets through
    // along with the three cases above.
    default: {
        if (!Connected(dbc)) {
            *out = "";
            return SQL_SUCCESS;
        }
        char buf[256] = {};
        int rc = GetProp(dbc, OA_ConnAttrText(option), buf, sizeof buf);
        if (rc != 0)
            return SetError(dbc, rc == ERR_IM001 ? static_cast<uint32_t>(ERR_S1092) : static_cast<uint32_t>(rc));
        buf[sizeof buf - 1] = '\0';
        *out = buf;
        return SQL_SUCCESS;
    }
    }
}

// Has to agree with the cases of GetOptionText: an option added here without a case there would be
// looked up as a driver text option.
bool IsTextOption(unsigned option)
{
    return option == SQL_OPT_TRACEFILE || option == SQL_TRANSLATE_DLL || option == SQL_CURRENT_QUALIFIER ||
           DriverTextOption(option);
}

}  // namespace

// Stores the value as the default for statements allocated later, then hands it to the statements
// that already exist. The option is checked first, so a refused value changes neither.
SQLRETURN SetConnStmtOptionDefault(DbcRecord* dbc, unsigned option, unsigned long value)
{
    auto v = static_cast<uint32_t>(value);
    SCR_CursorState* d = dbc->cursorDefaults;
    switch (option) {
    case SQL_QUERY_TIMEOUT:
        dbc->stmtDefaults[SD_QUERY_TIMEOUT] = v;
        break;
    case SQL_MAX_ROWS:
        dbc->stmtDefaults[SD_MAX_ROWS] = v;
        break;
    case SQL_NOSCAN:
        dbc->stmtDefaults[SD_NOSCAN] = v;
        break;
    case SQL_MAX_LENGTH:
        dbc->stmtDefaults[SD_MAX_LENGTH] = v;
        break;
    case SQL_BIND_TYPE:
        dbc->stmtDefaults[SD_BIND_TYPE] = v;
        break;
    // The defaults pass the checks of the statement option: a value the
    // statements would refuse is refused here too.
    case SQL_CURSOR_TYPE:
        // v is unsigned, so one upper bound is enough: 0 (forward only) to 3 (static) pass, and 4
        // gives S1024.
        if (v > SQL_CURSOR_STATIC)
            return SetError(dbc, ERR_S1024);
        d->cursorType = v;
        break;
    case SQL_CONCURRENCY:
        // Concurrency starts at 1, so 0 is refused as well as anything above SQL_CONCUR_VALUES,
        // which is 4.
        if (v < SQL_CONCUR_READ_ONLY || v > SQL_CONCUR_VALUES)
            return SetError(dbc, ERR_S1024);
        d->concurrency = v;
        break;
    case SQL_KEYSET_SIZE:
        // Taken whole, as the statement option takes it: a value beyond what
        // the cursor library holds asks for the largest (01S02 below).
        d->keysetSize = value > kMaxKeysetSize ? kMaxKeysetSize : v;
        break;
    case SQL_ROWSET_SIZE:
        d->rowsetSize = v;
        break;
    case SQL_SIMULATE_CURSOR:
        d->simulateCursor = v;
        break;
    case SQL_RETRIEVE_DATA:
        d->retrieveData = v;
        break;
    case SQL_USE_BOOKMARKS:
        d->useBookmarks = v;
        break;
    default:
        return SetError(dbc, ERR_S1092);
    }
    SQLRETURN result = SQL_SUCCESS;
    // Tests the full value and not v: with a 64-bit unsigned long, 4294967297 narrows to 1 in v
    // and would look like a small, valid size.
    if (option == SQL_KEYSET_SIZE && value > kMaxKeysetSize) {
        dbc->error = ERR_01S02;
        result = SQL_SUCCESS_WITH_INFO;
    }
    // Without a registered hook no statement is told, and storing the default is all that happens.
    if (g_stmtHooks.setOption == nullptr)
        return result;
    // Every statement of the connection takes the option; one that takes it
    // changed (01S02) passes its message on and the others still take it.
    for (StmtRecord* stmt = dbc->stmts; stmt != nullptr; stmt = stmt->next) {
        SQLRETURN rc = g_stmtHooks.setOption(stmt, option, value);
        if (rc == SQL_SUCCESS)
            continue;
        dbc->error = stmt->error;
        // A real failure ends the loop at once. The default and the statements already visited
        // keep the new value.
        if (rc != SQL_SUCCESS_WITH_INFO)
            return rc;
        result = rc;
    }
    return result;
}

namespace {

// A flag of dbc->flags on or off.
void SetFlag(DbcRecord* dbc, uint16_t flag, bool on)
{
    // The complement is computed as int, so the cast brings it back to the 16 bits of the flags.
    if (on)
        dbc->flags |= flag;
    else
        dbc->flags &= static_cast<uint16_t>(~flag);
}

// SQL_ACCESS_MODE: the agent's read-only property when connected, and the
// mode kept for the next connect.
SQLRETURN SetAccessMode(DbcRecord* dbc, unsigned long value)
{
    // The agent is asked first: if it refuses, the function returns before the kept mode and the
    // flag change, and both still describe the connection as it is.
    if (Connected(dbc)) {
        SQLRETURN rc = SetU32Prop(dbc, OA_PROP_READONLY, value != 0 ? 1 : 0);
        if (rc != SQL_SUCCESS)
            return rc;
    }
    // ApplyExplicitAttributes sends this mode again after the next connect.
    if (value == SQL_MODE_READ_ONLY || value == SQL_MODE_READ_WRITE)
        dbc->cs.explicitAccessMode = static_cast<int32_t>(value);
    if (value == SQL_MODE_READ_ONLY)
        dbc->flags |= kDbcReadOnly;
    else if (value == SQL_MODE_READ_WRITE)
        dbc->flags &= static_cast<uint16_t>(~kDbcReadOnly);
    return SQL_SUCCESS;
}

// SQL_ATTR_ASYNC_ENABLE (ODBC 2: SQL_ASYNC_ENABLE): the connection's value,
// 1 for any nonzero one, taken by every statement it has and will have. No
// call runs asynchronously: each completes before it returns.
void SetAsyncEnable(DbcRecord* dbc, unsigned long value)
{
    dbc->cs.asyncEnable = value != 0 ? 1 : 0;
    for (StmtRecord* stmt = dbc->stmts; stmt != nullptr; stmt = stmt->next)
        stmt->asyncEnable = dbc->cs.asyncEnable;
}

// SQL_AUTOCOMMIT: the agent's property when connected, and the mode kept.
SQLRETURN SetAutocommit(DbcRecord* dbc, unsigned long value)
{
    if (Connected(dbc)) {
        SQLRETURN rc = SetU32Prop(dbc, OA_PROP_AUTOCOMMIT, value != 0 ? 1 : 0);
        if (rc != SQL_SUCCESS)
            return rc;
    }
    // Replaces the negative never-set mark with 0 or 1, so from now on each connect sends the
    // choice to the agent.
    dbc->cs.explicitAutocommit = value != 0 ? 1 : 0;
    SetFlag(dbc, kDbcAutocommit, value != 0);
    return SQL_SUCCESS;
}

// SQL_TRANSLATE_DLL: the library's name, kept (none for a null value).
SQLRETURN SetTranslateDll(DbcRecord* dbc, unsigned long value, int width)
{
    // The old name is freed and the pointer cleared before the new one is built, so a failed
    // strdup leaves null and not a pointer to freed memory.
    free(dbc->cs.translateDll);
    dbc->cs.translateDll = nullptr;
    if (value != 0) {
        // The option interface carries pointers as integers; this turns the number back into the
        // application's text.
        std::string text = ArgText(reinterpret_cast<const void*>(value), width);
        dbc->cs.translateDll = strdup(text.c_str());
        if (dbc->cs.translateDll == nullptr)
            return SetError(dbc, ERR_S1001);
    }
    return SQL_SUCCESS;
}

// SQL_TXN_ISOLATION: the agent's property when connected, and the level kept.
SQLRETURN SetIsolation(DbcRecord* dbc, uint32_t level)
{
    if (Connected(dbc)) {
        SQLRETURN rc = SetU32Prop(dbc, OA_PROP_ISOLATION, level);
        if (rc != SQL_SUCCESS)
            return rc;
    }
    // A kept level of 0 reads as never set: ConnOpen then sends nothing, and DoGetConnectOption
    // asks the agent instead.
    dbc->cs.txnIsolation = level;
    return SQL_SUCCESS;
}

// SQL_CURRENT_QUALIFIER: the connection's database, while no statement has
// a result open (24000); nothing before the connect.
SQLRETURN SetCurrentQualifier(DbcRecord* dbc, unsigned long value, int width)
{
    if (!Connected(dbc))
        return SQL_SUCCESS;
    for (StmtRecord* stmt = dbc->stmts; stmt != nullptr; stmt = stmt->next)
        if (stmt->state == StmtState::Executed)
            return SetError(dbc, ERR_24000);
    std::string text = ArgText(reinterpret_cast<const void*>(value), width);
    int rc = SetProp(dbc, OA_PROP_CATALOG, text.data());
    if (rc != 0)
        return AgentFailure(dbc, rc);
    // The setting changes only after the agent has switched, and the next connect opens this
    // database. The old text is freed here, so the settings must be heap strings.
    free(dbc->settings[CS_DATABASE]);
    dbc->settings[CS_DATABASE] = strdup(text.c_str());
    return SQL_SUCCESS;
}

// The failover options: 1280 the notification function (failover on or
// off), 1281 the context it is given. Connected, failover-capable
// connections only.
SQLRETURN SetFailover(DbcRecord* dbc, unsigned option, unsigned long value)
{
    if (!Connected(dbc))
        return SetError(dbc, ERR_S1010);
    if (!dbc->cs.failoverCapable)
        return SetError(dbc, ERR_S1C00);
    // The agent is told first, on for a nonzero pointer and off for null. If it refuses, the
    // function set earlier stays in place.
    if (option == 1280) {
        SQLRETURN rc = SetU32Prop(dbc, OA_PROP_FAILOVER, value != 0 ? 1 : 0);
        if (rc != SQL_SUCCESS)
            return rc;
        dbc->failoverNotify = reinterpret_cast<FailoverFn>(value);
    } else {
        // The context is kept by the driver alone; the agent is not called for it.
        dbc->failoverContext = reinterpret_cast<void*>(value);
    }
    return SQL_SUCCESS;
}

// The driver's own options, numbers and texts, passed to the agent once
// connected (ignored before); S1092 for any other option.
SQLRETURN SetDriverOption(DbcRecord* dbc, unsigned option, unsigned long value, int width)
{
    if (DriverU32Option(option)) {
        if (!Connected(dbc))
            return SQL_SUCCESS;
        auto v32 = static_cast<uint32_t>(value);
        int rc = SetProp(dbc, OA_ConnAttr(option), &v32);
        if (rc == 0)
            return SQL_SUCCESS;
        // S1C00 from the agent is turned into S1092, so an option it does not support looks like
        // an unknown one. Other codes are passed on.
        return SetError(dbc, rc == ERR_S1C00 ? static_cast<uint32_t>(ERR_S1092) : static_cast<uint32_t>(rc));
    }
    if (DriverTextOption(option)) {
        if (!Connected(dbc))
            return SQL_SUCCESS;
        std::string text = ArgText(reinterpret_cast<const void*>(value), width);
        int rc = SetProp(dbc, OA_ConnAttrText(option), text.data());
        if (rc == 0)
            return SQL_SUCCESS;
        CN_GetAgentErrorsTo(dbc, nullptr);
        return SetError(dbc, rc == ERR_S1C00 ? static_cast<uint32_t>(ERR_S1092) : static_cast<uint32_t>(rc));
    }
    return SetError(dbc, ERR_S1092);
}

}  // namespace

// The common core of both interfaces: DoSetConnectAttr ends here too for most attributes. value is
// a number or a pointer to text depending on the option, and width tells how such a text is
// encoded.
SQLRETURN DoSetConnectOption(DbcRecord* dbc, unsigned option, unsigned long value, int width)
{
    // Option numbers have 16 bits; anything above them is dropped before the switch.
    option &= 0xFFFF;
    auto v32 = static_cast<uint32_t>(value);
    switch (option) {
    case SQL_QUERY_TIMEOUT:
    case SQL_MAX_ROWS:
    case SQL_NOSCAN:
    case SQL_MAX_LENGTH:
    case SQL_BIND_TYPE:
    case SQL_CURSOR_TYPE:
    case SQL_CONCURRENCY:
    case SQL_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_SIMULATE_CURSOR:
    case SQL_RETRIEVE_DATA:
    case SQL_USE_BOOKMARKS:
        // In ODBC 3 these belong to the statement, so a connection of such an environment refuses
        // them and no default is changed.
        if (Odbc3(dbc))
            return SetError(dbc, ERR_IM001);
        return SetConnStmtOptionDefault(dbc, option, value);
    case SQL_ASYNC_ENABLE:
        if (Odbc3(dbc))
            return SetError(dbc, ERR_IM001);
        SetAsyncEnable(dbc, value);
        return SQL_SUCCESS;
    case SQL_ACCESS_MODE:
        return SetAccessMode(dbc, value);
    case SQL_AUTOCOMMIT:
        return SetAutocommit(dbc, value);
    case SQL_LOGIN_TIMEOUT:
        dbc->cs.loginTimeout = v32;
        return SQL_SUCCESS;
    // Accepted and ignored: nothing is stored, and the getter answers with fixed values for these
    // three.
    case SQL_OPT_TRACE:
    case SQL_OPT_TRACEFILE:
    case SQL_PACKET_SIZE:
        return SQL_SUCCESS;
    case SQL_TRANSLATE_DLL:
        return SetTranslateDll(dbc, value, width);
    case SQL_TRANSLATE_OPTION:
        dbc->cs.translateOption = v32;
        return SQL_SUCCESS;
    case SQL_TXN_ISOLATION:
        return SetIsolation(dbc, v32);
    case SQL_CURRENT_QUALIFIER:
        return SetCurrentQualifier(dbc, value, width);
    case SQL_QUIET_MODE:
        // Kept for reading back, while the next call gives the same handle to the message box code
        // as its owner window.
        g_quietMode = static_cast<uintptr_t>(value);
        DrvSetMessageBoxOwner(reinterpret_cast<void*>(value));
        return SQL_SUCCESS;
    case SQL_ATTR_ENLIST_IN_DTC:
        return Enlist(dbc, reinterpret_cast<void*>(value));
    case 1280:
    case 1281:
        return SetFailover(dbc, option, value);
    default:
        return SetDriverOption(dbc, option, value, width);
    }
}

// Texts are answered first, through GetOptionText, and numbers after that. A null value pointer is
// allowed and simply receives nothing.
SQLRETURN DoGetConnectOption(DbcRecord* dbc, unsigned option, SQLPOINTER value, int width)
{
    option &= 0xFFFF;
    auto put32 = [value](uint32_t v) {
        // Copied with memcpy, so the application's buffer needs no particular alignment.
        if (value != nullptr)
            memcpy(value, &v, sizeof v);
        return SQL_SUCCESS;
    };
    if (IsTextOption(option)) {
        std::string text;
        SQLRETURN rc = GetOptionText(dbc, option, &text);
        if (rc != SQL_SUCCESS)
            return rc;
        if (value == nullptr)
            return SQL_SUCCESS;
        // ODBC 2 option strings have a fixed buffer size.
        if (TextOut(text.c_str(), SQL_NTS, value, kOptionStringMax, TU_CHARS, width, nullptr) == 1) {
            dbc->error = ERR_01004;
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    }
    switch (option) {
    case SQL_ASYNC_ENABLE:
        return put32(dbc->cs.asyncEnable);
    case SQL_ACCESS_MODE:
        // Read from the flag, so it also answers before a connect.
        return put32((dbc->flags & kDbcReadOnly) ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE);
    case SQL_AUTOCOMMIT:
        return put32((dbc->flags & kDbcAutocommit) ? 1 : 0);
    case SQL_LOGIN_TIMEOUT:
        return put32(dbc->cs.loginTimeout);
    case SQL_TRANSLATE_OPTION:
        return put32(dbc->cs.translateOption);
    case SQL_TXN_ISOLATION: {
        // A level set through this connection wins. Otherwise the agent is asked when connected,
        // and if that fails, or there is no connection, the answer is 0.
        uint32_t level = dbc->cs.txnIsolation;
        // Never set: the level the connection has.
        if (level == 0 && Connected(dbc) && GetProp(dbc, OA_PROP_ISOLATION, &level, 4) != 0)
            level = 0;
        return put32(level);
    }
    case SQL_OPT_TRACE:
    case SQL_ODBC_CURSORS:
        return put32(0);
    case SQL_QUIET_MODE:
        if (value != nullptr) {
            // The never-set mark is internal and goes out as a null handle. The copy is 8 bytes
            // wide, unlike the 4 bytes of the other numbers.
            uint64_t h = g_quietMode == kQuietNeverSet ? 0 : static_cast<uint64_t>(g_quietMode);
            memcpy(value, &h, sizeof h);
        }
        return SQL_SUCCESS;
    // A fixed answer: a packet size set earlier is not kept and does not show up here.
    case SQL_PACKET_SIZE:
        return put32(4096);
    default:
        break;
    }
    if (DriverU32OptionGet(option)) {
        // Before the connect the call succeeds but leaves the application's buffer untouched.
        if (!Connected(dbc))
            return SQL_SUCCESS;
        uint32_t v = 0;
        int rc = GetProp(dbc, OA_ConnAttr(option), &v, 4);
        if (rc != 0)
            return SetError(dbc, rc == ERR_IM001 ? static_cast<uint32_t>(ERR_S1092) : static_cast<uint32_t>(rc));
        return put32(v);
    }
    return SetError(dbc, ERR_S1092);
}

// Sorts out which attributes a connection accepts and hands those to DoSetConnectOption. The
// length matters just for the catalog name, the one text that may come without a terminator.
SQLRETURN DoSetConnectAttr(DbcRecord* dbc, int attr, SQLPOINTER value, int length, int width)
{
    // Numbers arrive inside the pointer argument itself, so the pointer is turned into an integer
    // and not followed.
    auto v = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value));
    // Must come before the option core, which keeps only 16 bits: a negative number could
    // otherwise turn into a valid option.
    if (attr < 0)
        return SetError(dbc, ERR_S1092);
    switch (attr) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 14:
        // Numbers 4 and 9 are missing on purpose of this list: 4 is handled next, and 9 ends in
        // S1092. The others are refused with IM001 or S1092 in an ODBC 3 environment and become
        // statement defaults in ODBC 2.
        return DoSetConnectOption(dbc, static_cast<unsigned>(attr), v, width);
    // Taken directly and not through the option core, which refuses it for ODBC 3.
    case SQL_ATTR_ASYNC_ENABLE:
        SetAsyncEnable(dbc, v);
        return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG: {
        if (length == SQL_NTS || value == nullptr)
            return DoSetConnectOption(dbc, static_cast<unsigned>(attr), v, width);
        // SQL_NTS, itself negative, has been dealt with above, so any other negative length is an
        // error.
        if (length < 0)
            return SetError(dbc, ERR_S1090);
        std::string text;
        if (width == 'W') {
            // The length counts bytes while the converter counts UTF-16 units: 10 bytes are 5
            // units.
            char* utf8 = wide_to_utf8_dupn(static_cast<const char16_t*>(value), length / 2);
            if (utf8 == nullptr)
                return SetError(dbc, ERR_S1001);
            text = utf8;
            free(utf8);
            // The text is UTF-8 by now, so 'A' is passed to keep it from being converted a second
            // time. The pointer leads into the local string, which lives until the call has
            // returned.
            return DoSetConnectOption(dbc, static_cast<unsigned>(attr), reinterpret_cast<uintptr_t>(text.c_str()), 'A');
        }
        // Copies exactly length bytes, which gives the name the terminator that the option core
        // relies on.
        text.assign(static_cast<const char*>(value), static_cast<size_t>(length));
        return DoSetConnectOption(dbc, static_cast<unsigned>(attr), reinterpret_cast<uintptr_t>(text.c_str()), 'A');
    }
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_AUTO_IPD:
    case SQL_ATTR_METADATA_ID:
        return SetError(dbc, ERR_IM001);
    case SQL_ATTR_ENLIST_IN_DTC:
    case 1280:
    case 1281:
        return DoSetConnectOption(dbc, static_cast<unsigned>(attr), v, width);
    default:
        // 109, the catalog, is left out of the ranges because it has its own case above.
        if ((attr >= 101 && attr <= 108) || (attr >= 110 && attr <= 112))
            return DoSetConnectOption(dbc, static_cast<unsigned>(attr), v, width);
        return SetError(dbc, ERR_S1092);
    }
}

SQLRETURN DoGetConnectAttr(DbcRecord* dbc, int attr, SQLPOINTER value, int bufLen, SQLINTEGER* outLen, int width)
{
    // Also reports the size, 4 bytes, and does so even when there is no buffer for the value.
    auto put32 = [value, outLen](uint32_t v) {
        if (value != nullptr)
            memcpy(value, &v, sizeof v);
        if (outLen != nullptr)
            *outLen = sizeof v;
        return SQL_SUCCESS;
    };
    switch (attr) {
    case SQL_ATTR_QUERY_TIMEOUT:
        // The query timeout is a connection default in ODBC 2 only, matching the refusal on the
        // setting side.
        if (Odbc3(dbc))
            return SetError(dbc, ERR_IM001);
        return put32(dbc->stmtDefaults[SD_QUERY_TIMEOUT]);
    case SQL_ATTR_ASYNC_ENABLE:
        return put32(dbc->cs.asyncEnable);
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_CURRENT_CATALOG: {
        std::string text;
        SQLRETURN rc = GetOptionText(dbc, static_cast<unsigned>(attr), &text);
        if (rc != SQL_SUCCESS)
            return rc;
        // A negative size is an error only if there is a buffer to fill; without one it is taken
        // as 0 below.
        if (bufLen < 0 && value != nullptr)
            return SetError(dbc, ERR_S1090);
        long full = 0;
        // Counts the buffer in bytes, where the ODBC 2 getter counts characters. full receives the
        // length of the whole text, so the application can learn from outLen how much room it
        // needs.
        int cut = TextOut(text.c_str(), SQL_NTS, value, bufLen < 0 ? 0 : bufLen, TU_BYTES, width, &full);
        if (outLen != nullptr)
            *outLen = static_cast<SQLINTEGER>(full);
        // Asking for the length with a null buffer is not a truncation and returns plain success.
        if (cut == 1 && value != nullptr) {
            dbc->error = ERR_01004;
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    }
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_METADATA_ID:
        return SetError(dbc, ERR_IM001);
    case SQL_ATTR_CONNECTION_DEAD:
    case SQL_ATTR_AUTO_IPD:
        return put32(0);
    default:
        break;
    }
    // The remaining numeric options share the ODBC 2 getter; 105, 106 and 109 are texts and were
    // answered above.
    if ((attr >= 101 && attr <= 104) || attr == 107 || attr == 108 || (attr >= 110 && attr <= 112)) {
        SQLRETURN rc = DoGetConnectOption(dbc, static_cast<unsigned>(attr), value, width);
        // The length is written only on success, to match what the getter copied: 8 bytes for the
        // window handle and 4 for the rest.
        if (outLen != nullptr && SQL_SUCCEEDED(rc))
            *outLen = attr == SQL_ATTR_QUIET_MODE ? 8 : 4;
        return rc;
    }
    // Negative numbers and the driver's own options, such as 1201, end here as unknown; the latter
    // are read through DoGetConnectOption.
    return SetError(dbc, ERR_S1092);
}
