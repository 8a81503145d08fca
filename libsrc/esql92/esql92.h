/*
 * esql92.h - the ESQL-92 client interface of the database.
 *
 * This is the whole contract between the database agent and the database
 * client library: connections, transactions, cursors, descriptors and the
 * communication area that every call fills.  The library behind it runs an
 * embedded database in the calling process; nothing in this header depends on
 * how the database is stored, and the agent needs to know nothing beyond it.
 *
 * General rules
 * -------------
 * - Every call that takes a `tpe_sqlca_t*` takes it as its LAST argument and
 *   fills it: `sqlcode` 0 on success, 100 when a fetch reached the end of the
 *   rows, a negative code on error (table below).  A null SQLCA pointer is
 *   accepted (the outcome is then only in the return value).  Functions that
 *   return `int32_t` return the same SQLCODE they stored.
 * - A failed call leaves the connection usable: a statement error never
 *   closes the connection or ends its transaction (except where the table
 *   below says the transaction was rolled back).
 * - An error may carry more than one message.  The SQLCA holds the first;
 *   `tpe_sqlc_clear` replaces it by the next one and, when there is none,
 *   leaves SQLCODE 0.  The queue lives inside the SQLCA itself, so a copy of
 *   the structure is a complete copy.
 * - Handles (`tpe_tm_hdl_t`, `tpe_db_hdl_t`, `tpe_cursor_t`) are opaque.  A
 *   handle of a connection that was closed, or of a cursor that no longer
 *   exists, is refused with an error; it never crashes.
 * - Several named connections may be open in one process, each with its own
 *   database session; calls that carry handles act on those handles.  Calls on
 *   different connections may run on different threads; calls on one
 *   connection must not run concurrently (the driver serialises them).  The
 *   "current connection" of `tpe_sql_setconnection` is kept per thread.
 *
 * Transactions
 * ------------
 * A transaction begins implicitly with the first statement that opens or
 * executes after the previous transaction ended; the caller never sends
 * BEGIN.  `tpe_tm_end_trans` commits; `tpe_tm_mark_abort` followed by
 * `tpe_tm_end_trans` rolls back.  Open read cursors stay open and keep
 * delivering rows across a commit or rollback made on their connection.
 * The SQL statements COMMIT [WORK] and ROLLBACK [WORK] do the same as those
 * calls; SET TRANSACTION ISOLATION LEVEL sets the level.
 *
 * Statements and cursors
 * ----------------------
 *   tpe_set_cursor(tm, db, &cur, id, 1, text)   bind SQL text to a cursor
 *   tpe_set_cursorname(cur, name)               optional cursor name
 *   tpe_sqlprepare(tm, db, cur)                 prepare (syntax errors here)
 *   tpe_sqldescribe(tm, db, cur, out_da)        result columns
 *   tpe_sqldescribe_input(tm, db, cur, in_da)   parameter markers
 *   query:     tpe_sqldeclare, tpe_sqlopen, tpe_sqlfetch..., tpe_sqlclose
 *   otherwise: tpe_sqlexecute (array execution over the row-array size)
 *
 * The 16-byte statement id names the cursor within its connection: calling
 * `tpe_set_cursor` again with an id already in use replaces that cursor's text
 * and returns the same cursor handle (it never fails for that reason).
 * `tpe_drop_cursor` drops a cursor and everything it holds; a cursor is also
 * dropped when another cursor of the connection takes its cursor name, and
 * all go at disconnect.  At most `TPE_MAX_IDLE_CURSORS` cursors of a
 * connection stay compiled: beyond that the least recently used closed ones
 * give their compiled statement back and are prepared again from their text,
 * unseen by the caller, when they are used next.
 *
 * SQL dialect
 * -----------
 * User tables live in schema PUB: `PUB.t`, `"PUB"."T"` and `t` name the same
 * table; identifiers are case-insensitive.  ORDER BY sorts NULLs high (after
 * every value ascending, before every value descending).  Date, time and
 * timestamp literals are accepted as 'YYYY/MM/DD', 'hh:mm:ss' and
 * 'YYYY/MM/DD hh:mm:ss:mmm' as well as the ISO forms 'YYYY-MM-DD' and
 * 'YYYY-MM-DD hh:mm:ss[.fff]' wherever they meet a date, time or timestamp
 * column.  " FOR UPDATE [OF ...]" and " FOR READ ONLY" are accepted (rows are
 * locked by the transaction's write lock); SELECT TOP n is accepted.  The
 * data types of DDL, and what `tpe_sqldescribe` reports for them, are in the
 * type table below.  Names of tables, views, indexes and columns are at most
 * 32 bytes.
 *
 * Further dialect: DECODE(e, s1, r1, ... [, default]) (NULL matches NULL);
 * the ODBC scalar functions as the escape translator writes them (ascii,
 * char, concat, curdate, curtime, now, sysdate, systime, systimestamp,
 * dayname, dayofmonth, dayofweek, dayofyear, monthname, month, year,
 * quarter, week, hour, minute, second, database, db_name, user, lcase,
 * ucase, left, right, insert, locate, repeat, space, substring, ceiling,
 * floor, log10, degrees, radians, power, mod, sign, rand, pi, atan2, ...);
 * CONVERT(SQL_type, value); CAST to DATE, TIME and TIMESTAMP; LIKE compares
 * case-sensitively, as = does, with an optional ESCAPE; the outer-join
 * marker "a.x (+) = b.y" in WHERE.  Stored procedures: see below.  GRANT
 * and REVOKE are accepted and change nothing: every privilege is granted to
 * PUBLIC.  BEGIN is accepted and does nothing.  Primary key columns are
 * NOT NULL (a NULL, or no value, is TPE_E_NOTNULL; INTEGER PRIMARY KEY too)
 * and described with nullable 0.  Every value written into a column of a
 * table made by CREATE TABLE is checked against the column's type, however
 * it was written: no number TPE_E_NUMBER, outside the type's range
 * TPE_E_RANGE, no valid date/time TPE_E_DATETIME.
 *
 * Refused as the server refuses them: double-quoted text as a value (it is
 * always a name: TPE_E_COLUMN when no column has it); an INSERT row with
 * another number of values than the columns it fills (TPE_E_VALUES);
 * division by zero, by "/", "%" or MOD, for every numeric type
 * (TPE_E_DIVIDE, when the row is evaluated); a text literal or parameter
 * compared with a number column that is no number (TPE_E_NUMBER) or with a
 * date/time column that is no valid date/time (TPE_E_DATETIME), LIKE
 * patterns excepted; a grouped query (GROUP BY, or an aggregate in its
 * select list) selecting, or testing in HAVING, a column neither grouped
 * nor inside COUNT, SUM, AVG, MIN or MAX (TPE_E_SYNTAX naming the column).
 *
 * System catalog: PUB."_File", PUB."_Field", PUB."_Index",
 * PUB."_Index-Field" and SYSPROGRESS.SYSTABLES, SYSCOLUMNS, SYSINDEXES,
 * SYS_TBL_CONSTRS (CNSTRTYPE 'P' primary key, 'U' unique, 'F' foreign key),
 * SYS_KEYCOL_USAGE (columns of primary and foreign keys), SYS_REF_CONSTRS,
 * SYSTABAUTH, SYSCOLAUTH, SYSPROCEDURES and SYSPROCCOLUMNS (the stored
 * procedures, below).
 * They describe every table, view, index and key of the database, owner
 * PUB (the catalog's own tables as type 'S'), are read-only, and follow
 * every schema change at once, in the connection that made it and, once
 * committed, in every other.
 *
 * Character and binary widths are counted in bytes (character data is UTF-8):
 * a VARCHAR(40) column holds at most 40 bytes.  The largest width is
 * TPE_MAX_WIDTH.  A longer value is refused with SQLCODE TPE_E_TOO_LONG; no
 * value is ever cut.
 *
 * Stored procedures
 * -----------------
 *   CREATE PROCEDURE [owner.]name ( [IN|OUT|INOUT] pname type [, ...] )
 *     [RESULT ( cname type [, ...] )] BEGIN body END
 *   DROP PROCEDURE [owner.]name
 *   CALL [owner.]name [( arg [, ...] )]
 * Types are the DDL type names above; the parameter list may be empty
 * ("name ()"); IN is the default direction.  The owner is PUB unless
 * qualified; names are case-insensitive and at most 32 bytes.  Procedures
 * are kept in the database file (hidden from the catalog's table lists),
 * are seen by every connection, and CREATE/DROP belong to the transaction
 * like other DDL.  Errors: a duplicate name TPE_E_EXISTS (42S01), an unknown
 * procedure TPE_E_PROCEDURE (42000, "Procedure not found"), bad syntax,
 * argument counts and bodies TPE_E_SYNTAX (42000).
 * The body: statements separated by ";", each one of
 *   SET pname = expression   any expression of the dialect, a scalar
 *                            subquery too; assigns an OUT or INOUT parameter
 *                            (assigning an IN parameter is refused at CREATE)
 *                            with the checks of a column of its type (a too
 *                            long value is TPE_E_TOO_LONG);
 *   INSERT, UPDATE, DELETE   of the dialect;
 *   SELECT                   only with a RESULT clause and with its column
 *                            count: the rows of every SELECT, in order, are
 *                            the procedure's result.
 * Parameters are named :pname in the body's expressions and are bound as
 * values, never spliced into the text; "?" is refused there.  The body is
 * checked at CREATE (the tables it names must exist then) and compiled at
 * each prepare of a CALL.  OUT parameters start NULL, INOUT with the value
 * passed in.
 * CALL arguments are "?" or literals (literals only for IN parameters), as
 * many as declared.  tpe_sqlprepare checks that the procedure exists;
 * tpe_sqldescribe_input gives one item per "?" in order, typed as the
 * declared parameter (type, length, precision, scale as for a table
 * column), named after it, with its declared direction in the `direction`
 * field and attribute TPE_COL_DIRECTION (1 IN, 2 INOUT, 4 OUT);
 * tpe_sqldescribe gives the RESULT columns (0 when there are none).
 * tpe_sqlexecute runs the body once, inside the connection's transaction
 * (begun implicitly as for DML) and a savepoint: any error fails the call
 * with that statement's error and undoes the body's changes.  It reads IN
 * and INOUT values from the input descriptor's items as parameters of other
 * statements are read (the item's `direction` is not looked at: the
 * declaration decides), and writes the final OUT and INOUT values back into
 * the same items, in each item's type and length exactly as a fetch writes
 * an output item (indicator -1 for NULL, 0 otherwise; a value that does not
 * fit is TPE_E_TOO_LONG and undoes the call).  The row-array size must be
 * 1 (TPE_E_BAD_ARG otherwise).  sqlrows_affected counts the rows the body's
 * INSERT, UPDATE and DELETE changed.  Then tpe_sqldeclare, tpe_sqlopen,
 * tpe_sqlfetch and tpe_sqlclose on the same cursor read the rows that the
 * last execute produced (kept at the execute: the body never runs again;
 * opening again reads them from the first); without RESULT the open
 * succeeds and the first fetch answers 100; an open before any execute is
 * TPE_E_CURSOR_STATE.
 * Catalog: SYSPROGRESS.SYSPROCEDURES (OWNER, PROC_NAME, PROC_ID,
 * HAS_RETURN_VAL 'N') and SYSPROCCOLUMNS (PROC_ID, COL, ARGTYPE 'in', 'out',
 * 'inout' or 'result', DATATYPE as SYSCOLUMNS.COLTYPE names it, WIDTH, SCALE,
 * NULLFLAG 'Y', DFLT_VALUE NULL, ID: 1, 2, ... over the parameters, and
 * again from 1 over the result columns).
 *
 * Credentials
 * -----------
 * Any user name and password are accepted, unless the database holds a table
 * named "_User" with columns "_Userid" and "_Password" and at least one row:
 * then the pair must match a row exactly (case-sensitive), else the connect is
 * refused with TPE_E_AUTH.
 */
