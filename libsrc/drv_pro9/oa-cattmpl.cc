// Catalog query templates over the database's own catalog (PUB."_File",
// "_Field", "_Index", "_Index-Field" and the SYSPROGRESS tables), in the
// marker language of sqlparse/sql_template.h. Every template begins and ends with a
// blank; every select item carries its ODBC result column name.
#include "drv_pro9/oa_catalog.h"

namespace {

// Argument numbers as separate literals (a hex escape must not run into the
// text that follows it).
#define N1 "\x01"
// The number travels as one raw byte, so an argument numbered zero could not be written this way:
// its byte would end the C string and cut the template short. The macros below paste these by
// literal concatenation, so what they are given must be a string literal and not an integer or a
// variable.
#define N2 "\x02"
#define N3 "\x03"
#define N4 "\x04"
#define N5 "\x05"
#define N6 "\x06"
#define N7 "\x07"
#define N8 "\x08"
// The bytes for arguments nine and ten are also the codes of tab and newline. Trimming or
// collapsing white space in a template before its markers are expanded would therefore destroy
// argument references; that kind of tidying can only be done on the finished SQL.
#define N9 "\x09"
#define N10 "\x0A"
#define N11 "\x0B"

// The lead byte 0xFF occurs in neither ASCII nor valid UTF-8, so it cannot be mistaken for SQL
// text. Where char is signed it reads as -1, which matters to a comparison with 0xFF. ARG(N4) is
// the three bytes FF 01 04. The marker brings no quotes of its own: a template that wants a string
// literal writes the quotes around it, as PAT and EQ do.
#define ARG(n) "\xFF\x01" n
// The byte after the label selects the test: 02 here, while PAT writes the same opening by hand
// with 03 for its wildcard test. IF_NOT_BLANK(L1, N5) becomes FF 02 01 02 05, that is marker,
// label, test, argument. Label and argument bytes can have equal values, so their position alone
// tells them apart.
#define IF_NOT_BLANK(label, n) "\xFF\x02" label "\x02" n
// The branch is optional. EQ has none, so a failed test leaves no condition at all, whereas the
// REMARKS blocks need one, because the select list must keep the same number of columns either
// way.
#define ELSE(label) "\xFF\x04" label
// The label is repeated here so that an end can be paired with its own opening when blocks are
// nested, as in PAT, where the L2 block closes before the L1 block around it.
#define END(label) "\xFF\x05" label
// L1 is used again and again within one template, each time after the previous L1 block has ended.
// PAT and EQ open an L1 block themselves, so they are placed outside any open L1 block; within
// one, the inner end could not be told from the outer end.
#define L1 "\x01"
// PAT uses this for the choice between LIKE and equality, which sits inside its L1 block and so
// needs a different label.
#define L2 "\x02"

// Pattern condition on column C with argument n: nothing for a missing
// argument or "%" (any name); LIKE with escape character backslash for a pattern with an
// unescaped wildcard; else equality with the unescaped text. Ends in AND.
#define PAT(C, n)                                                                                                      \
    " " IF_NOT_BLANK(L1, n) " \xFF\x02" L2 "\x03" n " " C                                                              \
                            " LIKE '" ARG(n) "' ESCAPE '\\' AND " ELSE(L2) " " C                                       \
                                                                           " = '" ARG(n) "' AND " END(L2) " " END(L1)

// Equality condition on column C with argument n (no wildcard test):
// nothing for a missing argument. An empty name matches only empty names.
#define EQ(C, n) " " IF_NOT_BLANK(L1, n) " " C " = '" ARG(n) "' AND " END(L1)

// The catalog type code of a type name (procedure and special columns).
#define TYPE_CODE(name)                                                                                                \
    "CAST (DECODE (" name ", 'varchar', 1, 'date', 2, 'bit', 3, 'integer', 4, 'numeric', 5, 'varbinary', 8, "          \
    "'tinyint', 21, 'smallint', 22, 'real', 24, 'float', 25, 'character', 31, 'bigint', 32, 'time', 33, "              \
    "'timestamp', 34, 'binary', 35, CAST (NULL AS SMALLINT)) AS SMALLINT)"

// Arguments 2 and 3 are the owner and table name patterns, 4 the list of types, and 5 switches the
// remarks on. Owner PUB with name Cust% yields "_Owner" = 'PUB' AND "_File-Name" LIKE 'Cust%'
// ESCAPE '\' AND. Both branches of the type test supply a condition, which that last AND needs.
// Argument 4 is compared with the decoded names and stands in the IN list without quotes, so it
// must arrive as quoted literals such as 'TABLE','VIEW'. Without it, the stored letters are tested
// and files of other types stay out.
const char kTables[] =
    " SELECT cast (null as varchar) TABLE_CAT, \"_Owner\" TABLE_SCHEM, \"_File-Name\" TABLE_NAME, "
    "rtrim (decode(\"_Tbl-Type\", 'S', 'SYSTEM TABLE', 'T', 'TABLE', 'V', 'VIEW')) "
    "TABLE_TYPE, " IF_NOT_BLANK(L1, N5) " \"_Desc\" REMARKS " ELSE(L1) " cast (null as varchar) REMARKS " END(
        L1) " FROM PUB.\"_File\" WHERE " PAT("\"_Owner\"", N2)
        PAT("\"_File-Name\"",
            N3) " " IF_NOT_BLANK(L1, N4) " decode(\"_Tbl-Type\", 'T', 'TABLE', 'S', 'SYSTEM TABLE','V', "
                                         "'VIEW') in (" ARG(N4) ") " ELSE(L1) " \"_Tbl-Type\" IN "
                                                                              "('T','V','S') " END(L1) " ORDER "
                                                                                                       "BY 2, "
                                                                                                       "3 ";

// The list of schemas in the five-column shape of kTables. All columns but the owner are null, so
// DISTINCT works on the owner alone: an owner with forty tables gives one row. An owner whose
// files are all of other types than T, V and S does not appear. There are no markers here, so no
// argument has any effect.
const char kSchemaList[] =
    " SELECT DISTINCT cast (null as varchar) TABLE_CAT, \"_Owner\" TABLE_SCHEM, cast (null as varchar) TABLE_NAME, "
    "cast (null as varchar) TABLE_TYPE, cast (null as varchar) REMARKS FROM PUB.\"_File\" "
    "WHERE \"_Tbl-Type\" IN ('T','V','S') ORDER BY 2 ";

// The list of table types, again in the shape of kTables. DISTINCT reduces the files to at most
// three rows, and a type appears only if some file has it: a database without views returns no
// VIEW row. The sort is on the decoded text, so SYSTEM TABLE comes before TABLE.
const char kTypeList[] =
    " SELECT DISTINCT cast (null as varchar) TABLE_CAT, cast (null as varchar) TABLE_SCHEM, "
    "cast (null as varchar) TABLE_NAME, decode(\"_Tbl-Type\", 'T', 'TABLE', 'S', 'SYSTEM TABLE', 'V', 'VIEW') "
    "TABLE_TYPE, cast (null as varchar) REMARKS FROM PUB.\"_File\" WHERE \"_Tbl-Type\" IN ('T', 'V', 'S') "
    "ORDER BY 4 ";

// The length in bytes of a character column, and null for other types, which have no such length.
// The width is passed as SQL text and repeated in each branch, so it may be an expression: for a
// character column of width 30, the plain width gives 30 and the doubled one 60. The alias c1 is
// fixed, so the macro works only in a query that gives this name to "_Field".
#define OCTETS(w)                                                                                                      \
    "DECODE (c1.\"_Fetch-type\", 'character', " w ", 'char', " w ", 'varchar', " w ", cast (NULL as integer))"

// Arguments 2, 3 and 4 are patterns for owner, table and column; 5 switches the remarks on, and 6
// doubles CHAR_OCTET_LENGTH for character types. A field with a nonzero "_Extent" is an array and
// is reported as type 1, the number TYPE_CODE gives varchar, whatever its elements are; a recid is
// reported as 4, the number of integer there. NULLABLE inverts "_Mandatory": 1 becomes 0 and 0
// becomes 1. The join on rowid comes last in the WHERE clause because each PAT before it ends in
// AND. Sorting on "_field-rpos" keeps the columns in the order ORDINAL_POSITION reports.
const char
    kColumns
        [] = " SELECT CAST (NULL AS VARCHAR) TABLE_CAT, c2.\"_Owner\" TABLE_SCHEM, c2.\"_File-Name\" TABLE_NAME, "
             "c1.\"_Field-Name\" COLUMN_NAME, DECODE (c1.\"_Extent\", 0, CAST (DECODE (c1.\"_Data-Type\", 'recid', 4, "
             "\"_dtype\") AS SMALLINT),1) DATA_TYPE, c1.\"_Fetch-type\" TYPE_NAME, c1.\"_Width\" COLUMN_SIZE, "
             "c1.\"_Width\" BUFFER_LENGTH, CAST (c1.\"_Decimals\" AS SMALLINT) DECIMAL_DIGITS, CAST (10 AS SMALLINT) "
             "NUM_PREC_RADIX, CAST (DECODE (\"_Mandatory\", 1, 0, 0, 1) AS SMALLINT) NULLABLE, " IF_NOT_BLANK(L1, N5) " c1.\"_Desc\" REMARKS " ELSE(L1) " CAST (NULL AS VARCHAR) REMARKS " END(L1) ", c1.\"_Initial\" COLUMN_DEF, CAST (0 AS SMALLINT) SQL_DATA_TYPE, CAST (0 AS SMALLINT) SQL_DATETIME_SUB, " IF_NOT_BLANK(
                 L1,
                 N6) " " OCTETS("c1.\"_Width\" * 2") " " ELSE(L1) " " OCTETS("c1.\"_Width\"") " " END(L1) " CHAR_OCTET_"
                                                                                                          "LENGTH, "
                                                                                                          "c1.\"_field-"
                                                                                                          "rpos\" "
                                                                                                          "ORDINAL_"
                                                                                                          "POSITION, "
                                                                                                          "rtrim "
                                                                                                          "(DECODE "
                                                                                                          "(c1.\"_"
                                                                                                          "Mandatory\","
                                                                                                          " 1, 'NO', "
                                                                                                          "'YES')) "
                                                                                                          "IS_NULLABLE "
                                                                                                          "FROM "
                                                                                                          "pub.\"_"
                                                                                                          "Field\" c1, "
                                                                                                          "pub.\"_"
                                                                                                          "File\" c2 "
                                                                                                          "WHERE " PAT(
                                                                                                              "c2.\"_"
                                                                                                              "Owner\"",
                                                                                                              N2) PAT("c2."
                                                                                                                      "\"_"
                                                                                                                      "File"
                                                                                                                      "-Nam"
                                                                                                                      "e\"",
                                                                                                                      N3)
                                                                                                              PAT("c1."
                                                                                                                  "\"_"
                                                                                                                  "Fiel"
                                                                                                                  "d-"
                                                                                                                  "Name"
                                                                                                                  "\"",
                                                                                                                  N4) " c2.rowid = c1.\"_File-recid\" ORDER BY 2, 3, c1.\"_field-rpos\" ";

// Rows are joined on the column position too (each key column once), and
// KEY_SEQ counts from 1.
const char kForeignKeys[] =
    " SELECT CAST (NULL AS VARCHAR) PKTABLE_CAT, RC.REFOWNER PKTABLE_SCHEM, RC.REFTBLNAME PKTABLE_NAME, "
    "PK.COLNAME PKCOLUMN_NAME, CAST (NULL AS VARCHAR) FKTABLE_CAT, RC.OWNER FKTABLE_SCHEM, RC.TBLNAME FKTABLE_NAME, "
    "FK.COLNAME FKCOLUMN_NAME, CAST (FK.COLPOSITION + 1 AS SMALLINT) KEY_SEQ, CAST (3 AS SMALLINT) UPDATE_RULE, "
    "CAST (3 AS SMALLINT) DELETE_RULE, RC.CNSTRNAME FK_NAME, RC.REFCNSTRNAME PK_NAME, CAST (0 AS SMALLINT) "
    "DEFERRABILITY FROM SYSPROGRESS.SYS_REF_CONSTRS RC, SYSPROGRESS.SYS_KEYCOL_USAGE PK, "
    "SYSPROGRESS.SYS_KEYCOL_USAGE FK WHERE " EQ("RC.REFOWNER", N2) EQ("RC.REFTBLNAME", N3) EQ("RC.OWNER", N5) EQ(
        "RC.TBLNAME",
        N6) " PK.OWNER = RC.REFOWNER AND PK.TBLNAME = RC.REFTBLNAME AND PK.CNSTRNAME = RC.REFCNSTRNAME AND FK.OWNER = "
            "RC.OWNER AND FK.TBLNAME = RC.TBLNAME AND FK.CNSTRNAME = RC.CNSTRNAME AND PK.COLPOSITION = FK.COLPOSITION "
            "ORDER BY " IF_NOT_BLANK(L1, N3) " 5,6,7,9 " ELSE(L1) " 1,2,3,9 " END(L1) " ";

// Key columns of primary-key constraints only; else the primary index of a
// table that has no primary key, unless that index belongs to a unique
// constraint.
const char kPrimaryKeys[] =
    " SELECT CAST (NULL AS VARCHAR) TABLE_CAT, KC.OWNER TABLE_SCHEM, KC.TBLNAME TABLE_NAME, KC.COLNAME COLUMN_NAME, "
    "CAST (KC.COLPOSITION + 1 AS SMALLINT) KEY_SEQ, KC.CNSTRNAME PK_NAME FROM SYSPROGRESS.SYS_KEYCOL_USAGE KC, "
    "SYSPROGRESS.SYS_TBL_CONSTRS TC WHERE " EQ("KC.OWNER", N2) EQ(
        "KC.TBLNAME",
        N3) " TC.OWNER = KC.OWNER AND TC.TBLNAME = KC.TBLNAME AND TC.CNSTRNAME = KC.CNSTRNAME AND TC.CNSTRTYPE = 'P' "
            "UNION SELECT CAST (NULL AS VARCHAR) TABLE_CAT, \"_Owner\" TABLE_SCHEM, \"_File-Name\" TABLE_NAME, "
            "\"_Field-Name\" COLUMN_NAME, CAST (\"_Index-Seq\" AS SMALLINT) KEY_SEQ, \"_Index-Name\" PK_NAME "
            "FROM PUB.\"_File\", PUB.\"_Index-Field\", PUB.\"_Field\", PUB.\"_Index\" WHERE " EQ("\"_Owner\"", N2)
                EQ("\"_File-name\"",
                   N3) " \"_Index\".rowid = \"_File\".\"_Prime-Index\" AND cast(\"_Index-field\".\"_Index-Recid\" as "
                       "int) = "
                       "cast (\"_File\".\"_Prime-Index\" as int) AND \"_Field\".rowid "
                       "=\"_Index-field\".\"_Field-Recid\" AND "
                       "length(\"_Field\".\"_Field-Name\") > 0 AND NOT EXISTS (SELECT * FROM "
                       "SYSPROGRESS.SYS_TBL_CONSTRS TP WHERE "
                       "TP.OWNER = \"_File\".\"_Owner\" AND TP.TBLNAME = \"_File\".\"_File-Name\" AND (TP.CNSTRTYPE = "
                       "'P' OR "
                       "(TP.CNSTRTYPE = 'U' AND TP.IDXNAME = \"_Index\".\"_Index-Name\"))) ORDER BY 2,3,5 ";

// The counterpart of OCTETS for procedure columns, where the type name is in DATATYPE.
// kProcColumns expands it twice, with the doubled width when argument 5 passes its test and with
// the plain width otherwise; types other than character and varchar give null in both cases.
#define PROC_OCTETS(w) "DECODE (\"DATATYPE\", 'character', " w ", 'varchar', " w ", cast (NULL as INTEGER))"

// ORDINAL_POSITION is the position among the parameters, or among the result
// columns; the parameters come first, in call order, then the result columns.
const char kProcColumns[] =
    " SELECT DISTINCT CAST (NULL AS VARCHAR) PROCEDURE_CAT, P.OWNER PROCEDURE_SCHEM, P.PROC_NAME PROCEDURE_NAME, "
    "COL COLUMN_NAME, CAST (DECODE (ARGTYPE, 'in', 1, 'inout', 2, 'out', 4, 'result', 3, 0) AS SMALLINT) "
    "COLUMN_TYPE, " TYPE_CODE(
        "DATATYPE") " DATA_TYPE, DATATYPE TYPE_NAME, WIDTH COLUMN_SIZE, WIDTH BUFFER_LENGTH, "
                    "CAST (SCALE AS SMALLINT) DECIMAL_DIGITS, CAST (10 AS SMALLINT) NUM_PREC_RADIX, CAST (DECODE "
                    "(NULLFLAG, 'Y', 1, "
                    "'N', 0) AS SMALLINT) NULLABLE, CAST ('' AS VARCHAR) REMARKS, DFLT_VALUE COLUMN_DEF, CAST (0 AS "
                    "SMALLINT) "
                    "SQL_DATA_TYPE, CAST (0 AS SMALLINT) SQL_DATETIME_SUB, " IF_NOT_BLANK(L1, N5) " " PROC_OCTETS(
                        "WIDTH * 2") " " ELSE(L1) " " PROC_OCTETS("WIDTH") " " END(L1) " CHAR_OCTET_LENGTH, CAST "
                                                                                       "(PC.ID AS INTEGER) "
                                                                                       "ORDINAL_POSITION, RTRIM "
                                                                                       "(DECODE (NULLFLAG, 'Y', 'YES', "
                                                                                       "'N', 'NO')) "
                                                                                       "IS_NULLABLE FROM "
                                                                                       "SYSPROGRESS.SYSPROCCOLUMNS PC, "
                                                                                       "SYSPROGRESS.SYSPROCEDURES P "
                                                                                       "WHERE " PAT("P.OWNER", N2)
                                                                                           PAT("P.PROC_NAME", N3) PAT(
                                                                                               "COL",
                                                                                               N4) " PC.PROC_ID = "
                                                                                                   "P.PROC_ID ORDER BY "
                                                                                                   "2,3,DECODE "
                                                                                                   "(ARGTYPE, "
                                                                                                   "'result', 1, "
                                                                                                   "0),18 ";

// The closing 1 = 1 is the operand for the AND that each PAT leaves behind. With both patterns
// missing the clause is just WHERE 1 = 1, and every procedure is returned; removing it would leave
// a dangling AND or an empty WHERE. The three -1 values are constants and not counts read from the
// catalog. PROCEDURE_TYPE uses the ODBC values: 2 for a function, which has a return value, 1 for
// a procedure and 0 for unknown.
const char kProcedures[] =
    " SELECT CAST (NULL AS VARCHAR) PROCEDURE_CAT, OWNER PROCEDURE_SCHEM, PROC_NAME PROCEDURE_NAME, "
    "CAST (-1 AS INTEGER) NUM_INPUT_PARAMETERS, CAST (-1 AS INTEGER) NUM_OUTPUT_PARAMETERS, CAST (-1 AS INTEGER) "
    "NUM_RESULT_SETS, CAST ('' AS VARCHAR) REMARKS, CAST (DECODE (HAS_RETURN_VAL, 'Y', 2, 'N', 1, 0) AS SMALLINT) "
    "PROCEDURE_TYPE FROM SYSPROGRESS.SYSPROCEDURES WHERE " PAT("OWNER", N2)
        PAT("PROC_NAME", N3) " 1 = 1 ORDER BY 2, 3  ";

// Returns the key columns of every unique B-tree index of one table, not of a single best one. The
// four columns after the eight ODBC ones tell the indexes apart; rows are sorted by index name
// only, so the key order within an index must be taken from SEQ_IN_INDEX. Argument 3, the table,
// is tested without a condition and must be supplied. Argument 2, the owner, is optional, and
// without it tables of the same name under several owners are mixed. Argument 4 doubles
// BUFFER_LENGTH for character types: a varchar of 30 gives 60, an integer keeps its width.
const char kBestRowId[] = " SELECT CAST (0 AS SMALLINT) SCOPE, SI.COLNAME COLUMN_NAME, " TYPE_CODE(
    "SC.COLTYPE") " DATA_TYPE, SC.COLTYPE "
                  "TYPE_NAME, SC.WIDTH "
                  "COLUMN_SIZE,"
                  " " IF_NOT_BLANK(L1, N4) " DECODE (SC.COLTYPE, 'character', SC.WIDTH * 2, 'varchar', SC.WIDTH * 2, "
                                           "SC.WIDTH) " ELSE(L1) " SC.WIDTH " END(
                                               L1) " BUFFER_LENGTH,"
                                                   " CAST "
                                                   "(SC.SCALE AS "
                                                   "SMALLINT) "
                                                   "DECIMAL_DIGITS,"
                                                   " 1 "
                                                   "PSEUDO_COLUMN, "
                                                   "SI.IDXSEQ "
                                                   "SEQ_IN_INDEX, "
                                                   "SI.TBLOWNER "
                                                   "TABLE_SCHEM, "
                                                   "SI.TBL "
                                                   "TABLE_NAME, "
                                                   "SI.IDXNAME "
                                                   "INDEX_NAME "
                                                   "FROM "
                                                   "SYSPROGRESS."
                                                   "SYSCOLUMNS SC, "
                                                   "SYSPROGRESS."
                                                   "SYSINDEXES SI "
                                                   "WHERE "
                                                   "SI.IDXTYPE "
                                                   "like 'U%' AND "
                                                   "SI.IDXMETHOD = "
                                                   "'B' AND SI.TBL "
                                                   "= SC.TBL AND "
                                                   "SI.TBLOWNER = "
                                                   "SC.OWNER AND "
                                                   "SI.COLNAME = "
                                                   "SC.COL AND "
                                                   "SI.TBL = '" ARG(N3) "' " IF_NOT_BLANK(
                                                       L1, N2) " AND "
                                                               "SI."
                                                               "TBLOWNE"
                                                               "R = "
                                                               "'" ARG(N2) "' " END(L1) " ORDER BY SI.IDXNAME ";

// A result set with the eight columns of the ODBC special columns call and no rows: 0 = 1 is false
// for every row of the table. The selected values are never seen; they and their casts serve only
// to give each column its name and type when the result is described.
const char kSpecialEmpty[] =
    " SELECT CAST (NULL AS SMALLINT) SCOPE, CAST ('' AS VARCHAR) COLUMN_NAME, CAST (0 AS SMALLINT) DATA_TYPE, "
    "CAST ('' AS VARCHAR) TYPE_NAME, 0 PRECISION, 0 LENGTH, CAST (0 AS SMALLINT) SCALE, CAST (0 AS SMALLINT) "
    "PSEUDO_COLUMN FROM SYSPROGRESS.SYSCOLUMNS WHERE 0 = 1 ";

// One row for each key column of each index. Owner and table (arguments 2 and 3) are compared for
// equality, so a percent sign in them is no wildcard, and argument 4 limits the result to unique
// indexes. IDXTYPE is compared with its trailing blank. IDXSEQ counts from 0, so the first key
// column gets ORDINAL_POSITION 1. TYPE 3 is the ODBC value for an index that is neither clustered
// nor hashed. The test against 'default' drops that entry and also completes the last AND. The
// sort follows ODBC: NON_UNIQUE, TYPE, qualifier, index name, position.
const char kStatistics[] =
    " SELECT CAST (NULL AS VARCHAR) TABLE_CAT, SI.TBLOWNER TABLE_SCHEM, SI.TBL TABLE_NAME, CAST (DECODE (SI.IDXTYPE, "
    "'U ', 0, 'D ', 1) AS SMALLINT) NON_UNIQUE, SI.IDXOWNER INDEX_QUALIFIER, SI.IDXNAME INDEX_NAME, CAST (3 AS "
    "SMALLINT) TYPE, CAST (SI.IDXSEQ + 1 AS SMALLINT) ORDINAL_POSITION, SI.COLNAME COLUMN_NAME, RTRIM (SI.IDXORDER) "
    "ASC_OR_DESC, CAST (NULL AS INTEGER) CARDINALITY, CAST (NULL AS INTEGER) PAGES, CAST (NULL AS VARCHAR) "
    "FILTER_CONDITION FROM SYSPROGRESS.SYSINDEXES SI WHERE " EQ("SI.TBLOWNER", N2) EQ("SI.TBL", N3) " " IF_NOT_BLANK(
        L1, N4) " SI.IDXTYPE = 'U ' AND " END(L1) " SI.IDXNAME <> 'default' ORDER BY 4,7,5,6,8 ";

// SYSTABAUTH holds a flag column for each privilege, while ODBC wants a row for each; this select
// turns one flag into such rows. The flag y means granted and g granted with the right to pass it
// on, hence NO and YES in IS_GRANTABLE; rows with another flag value are left out. The blanks at
// both ends let UNION ALL be pasted between two expansions.
#define TABLE_PRIV(priv, flag, s, t)                                                                                   \
    " SELECT CAST (NULL AS VARCHAR) TABLE_CAT, TBLOWNER TABLE_SCHEM, TBL TABLE_NAME, GRANTOR, GRANTEE, '" priv         \
    "' PRIVILEGE, RTRIM ( DECODE (" flag ", 'y', 'NO', 'g', 'YES', CAST (NULL AS VARCHAR)) ) IS_GRANTABLE "            \
    "FROM SYSPROGRESS.SYSTABAUTH WHERE " PAT("TBLOWNER", s) PAT("TBL", t) " (" flag " = 'y' OR " flag " = 'g') "

// Each branch reads its own pair of arguments, so the caller must supply the owner pattern as
// arguments 2, 4, 6, 8 and 10 and the table pattern as 3, 5, 7, 9 and 11; otherwise the branches
// would report on different tables. A grant with SEL = y and INS = g gives two rows, SELECT with
// NO and INSERT with YES. The sort is by position, schema, table and privilege, and applies to the
// whole union.
const char kTablePrivileges[] =
    TABLE_PRIV("REFERENCES", "REF", N2, N3) "UNION ALL" TABLE_PRIV("INSERT", "INS", N4, N5) "UNION ALL" TABLE_PRIV(
        "DELETE", "DEL", N6, N7) "UNION ALL" TABLE_PRIV("UPDATE", "UPD", N8,
                                                        N9) "UNION ALL" TABLE_PRIV("SELECT", "SEL", N10,
                                                                                   N11) "ORDER BY 2, 3, 6 ";

// Rows in the order ODBC defines: column name, then privilege.
#define COLUMN_PRIV(priv, flag, s, t, c)                                                                               \
    " SELECT CAST (NULL AS VARCHAR) TABLE_CAT, TBLOWNER TABLE_SCHEM, TBL TABLE_NAME, COL COLUMN_NAME, GRANTOR, "       \
    "GRANTEE, '" priv                                                                                                  \
    "' PRIVILEGE, CAST (NULL AS VARCHAR) IS_GRANTABLE FROM SYSPROGRESS.SYSCOLAUTH WHERE " PAT("TBLOWNER", s)           \
        PAT("TBL", t) PAT("COL", c) " " flag " = 'y' "

// The branches take three arguments each, owner, table and column patterns, as 2 to 4, 5 to 7 and
// 8 to 10, and the caller must repeat the same three values. The sort positions differ from those
// of kTablePrivileges because COLUMN_NAME is inserted as the fourth column, which moves PRIVILEGE
// to the seventh.
const char kColumnPrivileges[] = COLUMN_PRIV("REFERENCES", "REF", N2, N3, N4) "UNION ALL" COLUMN_PRIV(
    "UPDATE", "UPD", N5, N6, N7) "UNION ALL" COLUMN_PRIV("SELECT", "SEL", N8, N9, N10) "ORDER BY 2, 3, 4, 7 ";

}  // namespace

