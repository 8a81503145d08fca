// Agent descriptions beyond the plain records: the extended column-attribute
// list that prepare builds for every result column (slot 51 hands it out)
// and the parameter probe, which types parameters by preparing one probe
// query per marker on a second cursor (statement option ENABLE_AUTO_IPD).
#include <cstdlib>
#include <cstring>

#include "driver/optvalue.h"
#include "drv_pro9/agent.h"
#include "sqlparse/scsql.h"
#include "util/util.h"

namespace {

// The ten attributes of each column and their template values (column 0).
struct AttrTemplate {
    int16_t id;
    int16_t kind;  // 0 text, 1 integer
    // Used for integer kinds only; text entries start with a null pointer and ignore this field.
    uint32_t value;
};
// The order here fixes the order of the blocks in the built list: one block per attribute, each
// with column 0 first. The ids also drive the switch in OA_BuildColumnAttrs, so a new row without
// a case there keeps its template value for every column.
constexpr AttrTemplate kAttrs[kOaAttrsPerCol] = {
    {11, 1, 0}, {12, 1, 0}, {-13, 1, 0},  {10, 1, 2}, {14, 0, 0},
    {27, 0, 0}, {28, 0, 0}, {1053, 1, 0}, {35, 1, 0}, {1055, 1, 0},
};

bool IsCharDbType(int32_t t) { return t == TPE_TYPE_CHARACTER || t == TPE_TYPE_VARCHAR; }

}  // namespace

// Builds the cursor's attribute list from its column descriptions and the
// database's updatability of each column: 0 or 16.
int OA_BuildColumnAttrs(OA_Cursor* c, const DB_Stmt* s)
{
    // The old list goes first, so each early return below leaves the cursor with no list at all, a
    // state OA_DescribeColumnsEx accepts as "no attributes".
    free(c->attrs);
    c->attrs = nullptr;
    c->attrCount = 0;
    // One extra slot per attribute holds the template record for column 0. With 3 result columns
    // per is 4 and the ten attributes give 40 entries.
    const uint32_t per = c->colCount + 1u;
    const uint32_t total = kOaAttrsPerCol * per;
    // attrCount has 16 bits, so a larger list is not built. 6552 columns give 65530 entries and
    // still fit; 6553 would give 65540. Both this case and a cursor without columns count as
    // success.
    if (c->colCount == 0 || total > 0xFFFF)
        return 0;
    auto* list = static_cast<OptionValue*>(calloc(total, sizeof(OptionValue)));
    if (list == nullptr)
        return ERR_S1001;
    for (uint32_t a = 0; a < kOaAttrsPerCol; ++a) {
        for (uint32_t col = 0; col < per; ++col) {
            // Entries are grouped by attribute, then by column. With 3 columns, attribute 12 (a =
            // 1) of column 2 sits at 1 * 4 + 2 = 6.
            OptionValue& e = list[a * per + col];
            e.column = static_cast<uint16_t>(col);
            e.id = kAttrs[a].id;
            e.kind = kAttrs[a].kind;
            if (e.kind == 0)
                e.value.text = nullptr;
            else
                e.value.u32 = kAttrs[a].value;
            // 1053 and 1055 are not available for any column: the template
            // record is made negative too, so that no every-column value
            // answers for them.
            if (col == 0) {
                if (e.id == 1053 || e.id == 1055)
                    e.id = static_cast<int16_t>(-e.id);
                // Column 0 keeps the template value, and -13 stays negative here; only the real
                // columns turn it into 13.
                continue;
            }
            // Column numbers start at 1 because 0 is the template, while cols and outCols are
            // indexed from 0.
            const ColDesc& d = c->cols[col - 1];
            const bool text = IsCharDbType(d.db_type);
            switch (kAttrs[a].id) {
            case 12:
                e.value.u32 = text ? 1 : 0;
                break;
            case -13:
                e.id = 13;
                e.value.u32 = text ? 3 : 2;
                break;
            case 10:
                // Without a statement, or when it describes fewer columns than the cursor, the
                // value falls back to 2, the same as in the template.
                e.value.u32 = s != nullptr && col <= s->outCols.size()
                                  ? static_cast<uint32_t>(s->outCols[col - 1].updatability)
                                  : 2;
                break;
            case 14:
                // Static texts: the list never owns them; copies go out.
                e.value.text = const_cast<char*>(db_TypeName(d.db_type));
                break;
            case 27:
            case 28:
                e.value.text = const_cast<char*>(db_TypeQuote(d.db_type));
                break;
            case 1053:
            case 1055:
                e.id = static_cast<int16_t>(-e.id);
                break;
            default:
                break;
            }
        }
    }
    // The list is attached only once it is completely filled, together with the count that
    // describes it.
    c->attrs = list;
    c->attrCount = static_cast<uint16_t>(total);
    c->attrsPerCol = kOaAttrsPerCol;
    return 0;
}