#ifndef ESQL92_ESQL92_H
#define ESQL92_ESQL92_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* SQLCODE values                                                            */
/* ------------------------------------------------------------------------ */
/* Each error has one SQLSTATE; the message text names the object involved.  */
#define TPE_OK 0
#define TPE_NOT_FOUND 100           /* 02000 fetch: no (further) rows       */
#define TPE_E_NOMEM (-20001)        /* HY001 memory allocation failure      */
#define TPE_E_SYNTAX (-20003)       /* 42000 syntax error / statement refused */
#define TPE_E_COLUMN (-20004)       /* 42S22 column not found               */
#define TPE_E_TABLE (-20005)        /* 42S02 table/view not found           */
#define TPE_E_EXISTS (-20007)       /* 42S01 table, view, index or procedure exists */
#define TPE_E_INDEX (-20008)        /* 42S12 index not found                */
#define TPE_E_PROCEDURE (-20009)    /* 42000 procedure not found            */
#define TPE_E_UNIQUE (-20116)       /* 23000 duplicate unique/primary key   */
#define TPE_E_NOTNULL (-20117)      /* 23000 NULL into a NOT NULL column    */
#define TPE_E_CONSTRAINT (-20118)   /* 23000 check/foreign key violation    */
#define TPE_E_TOO_LONG (-20211)     /* 22001 value longer than the column   */
#define TPE_E_RANGE (-20212)        /* 22003 numeric value out of range     */
#define TPE_E_DATETIME (-20213)     /* 22007 invalid date/time value        */
#define TPE_E_NUMBER (-20214)       /* 22018 invalid number                 */
#define TPE_E_DIVIDE (-20215)       /* 22012 division by zero               */
#define TPE_E_VALUES (-20216)       /* 21S01 INSERT value list does not match its column list */
#define TPE_E_CONN_IN_USE (-20220)  /* 08002 connection name in use         */
#define TPE_E_NO_CONN (-20221)      /* 08003 no such connection             */
#define TPE_E_CONNECT (-20222)      /* 08001 database cannot be opened      */
#define TPE_E_AUTH (-20223)         /* 28000 user name or password refused  */
#define TPE_E_CURSOR_STATE (-20230) /* 24000 invalid cursor state / handle  */
#define TPE_E_DESCRIPTOR (-20231)   /* 07009 bad descriptor, attribute or column */
#define TPE_E_PARAMS (-20232)       /* 07001 parameters missing or of wrong type */
#define TPE_E_BAD_ARG (-20233)      /* HY009 invalid argument               */
#define TPE_E_CHANGED (-20234)      /* HY000 the statement's tables changed: prepare it again */
#define TPE_E_LOCKED (-20240)       /* 40001 lock wait timeout: database busy */
#define TPE_E_READONLY (-20241)     /* 25006 database is read-only          */
#define TPE_E_IO (-20250)           /* HY000 disk I/O error / database full / corrupt */
#define TPE_E_CANCELLED (-20260)    /* HY008 statement interrupted by tpe_sql_interrupt */
#define TPE_E_GENERAL (-20299)      /* HY000 any other database error       */

