// Agent properties: slot 0 reads and slot 1 sets a value by property code
// (class, kind, group, number); the codes the agent does not handle answer 1
// and the caller applies its own default.
#include <cstring>

#include "drv_pro9/agent.h"

namespace {

constexpr uint32_t kCapMaskBase = 0x14BF;

// The value goes out through memcpy, so the buffer needs no alignment. No size is passed in, so a
// non-null buffer must hold four bytes. With a null buffer the caller still gets the length 4 and
// a success code.
int PutU32(void* buffer, uint16_t* lenOut, uint32_t value)
{
    if (buffer != nullptr)
        memcpy(buffer, &value, sizeof value);
    if (lenOut != nullptr)
        *lenOut = 4;
    return 0;
}

// Text answers: copied and cut to the buffer; the length is that of what was
// written.
int PutText(void* buffer, uint16_t bufLen, uint16_t* lenOut, const char* text)
{
    // CopyStrOut reports a signed length; a negative one becomes 0 here, as the cast to unsigned
    // would otherwise turn it into a huge value. Null text is written as an empty string.
    int16_t len = 0;
    CopyStrOut(text != nullptr ? text : "", static_cast<char*>(buffer), bufLen, &len);
    if (lenOut != nullptr)
        *lenOut = static_cast<uint16_t>(len < 0 ? 0 : len);
    return 0;
}

int GetEnvProperty(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut)
{
    // The handle is checked before the code, so a bad handle answers ERR_S1009 even for a code
    // that is unknown here.
    if (OA_LookupEnv(handle) == nullptr)
        return ERR_S1009;
    if (code == OA_PROP_ENV_NAME)
        return PutText(buffer, bufLen, lenOut, "progress11");
    return ERR_IM001;
}

// Answers come in three stages: codes with a case of their own, then the capability group from
// DB_GetCapability, then the info group. An info number is first looked up among the answers the
// agent gives itself and only then passed to DB_GetInfo.
int GetConnProperty(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut)
{
    OA_Conn* conn = OA_LookupConn(handle);
    if (conn == nullptr)
        return ERR_S1009;
    switch (code) {
    case OA_PROP_NEEDBIND:
    case OA_PROP_HASPARAMOP:
    case OA_PROP_HASSCRLCURS:
    case OA_PROP_LOCKBYUPDATE:
    case OA_PROP_HASV2DAE:
    case OA_PROP_HASEXECUTE2:
        return PutU32(buffer, lenOut, 1);
    case OA_PROP_HASDYNMIXCURS:
        // Reading this property changes the connection: it sets scrollAllowed, without which
        // SetCursorProperty turns dynamic cursors into keyset-driven ones and refuses a keyset
        // size other than 0.
        conn->scrollAllowed = 1;
        return PutU32(buffer, lenOut, 1);
    case OA_PROP_MAXPARAMS:
        return PutU32(buffer, lenOut, 30);
    case OA_PROP_DYNSENSITIVE:
        return PutU32(buffer, lenOut, conn->options.dynCursSensitivity == 1 ? 1 : 0);
    case OA_PROP_CAPMASK:
        return PutU32(buffer, lenOut, OA_CapabilityMask(conn));
#if DRV_UNICODE
    case OA_PROP_WIDE:
        return PutU32(buffer, lenOut, conn->wide);
#endif
    case OA_PROP_CURRENTDB:
        return PutText(buffer, bufLen, lenOut, "");
    case OA_PROP_AUTOCOMMIT:
        return PutU32(buffer, lenOut, conn->autocommit ? 1 : 0);
    case OA_PROP_READONLY:
        return PutU32(buffer, lenOut, conn->readOnlyAttr ? 1 : 0);
    case OA_PROP_ISOLATION:
        // The configured default level is handed to DB_GetIsolation together with the connection.
        return PutU32(buffer, lenOut, DB_GetIsolation(conn->db, conn->options.defaultTxnIso));
    case OA_PROP_WRITING:
        return PutU32(buffer, lenOut, DB_Writing(conn->db) ? 1 : 0);
    default:
        break;
    }
    const uint32_t group = OA_PropGroup(code);
    if (group == OA_GROUP_CAPS) {
        uint32_t value = 0;
        // A capability has to be asked for as a 32-bit number. Another kind, or a code
        // DB_GetCapability fails on, ends in ERR_IM001 and the value is not written.
        if (OA_PropKind(code) == OA_KIND_U32 && DB_GetCapability(code, &value) == 0)
            return PutU32(buffer, lenOut, value);
        return ERR_IM001;
    }
    if (group != OA_GROUP_INFO)
        return ERR_IM001;
    const uint32_t info = OA_PropNumber(code);
    // The kind bits of the code, not the info number, decide whether the answer goes out as text
    // or as a number, so one number can be handled in one switch and fall through to the database
    // in the other.
    const bool text = OA_PropKind(code) == OA_KIND_TEXT;
    if (text) {
        switch (info) {
        case SQL_DBMS_NAME:
            return PutText(buffer, bufLen, lenOut,
                           conn->options.sqlDbmsName != nullptr ? conn->options.sqlDbmsName : "PROGRESS");
        case SQL_DATA_SOURCE_READ_ONLY:
            // This reads conn->readOnly, while OA_PROP_READONLY gets and sets conn->readOnlyAttr;
            // setting that property does not change this answer.
            return PutText(buffer, bufLen, lenOut, conn->readOnly ? "Y" : "N");
        case SQL_USER_NAME:
            return PutText(buffer, bufLen, lenOut, conn->user);
        default:
            break;
        }
    } else {
        switch (info) {
        case SQL_DEFAULT_TXN_ISOLATION:
            // The DefaultTxnIso setting; not configured, the level every
            // connection starts at (read committed), whatever level this
            // connection was switched to since.
            return PutU32(buffer, lenOut,
                          conn->options.defaultTxnIso != 0 ? conn->options.defaultTxnIso
                                                           : static_cast<uint32_t>(SQL_TXN_READ_COMMITTED));
        case SQL_SCROLL_OPTIONS:
            return PutU32(buffer, lenOut, OA_ScrollOptions(conn));
        default:
            break;
        }
    }
    // Both results start out empty, so after the call a non-null answer tells that the database
    // replied with text.
    uint32_t value = 0;
    const char* answer = nullptr;
    int rc = DB_GetInfo(conn->db, info, &value, &answer);
    if (rc != 0)
        return rc;
    if (text)
        return PutText(buffer, bufLen, lenOut, answer != nullptr ? answer : "");
    if (answer != nullptr)
        return ERR_IM001;  // a text number asked as a value
    return PutU32(buffer, lenOut, value);
}

int GetCursorProperty(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut)
{
    OA_Cursor* cursor = OA_LookupCursor(handle);
    if (cursor == nullptr)
        return ERR_S1009;
    const OA_CursorOptions& st = cursor->options;
    switch (code) {
    case OA_PROP_FETCHOPTIONS: {
        // The three options are delivered as one structure or not at all: a null or short buffer
        // is refused instead of being partly filled. maxLength comes from the cursor itself, the
        // other two from its options.
        if (buffer == nullptr || bufLen < sizeof(OA_FetchOptions))
            return ERR_S1009;
        const OA_FetchOptions f{st.rowsetSize, cursor->maxLength, st.retrieveData};
        memcpy(buffer, &f, sizeof f);
        if (lenOut != nullptr)
            *lenOut = static_cast<uint16_t>(sizeof f);
        return 0;
    }
    case OA_PROP_ROWCOUNT:
        return PutU32(buffer, lenOut, cursor->rowCount);
    case OA_StmtOption(SQL_MAX_ROWS):
        return PutU32(buffer, lenOut, cursor->rowLimit);
    case OA_StmtOption(SQL_NOSCAN):
        return PutU32(buffer, lenOut, cursor->noScan ? 1 : 0);
    case OA_StmtOption(SQL_MAX_LENGTH):
        return PutU32(buffer, lenOut, cursor->maxLength);
    case OA_StmtOption(SQL_CURSOR_TYPE):
        return PutU32(buffer, lenOut, st.cursorType);
    case OA_StmtOption(SQL_CONCURRENCY):
        return PutU32(buffer, lenOut, st.concurrency);
    case OA_StmtOption(SQL_KEYSET_SIZE):
        return PutU32(buffer, lenOut, st.keysetSize);
    case OA_StmtOption(SQL_ROWSET_SIZE):
        return PutU32(buffer, lenOut, st.rowsetSize);
    case OA_StmtOption(SQL_SIMULATE_CURSOR):
        return PutU32(buffer, lenOut, st.simulateCursor);
    case OA_StmtOption(SQL_RETRIEVE_DATA):
        return PutU32(buffer, lenOut, st.retrieveData);
    case OA_StmtOption(SQL_USE_BOOKMARKS):
        return PutU32(buffer, lenOut, st.useBookmarks);
    // These two options read as a fixed 0 and have no case in SetCursorProperty, so setting them
    // gives ERR_S1C00.
    case OA_StmtOption(13):
    case OA_StmtOption(14):
        return PutU32(buffer, lenOut, 0);
    case OA_StmtOption(DriverStmtAttr::AnalyseForwardOnly):
        return PutU32(buffer, lenOut, st.attr1052);
    case OA_StmtOption(DriverStmtAttr::AddKeysToSelectList):
        return PutU32(buffer, lenOut, st.attr1054);
    default:
        return ERR_IM001;
    }
}

int SetConnProperty(uint32_t handle, uint32_t code, void* value)
{
    OA_Conn* conn = OA_LookupConn(handle);
    if (conn == nullptr)
        return ERR_S1009;
    // The catalog must be handled before the numeric read below: here value is itself the argument
    // passed on to DB_SetOption, not the address of a 32-bit number.
    if (code == OA_PROP_CATALOG) {
        if (value == nullptr)
            return ERR_S1009;
        return DB_SetOption(conn->db, 1, 109, reinterpret_cast<uintptr_t>(value));
    }
    // A null value counts as 0, so it turns autocommit or read-only off. A non-null value must
    // point to four readable bytes.
    uint32_t v = 0;
    if (value != nullptr)
        memcpy(&v, value, sizeof v);
    switch (code) {
    case OA_PROP_ODBCVERSION:
        conn->odbcVersion = v;
        return 0;
    case OA_PROP_AUTOCOMMIT:
        // The switch goes through OA_Transact rather than a plain assignment to conn->autocommit,
        // and its result is what the caller gets.
        return OA_Transact(conn, v == 0 ? OA_TXN_AUTOCOMMIT_OFF : OA_TXN_AUTOCOMMIT_ON);
    case OA_PROP_READONLY:
        conn->readOnlyAttr = v != 0 ? 1 : 0;
        return 0;
    case OA_PROP_ISOLATION:
        return DB_SetIsolation(conn->db, v);
    default:
        return ERR_S1C00;
    }
}

// Cursor type and concurrency fall back along their sequences until the
// database supports the value.
int Fallback(OA_Cursor* cursor, uint32_t option, uint32_t* value)
{
    // Each sequence is walked from left to right, and its last entry repeats an earlier one so
    // that a request starting further along can still step back once: static (3) falls back to
    // keyset-driven (1), concurrency 4 to 3.
    static const uint32_t kTypeSeq[] = {2, 1, 3, 1};
    static const uint32_t kConcSeq[] = {2, 3, 4, 3};
    const uint32_t* seq;
    uint16_t info;
    uint32_t (*bit)(uint32_t);
    if (option == SQL_CURSOR_TYPE) {
        seq = kTypeSeq;
        info = SQL_SCROLL_OPTIONS;
        // Maps a cursor type to its bit in the SQL_SCROLL_OPTIONS mask. Type 3 is 0x10, not 0x8,
        // so a plain shift would test the wrong bit.
        bit = [](uint32_t t) -> uint32_t { return t == 0 ? 0x1 : t == 1 ? 0x2 : t == 2 ? 0x4 : t == 3 ? 0x10 : 0; };
    } else {
        seq = kConcSeq;
        info = SQL_SCROLL_CONCURRENCY;
        bit = [](uint32_t c) -> uint32_t { return c >= 1 && c <= 4 ? 1u << (c - 1) : 0; };
    }
    uint32_t mask = 0;
    uint16_t len = 0;
    // Without a connection, or when the mask cannot be read, there is nothing to check against and
    // the value is accepted unchanged.
    if (cursor->conn == nullptr ||
        GetConnProperty(cursor->conn->handle, OA_InfoU32(info), &mask, static_cast<uint16_t>(sizeof mask), &len) != 0)
        return 0;  // stored as given
    uint32_t candidate = *value;
    size_t pos = 0;
    while ((bit(candidate) & mask) == 0) {
        // The search resumes at pos, not at 0. From the final 1 of the type sequence a search from
        // the start would find the first 1 again and loop between 1 and 3 without end. Example
        // with mask 0x11: type 2 (bit 0x4) fails, 1 (bit 0x2) fails, 3 (bit 0x10) fits, so 3 is
        // returned with ERR_01S02.
        size_t i = pos;
        while (i < 4 && seq[i] != candidate)
            ++i;
        // Either the candidate is not in the sequence, as with concurrency 1, or it was the last
        // entry. Both mean that no substitute is left.
        if (i + 1 >= 4)
            return ERR_S1C00;
        candidate = seq[i + 1];
        pos = i + 1;
    }
    if (candidate != *value) {
        *value = candidate;
        return ERR_01S02;
    }
    return 0;
}

int SetCursorProperty(uint32_t handle, uint32_t code, void* value)
{
    OA_Cursor* cursor = OA_LookupCursor(handle);
    if (cursor == nullptr)
        return ERR_S1009;
    uint32_t v = 0;
    if (value != nullptr)
        memcpy(&v, value, sizeof v);
    OA_CursorOptions& st = cursor->options;
    const int32_t maxRows = cursor->conn != nullptr ? cursor->conn->options.maxRows : 0;
    switch (code) {
    case OA_StmtOption(SQL_MAX_ROWS):
        // A limit of 0 means unlimited, so it too is replaced when the connection has a maximum.
        // With maxRows 500, requests for 0 and 800 both store 500 and answer ERR_01S02, while 200
        // is stored as given.
        if (maxRows != 0 && (v == 0 || v > static_cast<uint32_t>(maxRows))) {
            cursor->rowLimit = static_cast<uint32_t>(maxRows);
            return ERR_01S02;
        }
        cursor->rowLimit = v;
        return 0;
    case OA_StmtOption(SQL_NOSCAN):
        cursor->noScan = v != 0 ? 1 : 0;
        return 0;
    case OA_StmtOption(SQL_MAX_LENGTH):
        cursor->maxLength = v;
        return 0;
    case OA_StmtOption(SQL_CURSOR_TYPE): {
        if (v > SQL_CURSOR_STATIC)
            return ERR_S1009;
        int rc = Fallback(cursor, SQL_CURSOR_TYPE, &v);
        // ERR_01S02 must not stop here: it says that v now holds the substitute, which still has
        // to be stored.
        if (rc == ERR_S1C00)
            return rc;
        // The database supporting dynamic cursors is not enough; scrollAllowed must have been set
        // by reading the capability mask or OA_PROP_HASDYNMIXCURS first.
        if (v == SQL_CURSOR_DYNAMIC && (cursor->conn == nullptr || !cursor->conn->scrollAllowed)) {
            v = SQL_CURSOR_KEYSET_DRIVEN;
            rc = ERR_01S02;
        }
        st.cursorType = v;
        return rc;
    }
    case OA_StmtOption(SQL_CONCURRENCY): {
        int rc = Fallback(cursor, SQL_CONCURRENCY, &v);
        if (rc != ERR_S1C00)
            st.concurrency = v;
        return rc;
    }
    case OA_StmtOption(SQL_KEYSET_SIZE): {
        int rc = 0;
        // Without scrolling only a size of 0 is stored; another size leaves keysetSize as it was
        // and answers ERR_01S02.
        if ((cursor->conn == nullptr || !cursor->conn->scrollAllowed) && v != 0)
            return ERR_01S02;
        if (v > 5000) {
            v = 5000;
            rc = ERR_01S02;
        }
        st.keysetSize = v;
        return rc;
    }
    case OA_StmtOption(SQL_ROWSET_SIZE): {
        int rc = 0;
        // The limit also holds for a cursor without a connection. A request for 250 stores 100 and
        // answers ERR_01S02.
        if ((cursor->conn == nullptr || !cursor->conn->options.noRowsetSizeLimit) && v > 100) {
            v = 100;
            rc = ERR_01S02;
        }
        st.rowsetSize = v;
        return rc;
    }
    case OA_StmtOption(SQL_SIMULATE_CURSOR):
        st.simulateCursor = v;
        return 0;
    case OA_StmtOption(SQL_RETRIEVE_DATA):
        st.retrieveData = v;
        return 0;
    case OA_StmtOption(SQL_USE_BOOKMARKS):
        st.useBookmarks = v;
        return 0;
    case OA_StmtOption(DriverStmtAttr::ValuesCompareColumns):
        if (v != 1 && v != 2)
            return ERR_S1009;
        st.attr1050 = v;
        return 0;
    case OA_StmtOption(DriverStmtAttr::AnalyseForwardOnly):
        st.attr1052 = v;
        return 0;
    case OA_StmtOption(DriverStmtAttr::AddKeysToSelectList):
        st.attr1054 = v;
        return 0;
    case OA_StmtOption(15):  // ENABLE_AUTO_IPD: describe the parameters by probing
        // A cursor already marked as probed is not probed again, and switching the option off does
        // nothing. A failing probe becomes the result of setting the option.
        if (v != 0 && !cursor->probed)
            return OA_ProbeParams(cursor);
        return 0;
    default:
        return ERR_S1C00;
    }
}

}  // namespace