// Maps a template number to its text. The result points to a constant array that lives as long as
// the program, so the caller must neither free nor change it. Apart from the three templates
// without markers, the text is not yet SQL and has to be expanded with the arguments numbered as
// that template expects.
const char* OA_CatalogTemplate(OaCatTemplate which)
{
    switch (which) {
    case OA_TPL_TABLES:
        return kTables;
    case OA_TPL_SCHEMA_LIST:
        return kSchemaList;
    case OA_TPL_TYPE_LIST:
        return kTypeList;
    case OA_TPL_COLUMNS:
        return kColumns;
    case OA_TPL_FOREIGN_KEYS:
        return kForeignKeys;
    case OA_TPL_PRIMARY_KEYS:
        return kPrimaryKeys;
    case OA_TPL_PROC_COLUMNS:
        return kProcColumns;
    case OA_TPL_PROCEDURES:
        return kProcedures;
    case OA_TPL_BEST_ROWID:
        return kBestRowId;
    case OA_TPL_SPECIAL_EMPTY:
        return kSpecialEmpty;
    case OA_TPL_STATISTICS:
        return kStatistics;
    case OA_TPL_TABLE_PRIVILEGES:
        return kTablePrivileges;
    case OA_TPL_COLUMN_PRIVILEGES:
        return kColumnPrivileges;
    // A value without a template gives null and not some other query, so a caller that may pass
    // one has to test the result before expanding it. A new enumerator also ends up here until it
    // gets a case of its own.
    default:
        return nullptr;
    }
}