/* ------------------------------------------------------------------------ */
/* Database type codes (SQLDA column type, attribute TPE_COL_TYPE)          */
/* ------------------------------------------------------------------------ */
/* Buffer layouts (little-endian, packed) that fetch writes and parameters
 * are read from:
 *   CHARACTER, VARCHAR   text, NUL-terminated within the element length on
 *                        fetch; a parameter is read up to its first NUL or
 *                        the element length, whichever comes first
 *   NUMERIC              fetch: a TPE_NUMERIC_SLOT-byte slot in the library's
 *                        own form: turn it into text with tpe_value_to_text
 *                        (the text of a NUMERIC(p,s) value takes at most
 *                        p+3 bytes and a NUL: sign, "0." when s = p, the
 *                        digits; 54 for p = 50); parameters: decimal text
 *                        (as CHARACTER), read exactly: a value is rounded to
 *                        the column's scale half away from zero, and more
 *                        than p-s integer digits are TPE_E_RANGE
 *   INTEGER int32, SMALLINT int16, TINYINT int8, BIT uint8 (0 or 1),
 *   REAL float, FLOAT double, BIGINT int64 (turn it into text with
 *   tpe_value_to_text; parameters may also send it as decimal text, blanks
 *   around it allowed)
 *   DATE       4 bytes: year u16, month u8, day u8
 *   TIME       6 bytes: hour u8, minute u8, second u8, three zero bytes
 *   TIMESTAMP 10 bytes: year u16, month u8, day u8, hour u8, minute u8,
 *              second u8, one unused byte, milliseconds u16
 *   BINARY, VARBINARY  a slot of the element length: length u32, then the
 *              bytes (TPE_BINARY_SLOT bytes hold the largest value)
 * A DATE or TIMESTAMP parameter whose year, month and day are all 0 is NULL.
 * Parameters may also carry the ODBC SQL types 6 (FLOAT), -5 (BIGINT, int64),
 * 3 (DECIMAL, text) and -1 (long character, text); they are read as above.
 *
 * What describe reports (length = bytes of the value as fetched; precision
 * = digits or characters; scale = decimal digits):
 *   CHARACTER(n)/VARCHAR(n)  length n+1, precision n
 *   NUMERIC(p,s)/DECIMAL     length p+3 (the text), precision p, scale s
 *   INTEGER 4/10, SMALLINT 2/5, TINYINT 1/3, BIT 1/1, REAL 4/7, FLOAT 8/15,
 *   BIGINT 8/19, DATE 4/10, TIME 6/8, TIMESTAMP 10/23 scale 3,
 *   BINARY(n)/VARBINARY(n) length n, precision n
 * DDL type names: CHARACTER, CHAR, VARCHAR, CHARACTER VARYING, NUMERIC,
 * DECIMAL, INTEGER, INT, SMALLINT, TINYINT, BIGINT, REAL, FLOAT, DOUBLE
 * PRECISION, DATE, TIME, TIMESTAMP, BIT, BINARY, VARBINARY.  Without a width
 * CHARACTER is 1 wide, VARCHAR and VARBINARY TPE_MAX_WIDTH, BINARY 1;
 * NUMERIC without precision is NUMERIC(32,0).  NUMERIC values of up to 15
 * digits are kept as doubles (exact once rounded to the scale); wider ones
 * are kept exactly as decimal text and compare, sort, group and index by
 * value; arithmetic and SUM/AVG on them compute in doubles.  CAST(x AS
 * NUMERIC(p,s)) with p > 15 gives that exact value (TPE_E_RANGE beyond p-s
 * integer digits).  A literal stored into any NUMERIC column with more than
 * p-s integer digits is TPE_E_RANGE, as a parameter is.  Expressions
 * are described as their CAST target, INTEGER for integer literals and
 * COUNT, NUMERIC(p,s) for decimal literals, VARCHAR(len) for string
 * literals, the type of the column for MIN/MAX (and SUM, but NUMERIC(p,s)
 * sums as NUMERIC(min(50, max(32, p+10)),s)), INTEGER/NUMERIC/FLOAT for
 * arithmetic by its operands, and VARCHAR otherwise.
 */