// Like OA_PROP_HASDYNMIXCURS, asking for the mask sets scrollAllowed, so the call is more than a
// query and must not be dropped as unused.
uint32_t OA_CapabilityMask(OA_Conn* conn)
{
    conn->scrollAllowed = 1;
    return kCapMaskBase | (conn->options.noAutoCommit ? 0u : static_cast<uint32_t>(OA_CAP_AUTOCOMMIT));
}

// The bits are those Fallback tests for cursor types. 0x11 leaves forward-only (0x1) and static
// (0x10); 0x1F also admits keyset-driven (0x2) and dynamic (0x4).
uint32_t OA_ScrollOptions(OA_Conn* conn) { return conn->options.dynCursSensitivity == 2 ? 0x11u : 0x1Fu; }

int OA_GetProperty(uint32_t handle, uint32_t code, void* buffer, uint16_t bufLen, uint16_t* lenOut)
{
    switch (OA_PropClass(code)) {
    case OA_CLASS_ENV:
        return GetEnvProperty(handle, code, buffer, bufLen, lenOut);
    case OA_CLASS_CONN:
        return GetConnProperty(handle, code, buffer, bufLen, lenOut);
    case OA_CLASS_CURSOR:
        return GetCursorProperty(handle, code, buffer, bufLen, lenOut);
    default:
        return ERR_IM001;
    }
}

int OA_SetProperty(uint32_t handle, uint32_t code, void* value)
{
    switch (OA_PropClass(code)) {
    case OA_CLASS_ENV:
        // No environment property can be set; the lookup only separates a bad handle from an
        // unsupported request.
        return OA_LookupEnv(handle) != nullptr ? static_cast<int>(ERR_S1C00) : static_cast<int>(ERR_S1009);
    case OA_CLASS_CONN:
        return SetConnProperty(handle, code, value);
    case OA_CLASS_CURSOR:
        return SetCursorProperty(handle, code, value);
    default:
        return ERR_IM001;
    }
}
