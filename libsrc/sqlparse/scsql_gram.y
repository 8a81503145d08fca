/* SQL grammar of the cursor library's statement analysis.
 *
 * Every production builds one node of a fixed kind with a fixed text template
 * (C1..C6 stand for the texts of children 1..6), or passes its only child up.
 * The order of the productions matters: conflicts are left to the default
 * resolution (shift before reduce, the earlier production first), which
 * decides what is accepted and which tree is built. The build pins the
 * conflict counts (scsql_bison.cmake: 4 shift/reduce, 19 reduce/reduce), so
 * that a change of the grammar that moves them fails the build:
 *   - shift/reduce, all four resolved by shifting: ORDER after a table
 *     expression's union option and after a derived table (the ORDER BY
 *     belongs to the innermost query specification), and "," after an
 *     ORDER BY list (a further sort key, not a further table);
 *   - reduce/reduce, one state: "value comparison_operator subquery" is a
 *     comparison with a subquery rather than a comparison of two values
 *     unless an operator follows the subquery.
 * (bison pins reduce/reduce counts with %expect-rr for GLR parsers only.)
 */
%code requires {
#include "sqlparse/scsql.h"
struct ScParse;
}

%code provides {
int scsql_lex(SCSQL_STYPE* lval, void* scanner);
}

%code {
#include "sqlparse/scsql_int.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
/* A grown stack is a block of the parse context: freed with it when an
   action or the scanner throws. */
#define YYMALLOC(n) scsql_block_alloc(ctx, (n))
#define YYFREE(p) scsql_block_free(ctx, (p))

#define C1 "\xFF\x01\x01"
#define C2 "\xFF\x01\x02"
#define C3 "\xFF\x01\x03"
#define C4 "\xFF\x01\x04"
#define C5 "\xFF\x01\x05"
#define C6 "\xFF\x01\x06"

#define LEAF(kind, text) scsql_keep(ctx, pt_MakeLeaf((kind), (text)))
#define NODE(kind, tmpl, ...) \
    scsql_keep(ctx, pt_MakeNode((kind), (tmpl), PN_NARGS(__VA_ARGS__), __VA_ARGS__))
#define PN_NARGS(...) PN_NARGS_(__VA_ARGS__, 6, 5, 4, 3, 2, 1, 0)
#define PN_NARGS_(a, b, c, d, e, f, n, ...) n

namespace {

/* The link part of "a@b": node 63 over two leaves 64. */
ParseNode* link_pair(ScParse* ctx, const char* a, const char* b) {
    return NODE(PN_QUALIFIER_PART, C1 "@" C2, LEAF(PN_LINK_PART, a), LEAF(PN_LINK_PART, b));
}

/* "name.*" items of a select list: the table-name node under the item. */
ParseNode* star_item(ScParse* ctx, ParseNode* name) {
    return NODE(PN_SELECT_ITEM, C1 ".*", name);
}

}  // namespace
}

%define api.pure full
%define api.prefix {scsql_}
%define api.token.prefix {SQT_}
%lex-param {void* scanner}
%parse-param {ScParse* ctx} {void* scanner}

%union {
    const char* str;
    ParseNode* node;
}

%token <str> IDENTIFIER 258 STRING 259 INTNUM 260 DECIMAL 261 APPROXNUM 262
%token <str> COMPARISON 263 AMMSC 264 ESCAPE_CLAUSE 265 DATE_LIT 266 TIME_LIT 267
%token <str> TIMESTAMP_LIT 268 HEXNUM 269 OUTER_JOIN_OP 270
%token CONCAT 271 OR 272 AND 273 NOT 274
%token ALL 276 ANY 277 AS 278 ASC 279 BETWEEN 280 BY 281 CURRENT 282 DELETE 283
%token DESC 284 DISTINCT 285 EXISTS 286 FN 287 FROM 288 FULL 289 GROUP 290
%token HAVING 291 IN 292 INNER 293 IS 294 INSERT 295 INTO 296 JOIN 297 LEFT 298
%token LIKE 299 NULLX 300 OF 301 OJ 302 ON 303 OUTER 304 ORDER 305
%token OTHER_STATEMENT 306 PARAMETER 307 PERCENT 308 RIGHT 309 SELECT 310 SET 311
%token UNION 312 UPDATE 313 USER 314 VALUES 315 WHERE 316 WITH 317 TIES 318 TOP 319
%token CASE 320 ELSE 321 END 322 THEN 323 WHEN 324
%token VENDOR_OPEN 325 VENDOR_CLOSE 326 OPEN_BRACE 327 CLOSE_BRACE 328
%token BRACE_STATEMENT 329

%left OR
%left AND
%precedence NOT