#define TPE_TYPE_CHARACTER 1
#define TPE_TYPE_NUMERIC 2
#define TPE_TYPE_INTEGER 4
#define TPE_TYPE_SMALLINT 5
#define TPE_TYPE_REAL 7
#define TPE_TYPE_FLOAT 8
#define TPE_TYPE_VARCHAR 12
#define TPE_TYPE_DATE 91
#define TPE_TYPE_TIME 92
#define TPE_TYPE_TIMESTAMP 93
#define TPE_TYPE_TINYINT (-6)
#define TPE_TYPE_BIT (-7)
#define TPE_TYPE_BINARY (-2)
#define TPE_TYPE_VARBINARY (-3)
#define TPE_TYPE_BIGINT (-8) /* 8-byte integer; -5 is never reported */

#define TPE_MAX_WIDTH 31995u   /* widest CHARACTER/VARCHAR/BINARY column */
#define TPE_NUMERIC_SLOT 64u   /* bytes of a fetched NUMERIC value       */
#define TPE_BIGINT_SLOT 8u     /* bytes of a fetched BIGINT value        */
#define TPE_BINARY_SLOT 32000u /* length u32 + the widest binary value   */
#define TPE_MAX_IDLE_CURSORS 1024u

/* ------------------------------------------------------------------------ */
/* SQLCA                                                                     */
/* ------------------------------------------------------------------------ */
#define TPE_SQLCA_MSG_MAX 528 /* bytes of sqlerrm, NUL included */