int OA_DescribeColumnsEx(uint32_t handle, uint16_t* countOut, uint16_t* entryCountOut, ColDesc** records,
                         OptionValue** attributes)
{
    if (countOut == nullptr || entryCountOut == nullptr || records == nullptr || attributes == nullptr)
        return ERR_S1009;
    *countOut = 0;
    *entryCountOut = 0;
    *records = nullptr;
    *attributes = nullptr;
    OA_Cursor* c = OA_LookupCursor(handle);
    if (c == nullptr)
        return ERR_S1009;
    // From here the caller's records exist, so a later failure has to release them again.
    int rc = OA_DescribeColumns(handle, countOut, records);
    if (rc != 0)
        return rc;
    // Columns without an attribute list are a valid answer: the records go out and the attribute
    // outputs stay null and 0.
    if (c->attrs == nullptr || c->attrCount == 0)
        return 0;
    uint32_t kept = 0;
    OptionValue* out = nullptr;
    // The caller receives a separate list made from the cursor's own one, which stays with the
    // cursor for the next call.
    rc = OPT_CompactList(c->attrCount, c->attrs, &kept, &out, 2);
    if (rc != 0) {
        // The call gives either both results or neither, so the records already handed out are
        // freed and their outputs reset.
        ColDesc_Free(*records, *countOut);
        *records = nullptr;
        *countOut = 0;
        return rc;
    }
    *attributes = out;
    *entryCountOut = static_cast<uint16_t>(kept);
    return 0;
}

// ---------------------------------------------------------------------------
// Parameter probe
// ---------------------------------------------------------------------------

int OA_ProbeParams(OA_Cursor* c)
{
    // The markers, the statement text and the parameter records used below belong to a prepared
    // statement, so an unprepared cursor is a sequence error.
    if (!(c->flags & kOaCurPrepared)) {
        log_warning("execute without prior prepare");
        return ERR_S1010;
    }
    // After execution the records are left as they are. This is logged but reported as success.
    if (c->flags & kOaCurExecuted) {
        log_warning("Describe params work only before Execute");
        return 0;
    }
    if (!(c->reqFlags & kOaReqMarkers) || c->markers == 0 || c->text == nullptr)
        return 0;
    SCR_ParamProbeRec rec{};
    SCR_ParamProbeInit(&rec, "cast (null as varchar)");
    int rc = SCR_AnalyseParamSQL(&rec, c->text);
    // A statement that cannot be analysed is no error; its parameters just keep their present
    // descriptions. Without a marker map the probe columns are matched to the markers one by one,
    // which works only if their counts agree.
    if (rc != 0 || rec.probes == nullptr || (rec.marker_map == nullptr && rec.described != c->markers)) {
        SCR_ParamProbeFree(&rec);
        return 0;
    }
    uint32_t probeHandle = 0;
    // The probes run on a cursor of their own on the same connection, so preparing them does not
    // replace the statement held by c.
    rc = OA_AllocCursor(c->conn->handle, &probeHandle);
    OA_Cursor* probe = rc == 0 ? OA_LookupCursor(probeHandle) : nullptr;
    uint16_t next = 0;    // parameter record to fill
    uint32_t mapPos = 0;  // probe column across all probes
    const size_t mapLen = rec.marker_map != nullptr ? strlen(rec.marker_map) : 0;
    for (int32_t i = 0; rc == 0 && probe != nullptr && i < rec.probe_count && rec.probes[i] != nullptr; ++i) {
        rc = OA_PrepareText(probe, rec.probes[i], true);
        if (rc != 0)
            break;
        // k restarts with each probe, but mapPos runs on, because the map covers the columns of
        // all probes in a row. A skipped column still advances it. With the map "?x?" the columns
        // 0 and 2 fill parameter records 0 and 1.
        for (uint16_t k = 0; k < probe->colCount; ++k, ++mapPos) {
            if (rec.marker_map != nullptr && (mapPos >= mapLen || rec.marker_map[mapPos] != '?'))
                continue;
            // Never write past the parameter records. Since next does not go down again, later
            // probes cannot write either.
            if (next >= c->parCount)
                break;
            const ColDesc& s = probe->cols[k];
            ColDesc& d = c->pars[next++];
            d.db_type = s.db_type;
            d.sql_type = s.sql_type;
            d.display_size = s.display_size;
            d.value_type = s.value_type;
            d.value_length = s.value_length;
            d.column_size = s.column_size;
            d.decimal_digits = s.decimal_digits;
            // Only the nullability bits come from the probe; the other flags of the parameter
            // record survive.
            d.flags = (d.flags & ~COLDESC_NULLABLE_MASK) | (s.flags & COLDESC_NULLABLE_MASK);
        }
    }
    // The probe cursor is released on success and on failure alike, after its column descriptions
    // have been copied.
    if (probe != nullptr)
        OA_FreeCursor(probeHandle);
    SCR_ParamProbeFree(&rec);
    // A failed probe leaves the mark unset, though records filled by earlier probes keep their new
    // types.
    if (rc == 0)
        c->probed = 1;
    return rc;
}
