// The row-version table of dynamic cursors of high sensitivity (see
// scrs/changes/sc_rvc.h).
#include "scrs/changes/sc_rvc.h"

#include <md5.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "dataset/dsc.h"
#include "platform/platform.h"
#include "scrs/keys/ks.h"
#include "scrs/keys/sc_keyset.h"
#include "util/util.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/changes/sc_rvc";

// HCONN: the process id in the upper 22 bits (Linux process ids stay below
// 2^22), a slot of the process's noted connections in the lower 10.
constexpr uint32_t kSlotBits = 10;
constexpr uint32_t kSlots = 1u << kSlotBits;

// Digits of a digest and the width of a text parameter that carries them.
constexpr uint32_t kDigits = 32;
constexpr uint32_t kParamWidth = 36;

char* Dup(const char* s) { return s != nullptr ? strdup(s) : nullptr; }

std::mutex g_lock;  // guards g_slots
std::bitset<kSlots> g_slots;

// A one-row parameter Dataset of text columns holding the given digits.
Dataset* TextParams(std::initializer_list<const char*> texts)
{
    Dataset* ds = DS_New();
    if (ds == nullptr || DS_Init(ds, static_cast<uint16_t>(texts.size())) != 0) {
        DS_Delete(ds);
        return nullptr;
    }
    for (size_t c = 0; c < texts.size(); ++c) {
        ds->columns[c].type = VT_VARCHAR16;
        ds->columns[c].width = kParamWidth;
    }
    ds->col_count = static_cast<uint16_t>(texts.size());
    if (DS_AllocRows(ds, 1) != 0) {
        DS_Delete(ds);
        return nullptr;
    }
    uint16_t c = 0;
    for (const char* t : texts) {
        DS_Column* col = &ds->columns[c++];
        const uint16_t n = static_cast<uint16_t>(strnlen(t, kParamWidth - 2));
        unsigned char* cell = DS_Cell(col, 0);
        memcpy(cell, &n, sizeof n);
        memcpy(cell + sizeof n, t, n);
        col->ind[0] = DS_IND_VALUE;
    }
    ds->row_count = 1;
    return ds;
}

// Hands the text parameters and their descriptions to the internal cursor.
int SendParams(const RVC_Ctx* ctx, std::initializer_list<const char*> texts)
{
    Dataset* ds = TextParams(texts);
    if (ds == nullptr)
        return ERR_S1001;
    int rc = OpCall(ctx->lower, &OpTable::SetParams, ctx->cursor, ds);
    if (rc != 0)
        return rc;
    SCR_ParamDesc descs[2];
    for (SCR_ParamDesc& d : descs)
        d = SCR_ParamDesc{SQL_CHAR, SQL_C_CHAR, kDigits, 0, static_cast<uint16_t>(SQL_PARAM_INPUT)};
    return OpCall(ctx->lower, &OpTable::SetParamDescs, ctx->cursor, static_cast<uint16_t>(texts.size()), descs);
}

// The WHERE condition on the cursor's pair.
std::string PairCondition(const RVC_Ctx* ctx)
{
    char buf[64];
    snprintf(buf, sizeof buf, "HCONN = '%08lX' AND HCURS = '%08lX'", static_cast<unsigned long>(ctx->hconn),
             static_cast<unsigned long>(ctx->hcurs));
    return buf;
}

int Prepare(const RVC_Ctx* ctx, const std::string& text)
{
    return OpCall(ctx->lower, &OpTable::Prepare, ctx->cursor, text.c_str());
}