typedef struct tpe_sqlca {
    char sqlcaid[8];                 /* "SQLCA   "                                */
    int32_t sqlcabc;                 /* sizeof(tpe_sqlca_t)                       */
    int32_t sqlcode;                 /* 0, 100 or a negative TPE_E_* code         */
    uint32_t sqlerrml;               /* bytes of the message, NUL not counted     */
    char sqlerrm[TPE_SQLCA_MSG_MAX]; /* message text, NUL-terminated         */
    uint32_t sqlrows_affected;       /* rows changed by the last tpe_sqlexecute   */
    uint32_t sqlrows_fetched;        /* rows stored by the last tpe_sqlfetch      */
    uint32_t sqlerrd[4];             /* reserved                                  */
    char sqlwarn[8];                 /* reserved                                  */
    char sqlstate[6];                /* NUL-terminated SQLSTATE, "00000" when fine */
    char sqlext[966];                /* private: queued further messages          */
} tpe_sqlca_t;

/* ------------------------------------------------------------------------ */
/* SQLDA (descriptor)                                                        */
/* ------------------------------------------------------------------------ */
#define TPE_DA_OUTPUT 41 /* PRO_SQLDA_Allocate kind: result columns */
#define TPE_DA_INPUT 0   /* PRO_SQLDA_Allocate kind: parameters     */