%type <node> statement dml_statement other_statement brace_statement
%type <node> positioned_delete searched_delete insert insert_source
%type <node> query_statement query_specification set_quantifier percent_option
%type <node> ties_option select_head positioned_update assignment_list assignment
%type <node> searched_update where_option select_list table_expression from_list
%type <node> table_reference named_table joined_or_derived_table joined_table
%type <node> join_type inner outer_side outer_option where_clause group_option
%type <node> column_list having_option order_option union_option
%type <node> insert_column_option union_clause order_by_clause sort_list
%type <node> sort_specification direction search_condition predicate
%type <node> outer_join_comparison comparison between_predicate like_predicate
%type <node> escape_option escape_clause null_predicate in_predicate in_list
%type <node> quantified_comparison quantifier exists_predicate subquery value term
%type <node> factor primary as_option select_item in_item like_pattern set_function
%type <node> literal table_name column_reference table_identifier column_name
%type <node> alias cursor_name parameter correlation_name integer
%type <node> comparison_operator outer_join_operator set_function_name zero_or_one
%type <node> date_time_escape date_escape time_escape timestamp_escape
%type <node> date_literal time_literal timestamp_literal outer_join_escape
%type <node> function_escape scalar_function function_name argument_list
%type <node> open_brace close_brace vendor_opener vendor_closer simple_case
%type <node> simple_when_list simple_when searched_case searched_when_list
%type <node> searched_when


%start statement

%%

statement:
    dml_statement       { $$ = $1; ctx->root = $1; scsql_begin_initial(scanner); }
  | other_statement     { $$ = $1; ctx->root = $1; }
  | brace_statement     { $$ = $1; ctx->root = $1; }
  ;

dml_statement:
    query_statement
  | positioned_delete
  | searched_delete
  | insert
  | positioned_update
  | searched_update
  ;

other_statement:
    OTHER_STATEMENT     { $$ = LEAF(PN_OTHER_STMT, ""); }
  ;

brace_statement:
    BRACE_STATEMENT     { $$ = LEAF(PN_BRACE_STMT, ""); }
  ;

positioned_delete:
    DELETE FROM table_name WHERE CURRENT OF cursor_name
                        { $$ = NODE(PN_POS_DELETE, "DELETE FROM " C1 " WHERE CURRENT OF " C2, $3, $7); }
  ;

searched_delete:
    DELETE FROM table_name where_option
                        { $$ = NODE(PN_DELETE, "DELETE FROM " C1 " " C2, $3, $4); }
  ;

insert:
    INSERT INTO table_name insert_column_option insert_source
                        { $$ = NODE(PN_INSERT, "INSERT INTO " C1 " " C2 " " C3, $3, $4, $5); }
  ;

insert_source:
    VALUES '(' in_list ')'
                        { $$ = NODE(PN_INSERT_SOURCE, "VALUES ( " C1 " )", $3); }
  | query_specification { $$ = NODE(PN_INSERT_SOURCE, C1, $1); }
  ;

query_statement:
    query_specification order_option
                        { $$ = NODE(PN_QUERY, C1 " " C2, $1, $2); }
  ;

query_specification:
    SELECT select_head select_list table_expression
                        { $$ = NODE(PN_QUERY_SPEC, "SELECT " C1 " " C2 " " C3, $2, $3, $4); }
  ;

set_quantifier:
    %empty              { $$ = LEAF(PN_SET_QUANTIFIER, ""); }
  | ALL                 { $$ = LEAF(PN_SET_QUANTIFIER, "ALL"); }
  | DISTINCT            { $$ = LEAF(PN_SET_QUANTIFIER, "DISTINCT"); }
  ;

percent_option:
    %empty              { $$ = LEAF(PN_SELECT_HEAD, ""); }
  | PERCENT             { $$ = LEAF(PN_SELECT_HEAD, "PERCENT"); }
  ;

ties_option:
    %empty              { $$ = LEAF(PN_SELECT_HEAD, ""); }
  | WITH TIES           { $$ = LEAF(PN_SELECT_HEAD, "WITH TIES"); }
  ;

select_head:
    set_quantifier      { $$ = NODE(PN_SELECT_HEAD, C1, $1); }
  | set_quantifier TOP integer percent_option ties_option
                        { $$ = NODE(PN_SELECT_HEAD, C1 " TOP " C2 " " C3 " " C4, $1, $3, $4, $5); }
  | set_quantifier TOP integer ',' integer percent_option ties_option
                        { $$ = NODE(PN_SELECT_HEAD, C1 " TOP " C2 "," C3 " " C4 " " C5, $1, $3, $5, $6, $7); }
  | set_quantifier TOP '(' value ')' percent_option ties_option
                        { $$ = NODE(PN_SELECT_HEAD, C1 " TOP (" C2 ") " C3 " " C4, $1, $4, $6, $7); }
  | set_quantifier TOP '(' value ',' value ')' percent_option ties_option
                        { $$ = NODE(PN_SELECT_HEAD, C1 " TOP (" C2 ", " C3 ") " C4 " " C5, $1, $4, $6, $8, $9); }
  ;