// Prepares the insert of this cursor's rows (key and version as parameters).
int PrepareInsert(const RVC_Ctx* ctx)
{
    try {
        char head[64];
        snprintf(head, sizeof head, "INSERT INTO BDXRVC VALUES ( '%08lX', '%08lX', ?, ?)",
                 static_cast<unsigned long>(ctx->hconn), static_cast<unsigned long>(ctx->hcurs));
        return Prepare(ctx, head);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
}

int ExecuteClosed(const RVC_Ctx* ctx)
{
    int rc = OpCall(ctx->lower, &OpTable::Execute, ctx->cursor);
    const int crc = OpCall(ctx->lower, &OpTable::CloseCursor, ctx->cursor);
    return rc != 0 ? rc : crc;
}

// The stored version of one key: *found 0, 1 or 2 (two or more rows), its
// digits into version (33 bytes) when one was found.
int ReadVersion(const RVC_Ctx* ctx, const char* keyDigits, int* found, char version[33])
{
    *found = 0;
    version[0] = '\0';
    int rc = SendParams(ctx, {keyDigits});
    if (rc == 0)
        rc = OpCall(ctx->lower, &OpTable::Execute, ctx->cursor);
    if (rc != 0)
        return rc;
    Dataset batch{};
    rc = OpCall(ctx->lower, &OpTable::Fetch, ctx->cursor, static_cast<uint16_t>(2), &batch);
    if (rc == 0 && batch.row_count > 0 && batch.col_count > 0)
        rc = DS_WideToNarrow(&batch);
    if (rc == 0) {
        *found = batch.row_count > 1 ? 2 : static_cast<int>(batch.row_count);
        if (batch.row_count == 1 && batch.col_count > 0) {
            const unsigned char* v = nullptr;
            uint32_t n = 0;
            DS_CellValue(&batch.columns[0], 0, &v, &n);
            if (n > kDigits)
                n = kDigits;
            if (v != nullptr)
                memcpy(version, v, n);
            version[n] = '\0';
        }
    }
    DS_Free(&batch);
    const int crc = OpCall(ctx->lower, &OpTable::CloseCursor, ctx->cursor);
    return rc != 0 ? rc : crc;
}

void Keep(RVC_Ctx* ctx, uint32_t handle) { KS_KeepErrors(ctx->lower, handle, &ctx->messages, &ctx->messagesNative); }

// Picks the connection the next statements run on. The cursor's own
// connection commits each at once; but while the application connection
// holds the database's write lock (a change or a lock of its open
// transaction) a write of any other connection is refused, so they run on
// the application connection, in its transaction: they are kept or undone
// with the changes they record. A cursor that cannot be allocated there
// leaves the own connection, whose refusal then tells why.
void Use(RVC_Ctx* ctx)
{
    ctx->conn = ctx->ownConn;
    ctx->cursor = ctx->ownCursor;
    uint32_t writing = 0;
    uint16_t len = 0;
    if (ctx->served == 0 ||
        OpCall(ctx->lower, &OpTable::GetProperty, ctx->served, OA_PROP_WRITING, &writing,
               static_cast<uint16_t>(sizeof writing), &len) != 0 ||
        writing == 0)
        return;
    if (ctx->servedCursor == 0 && OpCall(ctx->lower, &OpTable::AllocCursor, ctx->served, &ctx->servedCursor) != 0) {
        ctx->servedCursor = 0;
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "no cursor on connection %08X for row versions", ctx->served);
        return;
    }
    ctx->conn = ctx->served;
    ctx->cursor = ctx->servedCursor;
}

// ---------------------------------------------------------------------------
// Owners of the rows
// ---------------------------------------------------------------------------
//
// Each cursor's pair holds one row of its own besides the versions, naming
// the process that owns the pair: KEYVER is kOwnerTag and 26 hex digits of a
// digest of the system's process scope (a key digest has no letter beyond
// F, so no version row is taken for it), ROWVER 16 hex digits of a digest of
// the boot and the process's start in 16 hex digits. A process id is in
// HCONN. A pair whose owner row names this system and a process that no
// longer runs is removed when a row-version connection opens.

constexpr const char* kOwnerTag = "OWNER-";
constexpr size_t kScopeDigits = 26;
constexpr size_t kBootDigits = 16;

