// The driver connect (SQLDriverConnect) and SQLConnect: split and complete
// the connect string, decide on the login dialog, fill the connect options
// and the connection record, build the output connect string and open the
// agent connection.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/conn.h"
#include "driver/driver.h"
#include "drv_pro9/drv_pro9.h"
#include "util/util.h"

BdxLoginFn g_bdxLogin = nullptr;
void (*g_bdxLoginFree)(char* result) = nullptr;

namespace {

inline SQLSMALLINT ClampSmall(long v) { return static_cast<SQLSMALLINT>(v > SHRT_MAX ? SHRT_MAX : v); }

// The driver description for the dialog: the DRIVER value, else the DSN's
// driver.
std::string DriverDescription()
{
    if (ConnKeyTable[CK_DRIVER].supplied)
        return ConnKeyValue(CK_DRIVER);
    MallocPtr<char> name(GetDsnDriverName());
    return name != nullptr ? name.get() : "";
}

bool MissingCredential(ConnKey key)
{
    const char* v = ConnKeyTable[key].value;
    return v == nullptr || v[0] == '\0' || v[0] == ' ';
}

void SetSetting(DbcRecord* dbc, int index, const std::string& value)
{
    free(dbc->settings[index]);
    dbc->settings[index] = strdup(value.c_str());
}

const char* Setting(const DbcRecord* dbc, int index)
{
    return dbc->settings[index] != nullptr ? dbc->settings[index] : "";
}

// "KEY=value;" with the value braced when the grammar needs it.
void AddPair(std::string& s, const char* key, const std::string& value)
{
    if (!s.empty())
        s += ';';
    s += key;
    s += '=';
    s += ConnStrValue(value);
}

std::string OutputConnStr(const DbcRecord* dbc)
{
    std::string s;
    if (!ConnKeyTable[CK_DRIVER].supplied) {
        AddPair(s, "DSN", Setting(dbc, CS_DSN));
        AddPair(s, "UID", Setting(dbc, CS_UID));
        AddPair(s, "PWD", Setting(dbc, CS_PWD));
        AddPair(s, "CONNSTR", Setting(dbc, CS_DATABASE));
        return s;
    }
    // The driver description always in braces, as applications write it.
    s = "DRIVER=" + ConnStrValue(ConnKeyValue(CK_DRIVER), true);
    AddPair(s, "UID", Setting(dbc, CS_UID));
    AddPair(s, "PWD", Setting(dbc, CS_PWD));
    AddPair(s, "FBS", std::to_string(dbc->cs.fetchBufferSize));
    AddPair(s, "READONLY", ConnKeyValue(CK_READONLY));
    AddPair(s, "NLB", ConnKeyValue(CK_NLB));
    AddPair(s, "DATABASENAME", Setting(dbc, CS_DATABASE));
    AddPair(s, "NRSSL", g_ConnOptions.noRowsetSizeLimit ? "TRUE" : "FALSE");
    AddPair(s, "DYN_CURS_SENSITIVITY", OA_DynCursSensitivityName(g_ConnOptions.dynCursSensitivity));
    AddPair(s, "HOSTNAME", ConnKeyValue(CK_HOSTNAME));
    AddPair(s, "PORT", ConnKeyValue(CK_PORT));
    AddPair(s, "SQLDBMSNAME", ConnKeyValue(CK_SQLDBMSNAME));
    AddPair(s, "DEFTXNISO", ConnKeyValue(CK_DEFTXNISO));
    AddPair(s, "IV", ConnKeyValue(CK_IV));
    AddPair(s, "IA", ConnKeyValue(CK_IA));
    s += ";Server=Brindlex";
    return s;
}

void TraceConnect(const DbcRecord* dbc, const char* connStr)
{
    if (!TraceOn())
        return;
    MallocPtr<char> masked(connStr != nullptr ? TraceMaskConnStr(connStr, SQL_NTS) : nullptr);
    Trace("connStr=[%s]", masked != nullptr ? masked.get() : "<null>");
    for (const ConnKeyRow& row : ConnKeyTable) {
        if (row.traced)
            Trace("  key=[%s] data=[%s] supplied=%d", row.key, row.value != nullptr ? row.value : "<null>",
                  static_cast<int>(row.supplied));
    }
    Trace("cn_dbpath=[%s] cn_dbopts=[%s] cn_readonly=%d", Setting(dbc, CS_DATABASE), Setting(dbc, CS_DBOPTS),
          (dbc->flags & kDbcReadOnly) ? 1 : 0);
    Trace("cn_fetchSize=%d cn_dbhost=[%s] cn_svtype=[%s]", static_cast<int>(dbc->cs.fetchBufferSize),
          Setting(dbc, CS_HOST), Setting(dbc, CS_SVTYPE));
}

// Writes the settings of the split table into the connection record.
void FillRecord(DbcRecord* dbc)
{
    for (int i = 0; i < kConnSettings; ++i) {
        if (i == CS_HOST || i == CS_PORT || i == CS_SVTYPE || i == CS_AGENTOPTS)
            continue;  // not set by the connect
        free(dbc->settings[i]);
        dbc->settings[i] = nullptr;
    }
    SetSetting(dbc, CS_UID, ConnKeyValue(CK_UID));
    SetSetting(dbc, CS_PWD, ConnKeyValue(CK_PWD));
    SetSetting(dbc, CS_DATABASE, ConnKeyValue(CK_DATABASENAME));
    std::string opts;
    if (ConnKeyValue(CK_HOSTNAME)[0] != '\0')
        opts = std::string("-H ") + ConnKeyValue(CK_HOSTNAME);
    if (ConnKeyValue(CK_PORT)[0] != '\0')
        opts += std::string(" -S ") + ConnKeyValue(CK_PORT);
    SetSetting(dbc, CS_DBOPTS, opts);
    // Every connect sets the flags of the connect string afresh.
    dbc->flags &= static_cast<uint16_t>(
        ~(kDbcNoLoginBox | kDbcReadOnly | kDbcAutocommit | kDbcFlag10 | kDbcIncludeViews | kDbcIncludeAll));
    if (ConnKeyBool(CK_READONLY))
        dbc->flags |= kDbcReadOnly;
    if (ConnKeyBool(CK_IV))
        dbc->flags |= kDbcIncludeViews;
    if (ConnKeyBool(CK_IA))
        dbc->flags |= kDbcIncludeAll;
    const bool noSource = ConnKeyValue(CK_DSN)[0] == '\0' && ConnKeyValue(CK_FILEDSN)[0] == '\0';
    SetSetting(dbc, CS_DSN, noSource ? "Default" : ConnKeyValue(CK_DSN));
    unsigned long fbs = strtoul(ConnKeyValue(CK_FBS), nullptr, 10);
    dbc->cs.fetchBufferSize = fbs == 0 || fbs > 0xFFFFFFFFul ? 60u : static_cast<uint32_t>(fbs);
}

// The connect core. `in` is the connect string (null for SQLConnect, whose
// rows are already in the table when `prefilled` is set).
SQLRETURN DriverConnectCore(DbcRecord* dbc, SQLHWND window, const char* in, long inLen, SQLPOINTER out, long outMax,
                            SQLSMALLINT* outLen, unsigned completion, int width, bool prefilled)
{
    if (dbc->state == 2) {
        if (prefilled)
            ParseConnStr(nullptr, width);
        return SetError(dbc, ERR_08002);
    }
    if (!prefilled && inLen < 0 && inLen != SQL_NTS)
        return SetError(dbc, ERR_S1090);
    if (outMax < 0)
        return SetError(dbc, ERR_S1090);

    std::string copy;
    if (!prefilled) {
        if (in != nullptr && inLen != 0)
            copy = inLen == SQL_NTS ? std::string(in) : std::string(in, static_cast<size_t>(inLen));
        ParseConnStr(nullptr, width);
        SplitConnStr(copy.c_str());
        // A file DSN is read only without a DSN; a missing or empty one is
        // refused before the installer's read would create it.
        if (ConnKeyValue(CK_DSN)[0] == '\0' && ConnKeyValue(CK_FILEDSN)[0] != '\0' &&
            !Inst_FileDSNHasContent(ConnKeyValue(CK_FILEDSN))) {
            ParseConnStr(nullptr, width);
            return SetError(dbc, ERR_IM014);
        }
        CompleteConnKeys();
    } else {
        CompleteConnKeys();
    }

    std::string description = DriverDescription();
    bool prompt = false;
    switch (completion) {
    case SQL_DRIVER_PROMPT:
        prompt = true;
        break;
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED:
        prompt = MissingCredential(CK_UID) || MissingCredential(CK_PWD);
        break;
    default:
        break;
    }
    if ((dbc->flags & kDbcNoLoginBox) || ConnKeyBool(CK_NLB)) {
        dbc->flags |= kDbcNoLoginBox;
        prompt = false;
        if (!ConnKeyTable[CK_UID].supplied || ConnKeyValue(CK_UID)[0] == '\0') {
            const char* dsn = ConnKeyValue(CK_DSN);
            const char* section = dsn[0] != '\0' ? dsn : "Default";
            std::string uid;
            if (dsn[0] != '\0' || ConnKeyValue(CK_FILEDSN)[0] == '\0') {
                char buf[129] = {};
                Inst_GetPrivateProfileString(section, "UID", "", buf, sizeof buf, "odbc.ini");
                buf[sizeof buf - 1] = '\0';
                uid = buf;
            }
            SetConnKey(CK_UID, uid.c_str());
        }
    }
    if (prompt) {
        if (g_bdxLogin == nullptr) {
            // No login dialog exists here: only an explicit prompt fails.
            if (completion == SQL_DRIVER_PROMPT) {
                ParseConnStr(nullptr, width);
                return SetError(dbc, ERR_IM008);
            }
        } else {
            char* result = nullptr;
            int accepted = g_bdxLogin(window, description.c_str(), copy.c_str(), &result, width);
            if (accepted != 1) {
                if (g_bdxLoginFree != nullptr)
                    g_bdxLoginFree(result);
                ParseConnStr(nullptr, width);
                return SQL_NO_DATA;
            }
            std::string completed = result != nullptr ? result : "";
            if (g_bdxLoginFree != nullptr)
                g_bdxLoginFree(result);
            ParseConnStr(completed.c_str(), width);
        }
    }

    FillConnOptions();
    FillRecord(dbc);
    std::string output = OutputConnStr(dbc);
    TraceConnect(dbc, prefilled ? nullptr : copy.c_str());
    ParseConnStr(nullptr, width);

    ConnOpen(dbc, width);
    // Whatever the agent did not take over stays with the block until the
    // next connect; release it now.
    free(g_ConnOptions.initialSql);
    g_ConnOptions.initialSql = nullptr;
    free(g_ConnOptions.sqlDbmsName);
    g_ConnOptions.sqlDbmsName = nullptr;
    if (dbc->state != 2)
        return SQL_ERROR;

    SQLRETURN rc = SQL_SUCCESS;
    if (out != nullptr || outLen != nullptr) {
        long full = 0;
        int cut = TextOut(output.c_str(), static_cast<long>(output.size()), out, outMax, TU_CHARS, width, &full);
        if (outLen != nullptr)
            *outLen = ClampSmall(full);
        if (cut == 1 && out != nullptr) {
            dbc->error = ERR_01004;
            rc = SQL_SUCCESS_WITH_INFO;
        }
    }
    if (rc == SQL_SUCCESS && dbc->error != 0)
        rc = SQL_SUCCESS_WITH_INFO;  // a warning of the open (the agent's option read-back)
    return rc;
}

}  // namespace