positioned_update:
    UPDATE table_name SET assignment_list WHERE CURRENT OF cursor_name
                        { $$ = NODE(PN_POS_UPDATE, "UPDATE " C1 " SET " C2 " WHERE CURRENT OF " C3, $2, $4, $8); }
  ;

assignment_list:
    assignment          { $$ = NODE(PN_ASSIGNMENT_LIST, C1, $1); }
  | assignment_list ',' assignment
                        { $$ = NODE(PN_ASSIGNMENT_LIST, C1 ", " C2, $1, $3); }
  ;

assignment:
    column_name COMPARISON value
                        { $$ = NODE(PN_ASSIGNMENT, C1 " = " C2, $1, $3); }
  | column_name COMPARISON NULLX
                        { $$ = NODE(PN_ASSIGNMENT, C1 " = NULL", $1); }
  ;

searched_update:
    UPDATE table_name FROM from_list SET assignment_list where_option
                        { $$ = NODE(PN_UPDATE, "UPDATE " C1 " FROM " C2 " SET " C3 " " C4, $2, $4, $6, $7); }
  | UPDATE table_name SET assignment_list FROM from_list where_option
                        { $$ = NODE(PN_UPDATE, "UPDATE " C1 " SET " C2 " FROM " C3 " " C4, $2, $4, $6, $7); }
  | UPDATE table_name SET assignment_list where_option
                        { $$ = NODE(PN_UPDATE, "UPDATE " C1 " SET " C2 " " C3, $2, $4, $5); }
  ;

where_option:
    %empty              { $$ = LEAF(PN_WHERE_OPTION, ""); }
  | where_clause        { $$ = NODE(PN_WHERE_OPTION, C1, $1); }
  ;

select_list:
    select_item         { $$ = NODE(PN_SELECT_LIST, C1, $1); }
  | select_list ',' select_item
                        { $$ = NODE(PN_SELECT_LIST, C1 ", " C2, $1, $3); }
  | '*'                 { $$ = LEAF(PN_SELECT_LIST, "*"); }
  ;

table_expression:
    where_option group_option having_option union_option order_option
                        { $$ = NODE(PN_TABLE_EXPR, C1 " " C2 " " C3 " " C4 " " C5, $1, $2, $3, $4, $5); }
  | FROM from_list where_option group_option having_option union_option order_option
                        { $$ = NODE(PN_TABLE_EXPR, "FROM " C1 " " C2 " " C3 " " C4 " " C5 " " C6,
                                    $2, $3, $4, $5, $6, $7); }
  ;

from_list:
    table_reference     { $$ = NODE(PN_FROM_LIST, C1, $1); }
  | from_list ',' table_reference
                        { $$ = NODE(PN_FROM_LIST, C1 ", " C2, $1, $3); }
  ;

table_reference:
    named_table         { $$ = NODE(PN_TABLE_REF, C1, $1); }
  | outer_join_escape   { $$ = NODE(PN_TABLE_REF, C1, $1); }
  | joined_or_derived_table
                        { $$ = NODE(PN_TABLE_REF, C1, $1); }
  ;

named_table:
    table_name          { $$ = NODE(PN_NAMED_TABLE, C1, $1); }
  | table_name as_option correlation_name
                        { $$ = NODE(PN_NAMED_TABLE, C1 " " C2 " " C3, $1, $2, $3); }
  ;

joined_or_derived_table:
    joined_table        { $$ = NODE(PN_JOINED_OR_DERIVED, C1, $1); }
  | '(' query_specification ')' as_option correlation_name order_option
                        { $$ = NODE(PN_JOINED_OR_DERIVED, "( " C1 " ) " C2 " " C3 " " C4, $2, $4, $5, $6); }
  | '(' joined_or_derived_table ')'
                        { $$ = NODE(PN_JOINED_OR_DERIVED, "( " C1 " )", $2); }
  ;

joined_table:
    table_reference join_type JOIN table_reference ON search_condition
                        { $$ = NODE(PN_JOINED_TABLE, C1 " " C2 " JOIN " C3 " ON " C4, $1, $2, $4, $6); }
  ;

join_type:
    inner               { $$ = NODE(PN_JOIN_TYPE, C1, $1); }
  | outer_side outer_option
                        { $$ = NODE(PN_JOIN_TYPE, C1 " " C2, $1, $2); }
  ;

inner:
    INNER               { $$ = LEAF(PN_INNER, "INNER"); }
  ;

outer_side:
    LEFT                { $$ = LEAF(PN_OUTER_SIDE, "LEFT"); }
  | RIGHT               { $$ = LEAF(PN_OUTER_SIDE, "RIGHT"); }
  | FULL                { $$ = LEAF(PN_OUTER_SIDE, "FULL"); }
  ;

outer_option:
    %empty              { $$ = LEAF(PN_OUTER, ""); }
  | OUTER               { $$ = LEAF(PN_OUTER, "OUTER"); }
  ;

where_clause:
    WHERE search_condition
                        { $$ = NODE(PN_WHERE, "WHERE " C1, $2); }
  ;