// The hex digits of the first n/2 bytes of the MD5 digest of text.
std::string DigestDigits(const std::string& text, size_t n)
{
    MD5_CTX md;
    MD5Init(&md);
    MD5Update(&md, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint8_t digest[16];
    MD5Final(digest, &md);
    char hex[33];
    RVC_HexDigest(digest, hex);
    return std::string(hex, n);
}

std::string Hex16(uint64_t v)
{
    char buf[17];
    snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
    return buf;
}

// What owner rows of this process hold; known is false where the system
// does not tell its processes apart (no scope, boot or start to read):
// such a process records no owner and removes nothing.
struct ThisProcess {
    bool known = false;
    std::string key;      // KEYVER of this system's owner rows
    std::string boot;     // first 16 digits of their ROWVER on this boot
    std::string version;  // ROWVER of this process's owner rows
};

const ThisProcess& Me()
{
    static const ThisProcess me = [] {
        ThisProcess p;
        const std::string scope = plat_process_scope();
        const std::string boot = plat_boot_id();
        uint64_t start = 0;
        if (scope.empty() || boot.empty() || !plat_process_start(plat_process_id(), &start))
            return p;
        p.key = kOwnerTag + DigestDigits(scope, kScopeDigits);
        p.boot = DigestDigits(boot, kBootDigits);
        p.version = p.boot + Hex16(start);
        p.known = true;
        return p;
    }();
    return me;
}

// An 8-digit upper-case hex text (CHARACTER(8) as the driver writes it,
// blanks a database may pad with ignored): its value.
bool HexValue(std::string text, uint32_t* out)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.size() != 8)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

// Whether the process an owner row of this system names has ended: another
// boot, no process of its id, or a process of its id that started at
// another time (the id was taken again). A process whose start cannot be
// read is taken to be the owner.
bool OwnerGone(uint32_t hconn, const std::string& version)
{
    if (version.compare(0, kBootDigits, Me().boot) != 0)
        return true;
    const uint64_t pid = hconn >> kSlotBits;
    if (!plat_process_exists(pid))
        return true;
    uint64_t start = 0;
    return plat_process_start(pid, &start) && version.compare(kBootDigits, kDigits - kBootDigits, Hex16(start)) != 0;
}

// A column of a fetched row as text.
std::string CellText(const Dataset& rows, uint16_t col, uint32_t row)
{
    if (col >= rows.col_count || DS_IsNullInd(rows.columns[col].ind[row]))
        return {};
    const unsigned char* v = nullptr;
    uint32_t n = 0;
    DS_CellValue(&rows.columns[col], row, &v, &n);
    return v != nullptr ? std::string(reinterpret_cast<const char*>(v), n) : std::string();
}

// The messages a failed statement of the cleanup left on the internal
// cursor and connection, dropped: the cleanup fails no call.
void DropMessages(RVC_Ctx* ctx)
{
    std::vector<std::string> gone;
    uint32_t native = 0;
    KS_KeepErrors(ctx->lower, ctx->cursor, &gone, &native);
    if (ctx->conn == ctx->ownConn)  // the application connection's are its own
        KS_KeepErrors(ctx->lower, ctx->conn, &gone, &native);
}

struct DeadPair {
    uint32_t hconn;
    uint32_t hcurs;
    std::string version;
};