/* Descriptor attributes (PRO_SQLDA_Get/Set_DA_Attribute_dh_u32_t). */
#define TPE_DA_COUNT 2     /* column count (settable up to the allocation) */
#define TPE_DA_ARRAYSIZE 6 /* row-array size: rows per fetch / execute     */

/* Column attributes (PRO_SQLDA_Get/Set_Col_Attribute_*), by column 1..n. */
#define TPE_COL_DATA 1       /* void*: first element of the data array      */
#define TPE_COL_LENGTH 2     /* u32: element length in bytes (the stride)   */
#define TPE_COL_TYPE 3       /* i32: database type code (or the ODBC SQL type of a parameter) */
#define TPE_COL_PRECISION 4  /* u32 */
#define TPE_COL_SCALE 5      /* i16/i32 */
#define TPE_COL_NULLABLE 6   /* u32: 0 no NULLs, 1 nullable */
#define TPE_COL_INDICATOR 7  /* int32_t*: one per row; negative = NULL      */
#define TPE_COL_UPDATABLE 9  /* i16: 0 read-only, 1 writable, 2 unknown     */
#define TPE_COL_DIRECTION 19 /* parameter direction: 1 in, 2 in/out, 4 out  */

typedef struct PRO_SQLDA_COL {
    /* Filled by describe (and settable): */
    int32_t type;    /* database type code                              */
    uint32_t length; /* element length; describe puts the value length  */
    uint32_t precision;
    int16_t scale;
    uint32_t nullable; /* 0 no NULLs, 1 nullable                         */
    const char* name;  /* column name or alias; NULL for an expression
                          without alias; owned by the descriptor          */
    int16_t updatable; /* 0 read-only, 1 writable, 2 unknown              */
    /* Set by the caller for fetch and execute.  tpe_sqlopen, tpe_sqlexecute
       and tpe_sqlfetch read data, indicator, type and length from the
       descriptor at each call, and the values they point at then: a caller
       may leave a descriptor bound and change only the values in place
       (indicators included) between calls, or point an item at another
       buffer; nothing of an earlier call's binding is kept. */
    void* data;         /* element r lies at data + r * length             */
    int32_t* indicator; /* one i32 per row: fetch writes -1 for NULL and 0
                           otherwise; parameters: negative means NULL      */
    int16_t direction;  /* parameters: 1 input (the default), 2 in/out, 4 out */
} PRO_SQLDA_COL;

typedef struct PRO_SQLDA {
    int32_t kind;       /* TPE_DA_OUTPUT or TPE_DA_INPUT                   */
    int32_t count;      /* columns in use; after a describe into a
                           descriptor with fewer columns allocated than
                           needed: minus the number needed (nothing else
                           is filled then)                                 */
    uint32_t allocated; /* columns allocated (cols[0 .. allocated-1])      */
    uint32_t arraysize; /* row-array size, at least 1                      */
    PRO_SQLDA_COL* cols;
    void* priv; /* library-private                                 */
} PRO_SQLDA;

/* ------------------------------------------------------------------------ */
/* Handles                                                                   */
/* ------------------------------------------------------------------------ */
typedef struct tpe_tm_s* tpe_tm_hdl_t;     /* transaction manager of a connection */
typedef struct tpe_db_s* tpe_db_hdl_t;     /* database of a connection            */
typedef struct tpe_cursor_s* tpe_cursor_t; /* a statement of a connection         */

/* ------------------------------------------------------------------------ */
/* Connections                                                               */
/* ------------------------------------------------------------------------ */
/* Connects under `name` (unique in the process; TPE_E_CONN_IN_USE when a
 * connection of that name is open) and makes it current.  `target` is
 * "progress:T:host:service:database": host and service are ignored, the
 * database is everything after the fourth ':' and names an existing database
 * file (TPE_E_CONNECT when it is missing or not a database; an existing empty
 * file is an empty database).  `reserved` must be NULL. */
int32_t tpe_sqlconnect(const char* target, const char* name, const char* user, const char* password,
                       const void* reserved, tpe_sqlca_t* ca);
/* Closes connection `name` (rolls back its open transaction, drops its
 * cursors).  `mode` is 0. */
int32_t tpe_sql_disconnect(int32_t mode, const char* name, tpe_sqlca_t* ca);
/* Makes connection `name` current for this thread (until the thread makes
 * another one current, connects, or the connection closes).  Meant to be
 * called before every call on the connection: when `name` is the thread's
 * current connection already and no connection of the process was opened
 * or closed since, it answers at once (no lookup, no lock). */