group_option:
    %empty              { $$ = LEAF(PN_GROUP_OPTION, ""); }
  | GROUP BY column_list
                        { $$ = NODE(PN_GROUP_OPTION, "GROUP BY " C1, $3); }
  ;

column_list:
    column_reference    { $$ = NODE(PN_COLUMN_LIST, C1, $1); }
  | column_list ',' column_reference
                        { $$ = NODE(PN_COLUMN_LIST, C1 ", " C2, $1, $3); }
  ;

having_option:
    %empty              { $$ = LEAF(PN_HAVING_OPTION, ""); }
  | HAVING search_condition
                        { $$ = NODE(PN_HAVING_OPTION, "HAVING " C1, $2); }
  ;

order_option:
    %empty              { $$ = LEAF(PN_ORDER_OPTION, ""); }
  | order_by_clause     { $$ = NODE(PN_ORDER_OPTION, C1, $1); }
  ;

union_option:
    %empty              { $$ = LEAF(PN_UNION_OPTION, ""); }
  | union_clause        { $$ = NODE(PN_UNION_OPTION, C1, $1); }
  ;

insert_column_option:
    %empty              { $$ = LEAF(PN_INSERT_COLUMNS, ""); }
  | '(' column_list ')' { $$ = NODE(PN_INSERT_COLUMNS, "( " C1 " )", $2); }
  ;

union_clause:
    UNION query_specification
                        { $$ = NODE(PN_UNION, "UNION " C1, $2); }
  | UNION ALL query_specification
                        { $$ = NODE(PN_UNION, "UNION ALL " C1, $3); }
  ;

order_by_clause:
    ORDER BY sort_list  { $$ = NODE(PN_ORDER_BY, "ORDER BY " C1, $3); }
  ;

sort_list:
    sort_specification  { $$ = NODE(PN_SORT_LIST, C1, $1); }
  | sort_list ',' sort_specification
                        { $$ = NODE(PN_SORT_LIST, C1 ", " C2, $1, $3); }
  ;

sort_specification:
    integer direction   { $$ = NODE(PN_SORT_SPEC, C1 " " C2, $1, $2); }
  | column_reference direction
                        { $$ = NODE(PN_SORT_SPEC, C1 " " C2, $1, $2); }
  ;

direction:
    %empty              { $$ = LEAF(PN_DIRECTION, ""); }
  | ASC                 { $$ = LEAF(PN_DIRECTION, "ASC"); }
  | DESC                { $$ = LEAF(PN_DIRECTION, "DESC"); }
  ;

search_condition:
    %empty              { $$ = LEAF(PN_SEARCH_COND, ""); }
  | search_condition OR search_condition
                        { $$ = NODE(PN_SEARCH_COND, C1 " OR " C2, $1, $3); }
  | search_condition AND search_condition
                        { $$ = NODE(PN_SEARCH_COND, C1 " AND " C2, $1, $3); }
  | NOT search_condition
                        { $$ = NODE(PN_SEARCH_COND, "NOT " C1, $2); }
  | '(' search_condition ')'
                        { $$ = NODE(PN_SEARCH_COND, "( " C1 " )", $2); }
  | predicate           { $$ = NODE(PN_SEARCH_COND, C1, $1); }
  ;

predicate:
    comparison          { $$ = NODE(PN_PREDICATE, C1, $1); }
  | between_predicate   { $$ = NODE(PN_PREDICATE, C1, $1); }
  | like_predicate      { $$ = NODE(PN_PREDICATE, C1, $1); }
  | null_predicate      { $$ = NODE(PN_PREDICATE, C1, $1); }
  | in_predicate        { $$ = NODE(PN_PREDICATE, C1, $1); }
  | quantified_comparison
                        { $$ = NODE(PN_PREDICATE, C1, $1); }
  | exists_predicate    { $$ = NODE(PN_PREDICATE, C1, $1); }
  | outer_join_comparison
                        { $$ = NODE(PN_PREDICATE, C1, $1); }
  ;

outer_join_comparison:
    column_reference outer_join_operator column_reference
                        { $$ = NODE(PN_OJ_COMPARISON, C1 " " C2 " " C3, $1, $2, $3); }
  ;

comparison:
    value comparison_operator value
                        { $$ = NODE(PN_COMPARISON, C1 " " C2 " " C3, $1, $2, $3); }
  | value comparison_operator subquery
                        { $$ = NODE(PN_COMPARISON, C1 " " C2 " " C3, $1, $2, $3); }
  ;

between_predicate:
    value NOT BETWEEN value AND value
                        { $$ = NODE(PN_BETWEEN, C1 " NOT BETWEEN " C2 " AND " C3, $1, $4, $6); }
  | value BETWEEN value AND value
                        { $$ = NODE(PN_BETWEEN, C1 " BETWEEN " C2 " AND " C3, $1, $3, $5); }
  ;