// The pairs whose owner row names this system and a process that has ended.
int FindDeadPairs(const RVC_Ctx* ctx, std::vector<DeadPair>* dead)
{
    constexpr uint16_t kBatch = 100;
    int rc = Prepare(ctx, "SELECT HCONN, HCURS, ROWVER FROM BDXRVC WHERE KEYVER = ?");
    if (rc == 0)
        rc = SendParams(ctx, {Me().key.c_str()});
    if (rc == 0)
        rc = OpCall(ctx->lower, &OpTable::Execute, ctx->cursor);
    for (uint32_t got = kBatch; rc == 0 && got == kBatch;) {
        Dataset batch{};
        rc = OpCall(ctx->lower, &OpTable::Fetch, ctx->cursor, kBatch, &batch);
        if (rc == 0 && batch.row_count > 0)
            rc = DS_WideToNarrow(&batch);
        got = rc == 0 ? batch.row_count : 0;
        for (uint32_t r = 0; r < got && batch.col_count >= 3; ++r) {
            DeadPair p{0, 0, CellText(batch, 2, r)};
            if (!HexValue(CellText(batch, 0, r), &p.hconn) || !HexValue(CellText(batch, 1, r), &p.hcurs) ||
                p.version.size() < kDigits || !OwnerGone(p.hconn, p.version))
                continue;
            p.version.resize(kDigits);
            dead->push_back(std::move(p));
        }
        DS_Free(&batch);
    }
    const int crc = OpCall(ctx->lower, &OpTable::CloseCursor, ctx->cursor);
    return rc != 0 ? rc : crc;
}

// Removes the pairs of owners that have ended (see above). A pair is
// deleted only while its owner row is still the one read: a cursor that has
// taken the pair since (its prepare empties it and records itself) keeps
// its rows. Failures are logged and dropped.
void RemoveRowsOfEndedOwners(RVC_Ctx* ctx)
{
    if (!Me().known)
        return;
    std::vector<DeadPair> dead;
    int rc = 0;
    try {
        rc = FindDeadPairs(ctx, &dead);
        for (size_t i = 0; rc == 0 && i < dead.size(); ++i) {
            char pair[128];
            snprintf(pair, sizeof pair, "HCONN = '%08lX' AND HCURS = '%08lX'",
                     static_cast<unsigned long>(dead[i].hconn), static_cast<unsigned long>(dead[i].hcurs));
            const std::string text = std::string("DELETE FROM BDXRVC WHERE ") + pair +
                                     " AND EXISTS (SELECT o.HCONN FROM BDXRVC o WHERE o." + pair +
                                     " AND o.KEYVER = ? AND o.ROWVER = ?)";
            if ((rc = Prepare(ctx, text)) == 0 &&
                (rc = SendParams(ctx, {Me().key.c_str(), dead[i].version.c_str()})) == 0)
                rc = ExecuteClosed(ctx);
        }
    } catch (const std::bad_alloc&) {
        rc = ERR_S1001;
    }
    if (rc != 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "RVC_Open: rows of ended processes not removed (%d)", rc);
        DropMessages(ctx);
    }
}

// Runs the prepared update of one key's version (the digests' 16 bytes
// each): *count is the rows it updated (0: the key has no version row).
int UpdateVersion(const RVC_Ctx* ctx, const uint8_t* keyDigest, const uint8_t* rowDigest, uint32_t* count)
{
    char key[33];
    char ver[33];
    RVC_HexDigest(keyDigest, key);
    RVC_HexDigest(rowDigest, ver);
    *count = 0;
    int rc = SendParams(ctx, {ver, key});
    if (rc == 0)
        rc = OpCall(ctx->lower, &OpTable::Execute, ctx->cursor);
    uint16_t len = 0;
    if (rc == 0)
        rc = OpCall(ctx->lower, &OpTable::GetProperty, ctx->cursor, OA_PROP_ROWCOUNT, count,
                    static_cast<uint16_t>(sizeof *count), &len);
    const int crc = OpCall(ctx->lower, &OpTable::CloseCursor, ctx->cursor);
    return rc != 0 ? rc : crc;
}

// Runs the prepared insert (PrepareInsert) of one key's version.
int InsertVersion(const RVC_Ctx* ctx, const uint8_t* keyDigest, const uint8_t* rowDigest)
{
    char key[33];
    char ver[33];
    RVC_HexDigest(keyDigest, key);
    RVC_HexDigest(rowDigest, ver);
    const int rc = SendParams(ctx, {key, ver});
    return rc != 0 ? rc : ExecuteClosed(ctx);
}