int32_t tpe_sql_setconnection(const char* name, tpe_sqlca_t* ca);
/* Interrupts the statement running on the connection of `db`, from any
 * thread: the running open, execute or fetch ends with TPE_E_CANCELLED and
 * the connection stays usable.  It takes none of the connection's locks, so
 * it may be called while another thread is inside a call on that
 * connection; a connection that is closed, or unknown, gives TPE_E_NO_CONN.
 * With nothing running it has no effect on later calls, unless another
 * statement of the connection stays stepped (an open cursor), in which case
 * the next step of the connection may end with TPE_E_CANCELLED too. */
int32_t tpe_sql_interrupt(tpe_db_hdl_t db, tpe_sqlca_t* ca);
/* Handles of the current connection (NULL when there is none). */
tpe_db_hdl_t tpe_get_curdbhdl(void);
tpe_tm_hdl_t tpe_get_curtmhdl(void);

/* ------------------------------------------------------------------------ */
/* Transactions                                                              */
/* ------------------------------------------------------------------------ */
/* Commits, or rolls back after tpe_tm_mark_abort; nothing when no
 * transaction is open.  After a rollback the abort mark is cleared. */
int32_t tpe_tm_end_trans(tpe_tm_hdl_t tm, tpe_sqlca_t* ca);
int32_t tpe_tm_mark_abort(tpe_tm_hdl_t tm, tpe_sqlca_t* ca);
/* Isolation level of the current connection: 0 read uncommitted, 1 read
 * committed (the default), 2 repeatable read, 3 serializable.  A transaction
 * sees one state of the data; at levels 0 and 1 one that has only read so far
 * moves to the newest committed state at its first change, at levels 2 and 3
 * that change is refused (TPE_E_LOCKED) when another connection committed
 * since the transaction read. */
int32_t tpe_tm_set_level(int32_t level, tpe_sqlca_t* ca);
int32_t tpe_tm_get_level(void); /* -1 when there is no current connection */
/* 1 when the current connection holds the database's write lock in its open
 * transaction (it changed data, or locked it for a change, and has not ended
 * the transaction), 0 when it does not; -1 when there is no current
 * connection.  Another connection of the process that writes meanwhile
 * would be refused (TPE_E_LOCKED): a caller that writes on behalf of this
 * connection writes through it instead. */
int32_t tpe_tm_writing(void);

/* ------------------------------------------------------------------------ */
/* Cursors                                                                   */
/* ------------------------------------------------------------------------ */
/* Binds SQL text to the cursor of `stmt_id` (16 bytes), creating it or
 * replacing an existing cursor's text (an open cursor is closed first).
 * `flags` is 1.  The text is checked at tpe_sqlprepare. */
int32_t tpe_set_cursor(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t* cursor, const unsigned char* stmt_id,
                       int32_t flags, const char* sql, tpe_sqlca_t* ca);
/* Drops the cursor: its handle is invalid afterwards (TPE_E_CURSOR_STATE). */
int32_t tpe_drop_cursor(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, tpe_sqlca_t* ca);
/* Names the cursor; a name is unique within a connection: another cursor
 * holding it is dropped. */
int32_t tpe_set_cursorname(tpe_cursor_t cursor, const char* name, tpe_sqlca_t* ca);
int32_t tpe_sqlprepare(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, tpe_sqlca_t* ca);
/* Describes the result columns (0 for a statement without result) or the
 * parameter markers into `da`, whose cols[] it fills.  When `da` has fewer
 * columns allocated than needed, da->count becomes minus the number needed
 * and SQLCODE is 0: allocate a larger descriptor and describe again. */
int32_t tpe_sqldescribe(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* da, tpe_sqlca_t* ca);
int32_t tpe_sqldescribe_input(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* da, tpe_sqlca_t* ca);
/* A prepared statement runs against the schema as it is when it runs: a
 * schema change since its prepare prepares it again from its text.  When
 * that changes what describe told (the result columns' number, names or
 * types, the parameters' types), or the text no longer prepares, declare,
 * open and execute answer TPE_E_CHANGED and run nothing, every time, until
 * tpe_sqlprepare prepares the cursor again (and its describe tells the new
 * shape, or the prepare the error): the client's buffers were made for the
 * old one. */
/* Query: declare checks that the statement is a query; open binds the
 * parameters of row 0 of `in_da` (NULL when the query has no markers), runs
 * the query up to its first row (runtime errors show here) and opens the
 * cursor. */