like_predicate:
    value NOT LIKE like_pattern escape_option
                        { $$ = NODE(PN_LIKE, C1 " NOT LIKE " C2 " " C3, $1, $4, $5); }
  | value LIKE like_pattern escape_option
                        { $$ = NODE(PN_LIKE, C1 " LIKE " C2 " " C3, $1, $3, $4); }
  ;

escape_option:
    %empty              { $$ = LEAF(PN_ESCAPE_OPTION, ""); }
  | escape_clause       { $$ = NODE(PN_ESCAPE_OPTION, C1, $1); }
  | vendor_opener escape_clause vendor_closer
                        { $$ = NODE(PN_ESCAPE_OPTION, C1 " " C2 " " C3, $1, $2, $3); }
  | open_brace escape_clause close_brace
                        { $$ = NODE(PN_ESCAPE_OPTION, C1 " " C2 " " C3, $1, $2, $3); }
  ;

escape_clause:
    ESCAPE_CLAUSE       { $$ = LEAF(PN_ESCAPE_CLAUSE, $1); }
  ;

null_predicate:
    column_reference IS NOT NULLX
                        { $$ = NODE(PN_NULL_PRED, C1 " IS NOT NULL", $1); }
  | column_reference IS NULLX
                        { $$ = NODE(PN_NULL_PRED, C1 " IS NULL", $1); }
  | in_item IS NOT NULLX
                        { $$ = NODE(PN_NULL_PRED, C1 " IS NOT NULL", $1); }
  | in_item IS NULLX    { $$ = NODE(PN_NULL_PRED, C1 " IS NULL", $1); }
  ;

in_predicate:
    value NOT IN subquery
                        { $$ = NODE(PN_IN, C1 " NOT IN " C2, $1, $4); }
  | value IN subquery   { $$ = NODE(PN_IN, C1 " IN " C2, $1, $3); }
  | value NOT IN '(' in_list ')'
                        { $$ = NODE(PN_IN, C1 " NOT IN ( " C2 " )", $1, $5); }
  | value IN '(' in_list ')'
                        { $$ = NODE(PN_IN, C1 " IN ( " C2 " )", $1, $4); }
  ;

in_list:
    in_item             { $$ = NODE(PN_IN_LIST, C1, $1); }
  | in_list ',' in_item { $$ = NODE(PN_IN_LIST, C1 ", " C2, $1, $3); }
  ;

quantified_comparison:
    value comparison_operator quantifier subquery
                        { $$ = NODE(PN_QUANTIFIED, C1 " " C2 " " C3 " " C4, $1, $2, $3, $4); }
  ;

quantifier:
    ANY                 { $$ = LEAF(PN_QUANTIFIER, "ANY"); }
  | ALL                 { $$ = LEAF(PN_QUANTIFIER, "ALL"); }
  ;

exists_predicate:
    EXISTS subquery     { $$ = NODE(PN_EXISTS, "EXISTS " C1, $2); }
  ;

subquery:
    '(' SELECT set_quantifier select_list FROM from_list where_option group_option having_option ')'
                        { $$ = NODE(PN_SUBQUERY, "( SELECT " C1 " " C2 " FROM " C3 " " C4 " " C5 " " C6 " )",
                                    $3, $4, $6, $7, $8, $9); }
  ;

value:
    term                { $$ = NODE(PN_VALUE, C1, $1); }
  | value CONCAT term   { $$ = NODE(PN_VALUE, C1 " || " C2, $1, $3); }
  | value '+' term      { $$ = NODE(PN_VALUE, C1 " + " C2, $1, $3); }
  | value '-' term      { $$ = NODE(PN_VALUE, C1 " - " C2, $1, $3); }
  | simple_case         { $$ = NODE(PN_VALUE, C1, $1); }
  | searched_case       { $$ = NODE(PN_VALUE, C1, $1); }
  ;

term:
    factor              { $$ = NODE(PN_TERM, C1, $1); }
  | term '*' factor     { $$ = NODE(PN_TERM, C1 " * " C2, $1, $3); }
  | term '/' factor     { $$ = NODE(PN_TERM, C1 " / " C2, $1, $3); }
  ;

factor:
    primary             { $$ = NODE(PN_FACTOR, C1, $1); }
  | '+' primary         { $$ = NODE(PN_FACTOR, "+" C1, $2); }
  | '-' primary         { $$ = NODE(PN_FACTOR, "-" C1, $2); }
  ;

primary:
    column_reference    { $$ = NODE(PN_PRIMARY, C1, $1); }
  | parameter           { $$ = NODE(PN_PRIMARY, C1, $1); }
  | literal             { $$ = NODE(PN_PRIMARY, C1, $1); }
  | function_escape     { $$ = NODE(PN_PRIMARY, C1, $1); }
  | scalar_function     { $$ = NODE(PN_PRIMARY, C1, $1); }
  | set_function        { $$ = NODE(PN_PRIMARY, C1, $1); }
  | USER                { $$ = LEAF(PN_PRIMARY, "USER"); }
  | subquery            { $$ = NODE(PN_PRIMARY, C1, $1); }
  | '(' value ')'       { $$ = NODE(PN_PRIMARY, "( " C1 " )", $2); }
  ;