// Writes the versions of the cursor's own updates that RVC_AfterUpdate could
// not write: each replaces the stored version of its key, or is recorded
// when the key has none. The kept versions are forgotten once written.
int WritePending(RVC_Ctx* ctx)
{
    const size_t n = ctx->pendingKeys.size() / 16;
    if (n == 0)
        return 0;
    std::vector<size_t> missing;
    int rc = 0;
    try {
        rc = Prepare(ctx, "UPDATE BDXRVC SET ROWVER = ? WHERE " + PairCondition(ctx) + " AND KEYVER = ?");
        for (size_t i = 0; rc == 0 && i < n; ++i) {
            uint32_t count = 0;
            rc = UpdateVersion(ctx, &ctx->pendingKeys[i * 16], &ctx->pendingRows[i * 16], &count);
            if (rc == 0 && count == 0)
                missing.push_back(i);
        }
        if (rc == 0 && !missing.empty())
            rc = PrepareInsert(ctx);
        for (size_t k = 0; rc == 0 && k < missing.size(); ++k)
            rc = InsertVersion(ctx, &ctx->pendingKeys[missing[k] * 16], &ctx->pendingRows[missing[k] * 16]);
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    if (rc == 0) {
        ctx->pendingKeys.clear();
        ctx->pendingRows.clear();
    }
    return rc;
}

}  // namespace

uint32_t RVC_HconnValue(uint32_t pid, uint32_t slot)
{
    return (pid & ((1u << (32 - kSlotBits)) - 1)) << kSlotBits | (slot & (kSlots - 1));
}

RVC_ConnSettings::~RVC_ConnSettings()
{
    for (char* p : {args.serverName, args.options, args.serverType, args.database, args.dsn, args.serverOptions,
                    args.user, args.password})
        free(p);
    free(opts.initialSql);
    free(opts.sqlDbmsName);
    if (slot >= 0) {
        std::lock_guard<std::mutex> g(g_lock);
        g_slots[static_cast<size_t>(slot)] = false;
    }
}

int RVC_NoteConnection(std::unique_ptr<RVC_ConnSettings>* out, uint32_t env, const OA_ConnectArgs* args,
                       const ConnOptions& opts)
{
    if (out == nullptr || args == nullptr)
        return ERR_S1000;
    std::unique_ptr<RVC_ConnSettings> e(new (std::nothrow) RVC_ConnSettings());
    if (e == nullptr)
        return ERR_S1001;
    e->env = env;
    e->args = *args;
    OA_ConnectArgs& a = e->args;
    for (char** p :
         {&a.serverName, &a.options, &a.serverType, &a.database, &a.dsn, &a.serverOptions, &a.user, &a.password})
        *p = nullptr;
    a.connOptions = nullptr;  // the options are kept here, in opts
    e->opts = opts;
    e->opts.initialSql = nullptr;
    e->opts.sqlDbmsName = nullptr;
    bool ok = true;
    auto copy = [&ok](char** to, const char* from) {
        *to = Dup(from);
        ok = ok && (from == nullptr || *to != nullptr);
    };
    copy(&a.serverName, args->serverName);
    copy(&a.options, args->options);
    copy(&a.serverType, args->serverType);
    copy(&a.database, args->database);
    copy(&a.dsn, args->dsn);
    copy(&a.serverOptions, args->serverOptions);
    copy(&a.user, args->user);
    copy(&a.password, args->password);
    copy(&e->opts.initialSql, opts.initialSql);
    copy(&e->opts.sqlDbmsName, opts.sqlDbmsName);
    if (!ok)
        return ERR_S1001;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (uint32_t s = 0; s < kSlots; ++s) {
            if (!g_slots[s]) {
                g_slots[s] = true;
                e->slot = static_cast<int32_t>(s);
                break;
            }
        }
    }
    *out = std::move(e);
    return 0;
}