SQLRETURN DoDriverConnect(DbcRecord* dbc, SQLHWND window, SQLCHAR* in, int inLen, SQLPOINTER out, int outMax,
                          SQLSMALLINT* outLen, unsigned completion, int width)
{
    PlatLock lock(&ConnectLock);
    return DriverConnectCore(dbc, window, reinterpret_cast<const char*>(in), inLen, out, outMax, outLen,
                             completion & 0xFFFF, width, false);
}

SQLRETURN DoConnect(DbcRecord* dbc, SQLCHAR* dsn, int dsnLen, SQLCHAR* uid, int uidLen, SQLCHAR* pwd, int pwdLen,
                    int width)
{
    if (dbc->state == 2)
        return SetError(dbc, ERR_08002);
    for (int len : {dsnLen, uidLen, pwdLen})
        if (len < 0 && len != SQL_NTS)
            return SetError(dbc, ERR_S1090);
    auto text = [](SQLCHAR* s, int len) {
        if (s == nullptr)
            return std::string();
        const char* c = reinterpret_cast<const char*>(s);
        return len == SQL_NTS ? std::string(c) : std::string(c, static_cast<size_t>(len));
    };
    const std::string d = text(dsn, dsnLen), u = text(uid, uidLen), p = text(pwd, pwdLen);
    if (TraceOn())
        Trace("DSN=%s;UID=%s;PWD=***", d.c_str(), u.c_str());

    PlatLock lock(&ConnectLock);
    // The three values fill their rows as they are: none of them is split,
    // so a ';' in a user name or password stays part of it.
    ParseConnStr(nullptr, width);
    if (!SetConnKey(CK_DSN, d.c_str()) || !SetConnKey(CK_UID, u.c_str()) || !SetConnKey(CK_PWD, p.c_str())) {
        ParseConnStr(nullptr, width);
        return SetError(dbc, ERR_S1001);
    }
    return DriverConnectCore(dbc, nullptr, nullptr, 0, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT, width, true);
}