int32_t tpe_sqldeclare(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* in_da, tpe_sqlca_t* ca);
int32_t tpe_sqlopen(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* in_da, tpe_sqlca_t* ca);
/* Any other statement: runs it once per parameter row (in_da->arraysize
 * rows), all rows as one unit: when a row fails nothing of the call stays
 * and the message names the row.  sqlrows_affected = rows changed, summed.
 * A query given here is run to its end and its rows dropped. */
int32_t tpe_sqlexecute(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* in_da, tpe_sqlca_t* ca);
/* Fetches up to out_da->arraysize rows into the columns' data and indicator
 * arrays (element r at data + r * length).  sqlrows_fetched = rows stored.
 * SQLCODE 100 when the end was reached during this call: the rows stored
 * before it are valid.  A value that does not fit its element is an error
 * (TPE_E_TOO_LONG), never cut.  When a row fails (a value the column cannot
 * hold), sqlrows_fetched counts the rows stored before it, which are valid;
 * the failed row is passed, and the next fetch goes on after it. */
int32_t tpe_sqlfetch(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, PRO_SQLDA* out_da, tpe_sqlca_t* ca);
/* Closes the open result; the statement stays prepared. */
int32_t tpe_sqlclose(tpe_tm_hdl_t tm, tpe_db_hdl_t db, tpe_cursor_t cursor, tpe_sqlca_t* ca);

/* Replaces the reported message by the next queued one; SQLCODE 0, an empty
 * message and SQLSTATE "00000" when none is left. */
void tpe_sqlc_clear(tpe_sqlca_t* ca);

/* ------------------------------------------------------------------------ */
/* Descriptors                                                               */
/* ------------------------------------------------------------------------ */
/* A descriptor of n columns (n may be 0), count = n, arraysize 1, every
 * column zeroed with direction 1.  NULL when memory runs out. */
PRO_SQLDA* PRO_SQLDA_Allocate(uint32_t n, int32_t kind);
void PRO_SQLDA_Deallocate(PRO_SQLDA* da);

/* Attribute access.  An unknown attribute, a column outside 1..count or a
 * value of the wrong kind gives TPE_E_DESCRIPTOR.  The numeric variants
 * (u32, i32, i16) serve every numeric attribute; void_p serves
 * TPE_COL_DATA, i32_t_p serves TPE_COL_INDICATOR. */
int32_t PRO_SQLDA_Get_DA_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t* value, tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Set_DA_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t value, tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Get_Col_Attribute_void_p(PRO_SQLDA* da, int32_t attr, uint32_t col, void** value, tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Set_Col_Attribute_void_p(PRO_SQLDA* da, int32_t attr, uint32_t col, void* value, tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Get_Col_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, uint32_t* value,
                                             tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Set_Col_Attribute_dh_u32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, uint32_t value,
                                             tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Get_Col_Attribute_dh_i32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t* value,
                                             tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Set_Col_Attribute_dh_i32_t(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t value, tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Get_Col_Attribute_dh_i32_t_p(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t** value,
                                               tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Set_Col_Attribute_dh_i32_t_p(PRO_SQLDA* da, int32_t attr, uint32_t col, int32_t* value,
                                               tpe_sqlca_t* ca);
int32_t PRO_SQLDA_Set_Col_Attribute_dh_i16_t(PRO_SQLDA* da, int32_t attr, uint32_t col, int16_t value, tpe_sqlca_t* ca);

/* ------------------------------------------------------------------------ */
/* Value to text                                                             */
/* ------------------------------------------------------------------------ */
/* Writes a fetched value as text into dest (dest_size bytes, NUL included):
 *   TPE_TYPE_NUMERIC (length TPE_NUMERIC_SLOT): plain decimal text, '.' as
 *     separator, no exponent, no padding, the column's scale digits after the
 *     point (more only when the stored value needs them to read back exactly);
 *   TPE_TYPE_BIGINT (length 8): the decimal integer.
 *   INTEGER, SMALLINT, TINYINT, BIT, REAL and FLOAT buffers are served too.
 * `format` is "" and `flags` 1 (both reserved).  Returns the text length, or
 * -1 when the type is not served or the text does not fit (dest then holds
 * an empty string).  The driver imports this routine by name. */
int32_t tpe_value_to_text(int32_t type, int32_t length, const void* src, const char* format, int32_t flags,
                          int32_t dest_size, char* dest);

#ifdef __cplusplus
}
#endif

#endif /* ESQL92_ESQL92_H */