int RVC_Open(RVC_Ctx** out, const OA_Agent* lower, const RVC_ConnSettings* a, uint32_t appConn, uint32_t appCursor)
{
    if (out == nullptr || lower == nullptr)
        return ERR_S1000;
    *out = nullptr;
    auto ctx = std::unique_ptr<RVC_Ctx>(new (std::nothrow) RVC_Ctx());
    if (ctx == nullptr)
        return ERR_S1001;
    ctx->lower = lower;
    ctx->hcurs = appCursor;
    if (a == nullptr || a->slot < 0) {
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "RVC_Open: connection %08X not known", appConn);
        return ERR_S1000;
    }
    ctx->hconn = RVC_HconnValue(static_cast<uint32_t>(getpid()), static_cast<uint32_t>(a->slot));
    // The connect options go down with the request: the process-wide block
    // is the driver connect's alone.
    OA_ConnectArgs args = a->args;
    args.connOptions = &a->opts;
    int rc = OpCall(lower, &OpTable::Connect, a->env, &args, &ctx->ownConn);
    if (rc != 0) {
        ctx->ownConn = 0;
        return rc;
    }
    // Its writes are committed at once: a manual-commit connection that
    // never commits would hold the database file locked.
    uint32_t on = 1;
    rc = OpCall(lower, &OpTable::SetProperty, ctx->ownConn, OA_PROP_AUTOCOMMIT, &on);
    if (rc == 0)
        rc = OpCall(lower, &OpTable::AllocCursor, ctx->ownConn, &ctx->ownCursor);
    if (rc != 0) {
        ctx->ownCursor = 0;
        RVC_Ctx* p = ctx.release();
        RVC_Close(&p);
        return rc;
    }
    ctx->served = appConn;
    Use(ctx.get());
    RemoveRowsOfEndedOwners(ctx.get());
    *out = ctx.release();
    return 0;
}

int RVC_Close(RVC_Ctx** p)
{
    if (p == nullptr || *p == nullptr)
        return 0;
    RVC_Ctx* ctx = *p;
    if (ctx->servedCursor != 0)
        OpCall(ctx->lower, &OpTable::FreeCursor, ctx->servedCursor);
    if (ctx->ownCursor != 0)
        OpCall(ctx->lower, &OpTable::FreeCursor, ctx->ownCursor);
    if (ctx->ownConn != 0)
        OpCall(ctx->lower, &OpTable::Disconnect, ctx->ownConn);
    delete ctx;
    *p = nullptr;
    return 0;
}

int RVC_DeleteCursorRows(RVC_Ctx* ctx)
{
    if (ctx == nullptr || ctx->ownCursor == 0)
        return ERR_S1000;
    ctx->messages.clear();
    Use(ctx);
    int rc = 0;
    try {
        rc = Prepare(ctx, "DELETE FROM BDXRVC WHERE " + PairCondition(ctx));
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    if (rc == 0)
        rc = ExecuteClosed(ctx);
    if (rc == 0)
        return 0;
    RVC_MoveErrors(ctx);
    try {
        char text[160];
        snprintf(text, sizeof text, "[Progress Server]%s[SQLSTATE:%s]", SqlStateTable[ERR_IM926].message,
                 SqlStateTable[ERR_IM926].state);
        if (ctx->messages.empty())
            ctx->messagesNative = 0;
        ctx->messages.emplace_back(text);
    } catch (const std::bad_alloc&) {
        // The code below still tells the application.
    }
    log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "RVC_DeleteCursorRows failed: %d", rc);
    return ERR_IM926;
}

int RVC_StartCursorRows(RVC_Ctx* ctx)
{
    int rc = RVC_DeleteCursorRows(ctx);
    if (rc != 0 || !Me().known)
        return rc;
    rc = PrepareInsert(ctx);
    if (rc == 0 && (rc = SendParams(ctx, {Me().key.c_str(), Me().version.c_str()})) == 0)
        rc = ExecuteClosed(ctx);
    if (rc != 0) {
        RVC_MoveErrors(ctx);
        log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "RVC_StartCursorRows: owner not recorded: %d", rc);
    }
    return rc;
}