as_option:
    %empty              { $$ = LEAF(PN_AS, ""); }
  | AS                  { $$ = LEAF(PN_AS, "AS"); }
  ;

select_item:
    value               { $$ = NODE(PN_SELECT_ITEM, C1, $1); }
  | value as_option alias
                        { $$ = NODE(PN_SELECT_ITEM, C1 " " C2 " " C3, $1, $2, $3); }
  | IDENTIFIER '.' '*'
                        { $$ = star_item(ctx, NODE(PN_TABLE_NAME, C1, LEAF(PN_TABLE_IDENT, $1))); }
  | IDENTIFIER '.' IDENTIFIER '.' '*'
                        { $$ = star_item(ctx, NODE(PN_TABLE_NAME, C1 "." C2,
                              LEAF(PN_OWNER_PART, $1), LEAF(PN_TABLE_IDENT, $3))); }
  | IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER '.' '*'
                        { $$ = star_item(ctx, NODE(PN_TABLE_NAME, C1 "." C2 "." C3,
                              LEAF(PN_QUALIFIER_PART, $1), LEAF(PN_OWNER_PART, $3), LEAF(PN_TABLE_IDENT, $5))); }
  | IDENTIFIER '.' '.' IDENTIFIER '.' '*'
                        { $$ = star_item(ctx, NODE(PN_TABLE_NAME, C1 ".." C2,
                              LEAF(PN_QUALIFIER_PART, $1), LEAF(PN_TABLE_NAME, $4))); }
  | IDENTIFIER ':' IDENTIFIER '.' '*'
                        { $$ = star_item(ctx, NODE(PN_TABLE_NAME, C1 ":" C2,
                              LEAF(PN_QUALIFIER_PART, $1), LEAF(PN_TABLE_NAME, $3))); }
  | IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER '.' '*'
                        { $$ = star_item(ctx, NODE(PN_TABLE_NAME, C1 ":" C2 "." C3,
                              LEAF(PN_QUALIFIER_PART, $1), LEAF(PN_OWNER_PART, $3), LEAF(PN_TABLE_IDENT, $5))); }
  | IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER '.' '*'
                        { $$ = star_item(ctx, NODE(PN_TABLE_NAME, C1 ":" C2 "." C3,
                              link_pair(ctx, $1, $3), LEAF(PN_OWNER_PART, $5), LEAF(PN_TABLE_IDENT, $7))); }
  | IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER '.' '*'
                        { $$ = star_item(ctx, NODE(PN_TABLE_NAME, C1 ":" C2,
                              link_pair(ctx, $1, $3), LEAF(PN_TABLE_IDENT, $5))); }
  ;

in_item:
    parameter           { $$ = NODE(PN_IN_ITEM, C1, $1); }
  | literal             { $$ = NODE(PN_IN_ITEM, C1, $1); }
  | USER                { $$ = LEAF(PN_IN_ITEM, "USER"); }
  ;

like_pattern:
    parameter           { $$ = NODE(PN_LIKE_PATTERN, C1, $1); }
  | STRING              { $$ = LEAF(PN_LIKE_PATTERN, $1); }
  | USER                { $$ = LEAF(PN_LIKE_PATTERN, "USER"); }
  ;

set_function:
    set_function_name '(' '*' ')'
                        { $$ = LEAF(PN_SET_FUNCTION, "COUNT (*)"); }
  | set_function_name '(' DISTINCT column_reference ')'
                        { $$ = NODE(PN_SET_FUNCTION, C1 "( DISTINCT " C2 " )", $1, $4); }
  | set_function_name '(' value ')'
                        { $$ = NODE(PN_SET_FUNCTION, C1 "( " C2 " )", $1, $3); }
  ;

literal:
    STRING              { $$ = LEAF(PN_LITERAL, $1); }
  | integer             { $$ = NODE(PN_LITERAL, C1, $1); }
  | DECIMAL             { $$ = LEAF(PN_LITERAL, $1); }
  | APPROXNUM           { $$ = LEAF(PN_LITERAL, $1); }
  | zero_or_one         { $$ = NODE(PN_LITERAL, C1, $1); }
  | date_time_escape    { $$ = NODE(PN_LITERAL, C1, $1); }
  | HEXNUM              { $$ = LEAF(PN_HEX_LITERAL, $1); }
  ;