int RVC_RowDigest(const Dataset* ds, uint32_t row, uint8_t out[16])
{
    if (ds == nullptr || row >= ds->row_count || (ds->col_count > 0 && ds->columns == nullptr))
        return ERR_S1000;
    MD5_CTX md;
    MD5Init(&md);
    for (uint16_t c = 0; c < ds->col_count; ++c) {
        const DS_Column* col = &ds->columns[c];
        if (DS_IsLongType(col->type))
            continue;
        const unsigned char* v = nullptr;
        uint32_t n = 0;
        const bool null = DS_IsNullInd(col->ind[row]);
        if (!null)
            DS_CellValue(col, row, &v, &n);
        uint8_t head[5] = {static_cast<uint8_t>(null ? 1 : 0), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        MD5Update(&md, head, sizeof head);
        if (n > 0 && v != nullptr)
            MD5Update(&md, v, n);
    }
    MD5Final(out, &md);
    return 0;
}

void RVC_HexDigest(const uint8_t digest[16], char out[33])
{
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    out[32] = '\0';
}

void RVC_MoveErrors(RVC_Ctx* ctx)
{
    if (ctx == nullptr)
        return;
    Keep(ctx, ctx->cursor);
    if (ctx->conn == ctx->ownConn)  // the application connection's are its own
        Keep(ctx, ctx->conn);
}

int RVC_TakeMessages(RVC_Ctx* ctx, OA_ErrorSet* out)
{
    if (ctx == nullptr)
        return 0;
    return KS_GiveMessages(&ctx->messages, ctx->messagesNative, out);
}

int RVC_UpdateRowVersions(RVC_Ctx* ctx, const uint8_t (*keyDigests)[16], const uint8_t (*rowDigests)[16],
                          uint16_t* status, uint32_t n)
{
    if (ctx == nullptr || keyDigests == nullptr || rowDigests == nullptr || status == nullptr)
        return ERR_S1000;
    int rc = 0;
    try {
        rc = Prepare(ctx, "UPDATE BDXRVC SET ROWVER = ? WHERE " + PairCondition(ctx) + " AND KEYVER = ?");
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    if (rc != 0)
        return rc;
    for (uint32_t i = 0; i < n; ++i) {
        if (status[i] != SQL_ROW_UPDATED)
            continue;
        uint32_t count = 0;
        rc = UpdateVersion(ctx, keyDigests[i], rowDigests[i], &count);
        if (rc != 0 || count == 0)
            status[i] = SQL_ROW_ERROR;
    }
    return rc;
}

int RVC_CheckRowVersions(RVC_Ctx* ctx, const KS_Rec* ks, const Dataset* values, uint16_t* status)
{
    if (ctx == nullptr || ks == nullptr || values == nullptr || status == nullptr)
        return ERR_S1000;
    const uint32_t n = values->row_count;
    if (n == 0)
        return 0;
    if (ks->keys == nullptr || ks->keys->row_count < n)
        return ERR_S1000;
    ctx->messages.clear();
    Use(ctx);
    std::vector<std::array<uint8_t, 16>> keyDigests, rowDigests;
    std::string select;
    try {
        keyDigests.resize(n);
        rowDigests.resize(n);
        select = "SELECT ROWVER FROM BDXRVC WHERE " + PairCondition(ctx) + " AND KEYVER = ?";
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
    int rc = WritePending(ctx);
    if (rc == 0)
        rc = Prepare(ctx, select);
    uint32_t changed = 0, added = 0;
    for (uint32_t i = 0; rc == 0 && i < n; ++i) {
        if ((rc = RVC_RowDigest(ks->keys, i, keyDigests[i].data())) != 0 ||
            (rc = RVC_RowDigest(values, i, rowDigests[i].data())) != 0)
            break;
        char key[33];
        char ver[33];
        RVC_HexDigest(keyDigests[i].data(), key);
        RVC_HexDigest(rowDigests[i].data(), ver);
        int found = 0;
        char stored[33];
        if ((rc = ReadVersion(ctx, key, &found, stored)) != 0)
            break;
        if (found > 1) {
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "RVC_CheckRowVersions: key %s recorded twice", key);
            rc = ERR_S1000;
            break;
        }
        if (found == 1) {
            const bool same = strncmp(stored, ver, kDigits) == 0;
            status[i] = same ? SQL_ROW_SUCCESS : SQL_ROW_UPDATED;
            changed += same ? 0 : 1;
        } else {
            status[i] = SQL_ROW_ADDED;
            ++added;
        }
    }
    if (rc == 0 && changed > 0) {
        static_assert(sizeof(std::array<uint8_t, 16>) == 16);
        rc = RVC_UpdateRowVersions(ctx, reinterpret_cast<const uint8_t(*)[16]>(keyDigests.data()),
                                   reinterpret_cast<const uint8_t(*)[16]>(rowDigests.data()), status, n);
    }
    if (rc == 0 && added > 0) {
        rc = PrepareInsert(ctx);
        for (uint32_t i = 0; rc == 0 && i < n; ++i) {
            if (status[i] != SQL_ROW_ADDED)
                continue;
            status[i] = SQL_ROW_ERROR;
            rc = InsertVersion(ctx, keyDigests[i].data(), rowDigests[i].data());
            if (rc == 0)
                status[i] = SQL_ROW_SUCCESS;
        }
    }
    if (rc != 0)
        RVC_MoveErrors(ctx);
    return rc;
}

int RVC_AfterUpdate(RVC_Ctx* ctx, const KS_Rec* ks, const std::vector<uint32_t>& keyRows, const Dataset* rows,
                    const std::vector<uint16_t*>& statuses)
{
    if (ctx == nullptr || ks == nullptr || ks->keys == nullptr || keyRows.empty() || rows == nullptr)
        return 0;
    Use(ctx);
    try {
        const size_t n = keyRows.size();
        std::vector<uint8_t> keyDigests(n * 16), rowDigests(n * 16);
        std::vector<uint16_t> status(n, SQL_ROW_SUCCESS);
        for (size_t k = 0; k < n; ++k) {
            if (*statuses[k] == SQL_ROW_UPDATED && RVC_RowDigest(ks->keys, keyRows[k], &keyDigests[k * 16]) == 0 &&
                RVC_RowDigest(rows, static_cast<uint32_t>(k), &rowDigests[k * 16]) == 0)
                status[k] = SQL_ROW_UPDATED;
        }
        const int rc = RVC_UpdateRowVersions(ctx, reinterpret_cast<const uint8_t(*)[16]>(keyDigests.data()),
                                             reinterpret_cast<const uint8_t(*)[16]>(rowDigests.data()), status.data(),
                                             static_cast<uint32_t>(n));
        // The rows are updated: a version not written now (a failure, or
        // no version row to update) is kept for the next check.
        for (size_t k = 0; k < n; ++k) {
            if (status[k] == SQL_ROW_ERROR || (rc != 0 && status[k] == SQL_ROW_UPDATED)) {
                ctx->pendingKeys.insert(ctx->pendingKeys.end(), &keyDigests[k * 16], &keyDigests[k * 16] + 16);
                ctx->pendingRows.insert(ctx->pendingRows.end(), &rowDigests[k * 16], &rowDigests[k * 16] + 16);
            }
        }
        if (rc != 0) {
            log_write(LOG_LEVEL_DEBUG, kSrc, __LINE__, "RVC_AfterUpdate: versions kept for the next check (%d)", rc);
            DropMessages(ctx);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_S1001;
    }
}