table_name:
    table_identifier    { $$ = NODE(PN_TABLE_NAME, C1, $1); }
  | IDENTIFIER '.' IDENTIFIER
                        { $$ = NODE(PN_TABLE_NAME, C1 "." C2,
                                    LEAF(PN_QUALIFIER_PART, $1), LEAF(PN_TABLE_IDENT, $3)); }
  | IDENTIFIER '.' '.' IDENTIFIER
                        { $$ = NODE(PN_TABLE_NAME, C1 ".." C2,
                                    LEAF(PN_QUALIFIER_PART, $1), LEAF(PN_TABLE_IDENT, $4)); }
  | IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER
                        { $$ = NODE(PN_TABLE_NAME, C1 "." C2 "." C3,
                                    LEAF(PN_QUALIFIER_PART, $1), LEAF(PN_OWNER_PART, $3), LEAF(PN_TABLE_IDENT, $5)); }
  | IDENTIFIER '@' IDENTIFIER
                        { $$ = NODE(PN_TABLE_NAME, C1 "@" C2,
                                    LEAF(PN_TABLE_IDENT, $1), LEAF(PN_QUALIFIER_PART, $3)); }
  | IDENTIFIER '.' IDENTIFIER '@' IDENTIFIER
                        { $$ = NODE(PN_TABLE_NAME, C1 "." C2 "@" C3,
                                    LEAF(PN_OWNER_PART, $1), LEAF(PN_TABLE_IDENT, $3), LEAF(PN_QUALIFIER_PART, $5)); }
  | IDENTIFIER ':' IDENTIFIER
                        { $$ = NODE(PN_TABLE_NAME, C1 ":" C2,
                                    LEAF(PN_QUALIFIER_PART, $1), LEAF(PN_TABLE_IDENT, $3)); }
  | IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER
                        { $$ = NODE(PN_TABLE_NAME, C1 ":" C2,
                                    link_pair(ctx, $1, $3), LEAF(PN_TABLE_IDENT, $5)); }
  | IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER
                        { $$ = NODE(PN_TABLE_NAME, C1 ":" C2 "." C3,
                                    LEAF(PN_QUALIFIER_PART, $1), LEAF(PN_OWNER_PART, $3), LEAF(PN_TABLE_IDENT, $5)); }
  | IDENTIFIER '@' IDENTIFIER ':' IDENTIFIER '.' IDENTIFIER
                        { $$ = NODE(PN_TABLE_NAME, C1 ":" C2 "." C3,
                                    link_pair(ctx, $1, $3), LEAF(PN_OWNER_PART, $5), LEAF(PN_TABLE_IDENT, $7)); }
  ;

column_reference:
    column_name         { $$ = NODE(PN_COLUMN_REF, C1, $1); }
  | IDENTIFIER '.' IDENTIFIER
                        { $$ = NODE(PN_COLUMN_REF, C1 "." C2,
                                    LEAF(PN_TABLE_IDENT, $1), LEAF(PN_COLUMN_NAME, $3)); }
  | IDENTIFIER '.' IDENTIFIER '.' IDENTIFIER
                        { $$ = NODE(PN_COLUMN_REF, C1 "." C2 "." C3,
                                    LEAF(PN_OWNER_PART, $1), LEAF(PN_TABLE_IDENT, $3), LEAF(PN_COLUMN_NAME, $5)); }
  ;

table_identifier:
    IDENTIFIER          { $$ = LEAF(PN_TABLE_IDENT, $1); }
  ;

column_name:
    IDENTIFIER          { $$ = LEAF(PN_COLUMN_NAME, $1); }
  ;

alias:
    IDENTIFIER          { $$ = LEAF(PN_ALIAS, $1); }
  ;

cursor_name:
    IDENTIFIER          { $$ = LEAF(PN_CURSOR_NAME, $1); }
  ;

parameter:
    PARAMETER           { $$ = LEAF(PN_PARAMETER, "?"); }
  ;

correlation_name:
    IDENTIFIER          { $$ = LEAF(PN_CORRELATION, $1); }
  ;

integer:
    INTNUM              { $$ = LEAF(PN_INTEGER, $1); }
  ;

comparison_operator:
    COMPARISON          { $$ = LEAF(PN_COMP_OP, $1); }
  ;

outer_join_operator:
    OUTER_JOIN_OP       { $$ = LEAF(PN_OUTER_SIDE, $1); }
  ;

set_function_name:
    AMMSC               { $$ = LEAF(PN_SETFUNC_NAME, $1); }
  ;

zero_or_one:
    '0'                 { $$ = LEAF(PN_ZERO_ONE, "0"); }
  | '1'                 { $$ = LEAF(PN_ZERO_ONE, "1"); }
  ;

date_time_escape:
    date_escape         { $$ = NODE(PN_DATETIME_ESCAPE, C1, $1); }
  | time_escape         { $$ = NODE(PN_DATETIME_ESCAPE, C1, $1); }
  | timestamp_escape    { $$ = NODE(PN_DATETIME_ESCAPE, C1, $1); }
  ;

date_escape:
    vendor_opener date_literal vendor_closer
                        { $$ = NODE(PN_DATE_ESCAPE, C1 " " C2 " " C3, $1, $2, $3); }
  | open_brace date_literal close_brace
                        { $$ = NODE(PN_DATE_ESCAPE, C1 " " C2 " " C3, $1, $2, $3); }
  ;

time_escape:
    vendor_opener time_literal vendor_closer
                        { $$ = NODE(PN_TIME_ESCAPE, C1 " " C2 " " C3, $1, $2, $3); }
  | open_brace time_literal close_brace
                        { $$ = NODE(PN_TIME_ESCAPE, C1 " " C2 " " C3, $1, $2, $3); }
  ;

timestamp_escape:
    vendor_opener timestamp_literal vendor_closer
                        { $$ = NODE(PN_TIMESTAMP_ESCAPE, C1 " " C2 " " C3, $1, $2, $3); }
  | open_brace timestamp_literal close_brace
                        { $$ = NODE(PN_TIMESTAMP_ESCAPE, C1 " " C2 " " C3, $1, $2, $3); }
  ;

date_literal:
    DATE_LIT            { $$ = LEAF(PN_DATE_LITERAL, $1); }
  ;

time_literal:
    TIME_LIT            { $$ = LEAF(PN_TIME_LITERAL, $1); }
  ;

timestamp_literal:
    TIMESTAMP_LIT       { $$ = LEAF(PN_TIMESTAMP_LITERAL, $1); }
  ;

outer_join_escape:
    open_brace OJ joined_table close_brace
                        { $$ = NODE(PN_OJ_ESCAPE, C1 " oj " C2 " " C3, $1, $3, $4); }
  | vendor_opener OJ joined_table vendor_closer
                        { $$ = NODE(PN_OJ_ESCAPE, C1 " oj " C2 " " C3, $1, $3, $4); }
  ;

function_escape:
    open_brace FN scalar_function close_brace
                        { $$ = NODE(PN_FN_ESCAPE, C1 " fn " C2 " " C3, $1, $3, $4); }
  | vendor_opener FN scalar_function vendor_closer
                        { $$ = NODE(PN_FN_ESCAPE, C1 " fn " C2 " " C3, $1, $3, $4); }
  ;

scalar_function:
    function_name '(' argument_list ')'
                        { $$ = NODE(PN_SCALAR_FUNC, C1 "( " C2 " )", $1, $3); }
  ;

function_name:
    IDENTIFIER          { $$ = LEAF(PN_FUNC_NAME, $1); }
  ;

argument_list:
    %empty              { $$ = LEAF(PN_ARG_LIST, ""); }
  | value               { $$ = NODE(PN_ARG_LIST, C1, $1); }
  | value ',' argument_list
                        { $$ = NODE(PN_ARG_LIST, C1 ", " C2, $1, $3); }
  | value FROM value    { $$ = NODE(PN_ARG_LIST, C1 " FROM " C2, $1, $3); }
  | value IN value      { $$ = NODE(PN_ARG_LIST, C1 " IN " C2, $1, $3); }
  ;

open_brace:
    OPEN_BRACE          { $$ = LEAF(PN_OPEN_BRACE, "{"); }
  ;

close_brace:
    CLOSE_BRACE         { $$ = LEAF(PN_CLOSE_BRACE, "}"); }
  ;

vendor_opener:
    VENDOR_OPEN         { $$ = LEAF(PN_OPEN_BRACE, " --(* VENDOR(Microsoft), PRODUCT(ODBC) "); }
  ;

vendor_closer:
    VENDOR_CLOSE        { $$ = LEAF(PN_CLOSE_BRACE, " *)--"); }
  ;

simple_case:
    CASE value simple_when_list END
                        { $$ = NODE(PN_SIMPLE_CASE, "CASE " C1 " " C2 " END", $2, $3); }
  ;

simple_when_list:
    simple_when         { $$ = NODE(PN_SIMPLE_WHENS, C1, $1); }
  | simple_when_list simple_when
                        { $$ = NODE(PN_SIMPLE_WHENS, C1 " " C2, $1, $2); }
  ;

simple_when:
    WHEN value THEN value
                        { $$ = NODE(PN_SIMPLE_WHEN, "WHEN " C1 " THEN " C2, $2, $4); }
  | ELSE value          { $$ = NODE(PN_SIMPLE_WHEN, "ELSE " C1, $2); }
  ;

searched_case:
    CASE searched_when_list END
                        { $$ = NODE(PN_SEARCHED_CASE, "CASE " C1 " END", $2); }
  ;

searched_when_list:
    searched_when       { $$ = NODE(PN_SEARCHED_WHENS, C1, $1); }
  | searched_when_list searched_when
                        { $$ = NODE(PN_SEARCHED_WHENS, C1 " " C2, $1, $2); }
  ;

searched_when:
    WHEN search_condition THEN value
                        { $$ = NODE(PN_SEARCHED_WHEN, "WHEN " C1 " THEN " C2, $2, $4); }
  | ELSE value          { $$ = NODE(PN_SEARCHED_WHEN, "ELSE " C1, $2); }
  ;

%%
