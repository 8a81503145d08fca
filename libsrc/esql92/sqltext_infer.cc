// The types of select-list expressions, inferred from the schema and the
// expression's shape.
#include <algorithm>
#include <cstring>
#include <optional>

#include "decimal.h"
#include "sqltext_int.h"

namespace esql::sqltext {

namespace {

// Expression nesting that the inference follows; deeper parts are taken as
// text (the embedded database refuses such a statement anyway).
constexpr int kMaxInferDepth = 200;

// Works out a type by recursive descent over token ranges. A range [b, e) is half-open and indexes
// `sig`, not `a.toks`, so blanks and comments never appear in it. Expr is the way into every
// subexpression, Nested picks the shape, and the helpers call Expr again for their parts. Whatever
// can't be recognized becomes VARCHAR rather than an error. The members are references, so the
// analysis, schema and token list must outlive the object.
struct Infer {
    const Analysis& a;
    Schema& schema;
    const std::vector<size_t>& sig;
    int depth = 0;

    // No bounds check here, unlike P and K, so the caller must know that k lies inside `sig`.
    const Token& T(size_t k) const { return a.toks[sig[k]]; }
    bool P(size_t k, const char* p) const
    {
        return k < sig.size() && (T(k).kind == Token::Punct || T(k).kind == Token::Op) && T(k).text == p;
    }
    bool K(size_t k, const char* w) const { return k < sig.size() && Kw(T(k), w); }
    // Index of the ")" that closes the "(" at k, or e when it isn't closed before e. Callers
    // compare the result with e - 1 to learn whether one pair of parentheses wraps everything up
    // to the end of the range.
    size_t Close(size_t k, size_t e) const
    {
        int d = 0;
        for (size_t j = k; j < e; ++j) {
            if (P(j, "("))
                ++d;
            if (P(j, ")") && --d == 0)
                return j;
        }
        return e;
    }

    // The last token is the column, and the one three from the end is its qualifier: in `s.t.c`
    // the qualifier is `t`, and `s` isn't looked at. Without a qualifier the first table in
    // `a.tables` that has the column decides the type.
    ColType Column(size_t b, size_t e)
    {
        std::string col = T(e - 1).text;
        std::string qual = e - b >= 3 ? Lower(T(e - 3).text) : "";
        for (const TableRef& t : a.tables) {
            // A table reference with no table name has nothing to look up in the schema.
            if (t.table.empty())
                continue;
            // The qualifier may be the alias or the table name. It has been lowercased, so both
            // are expected in lower case here.
            if (!qual.empty() && qual != t.alias && qual != t.table)
                continue;
            const ColumnInfo* c = schema.Table(t.table).Find(col);
            if (c)
                return c->type;
        }
        return MakeType(TPE_TYPE_VARCHAR);
    }

    // The operand with the higher rank decides the result. SMALLINT with SMALLINT gives INTEGER,
    // INTEGER with BIGINT gives BIGINT, and any floating operand gives FLOAT. The operator itself
    // plays no part, so a division of integers stays an integer type.
    static ColType Arith(const ColType& x, const ColType& y)
    {
        auto rank = [](const ColType& t) {
            if (t.code == TPE_TYPE_FLOAT || t.code == TPE_TYPE_REAL)
                return 4;
            if (t.code == TPE_TYPE_NUMERIC)
                return 3;
            if (t.code == TPE_TYPE_BIGINT)
                return 2;
            if (IsIntType(t.code))
                return 1;
            return 4;  // text or dates in arithmetic: a floating value
        };
        int r = std::max(rank(x), rank(y));
        if (r == 1)
            return MakeType(TPE_TYPE_INTEGER);
        if (r == 2)
            return MakeType(TPE_TYPE_BIGINT);
        if (r == 3) {
            // The larger scale is kept and the precision is fixed at 32: NUMERIC(10,2) with
            // NUMERIC(10,4) gives NUMERIC(32,4). An operand that isn't NUMERIC counts as scale 0.
            int16_t s = std::max(x.code == TPE_TYPE_NUMERIC ? x.scale : 0, y.code == TPE_TYPE_NUMERIC ? y.scale : 0);
            return MakeType(TPE_TYPE_NUMERIC, 32, s);
        }
        return MakeType(TPE_TYPE_FLOAT);
    }

    // Digits before the point that a number type holds.
    static uint32_t IntegerDigits(const ColType& t)
    {
        // NUMERIC(10,2) leaves 8 digits before the point. The comparison comes before the
        // subtraction because the values are unsigned: NUMERIC(2,2) yields 1 instead of wrapping
        // round.
        if (t.code == TPE_TYPE_NUMERIC)
            return t.precision > static_cast<uint32_t>(t.scale) ? t.precision - static_cast<uint32_t>(t.scale) : 1;
        return t.precision;
    }

    // A type that holds the values of both x and y: the results of a CASE,
    // the arguments of COALESCE, the columns of UNION branches.
    static ColType Common(const ColType& x, const ColType& y)
    {
        auto number = [](const ColType& t) {
            return IsIntType(t.code) || t.code == TPE_TYPE_NUMERIC || t.code == TPE_TYPE_REAL ||
                   t.code == TPE_TYPE_FLOAT;
        };
        // Width of a value written as text; a type that isn't character gets two more places for a
        // sign and a point.
        auto width = [](const ColType& t) { return IsCharType(t.code) ? t.precision : t.precision + 2; };
        // Equal codes settle the matter except for character, binary and NUMERIC types, whose
        // width or scale can still differ and has to be merged below.
        if (x.code == y.code && !IsCharType(x.code) && !IsBinaryType(x.code) && x.code != TPE_TYPE_NUMERIC)
            return x;
        if (number(x) && number(y)) {
            if (IsIntType(x.code) && IsIntType(y.code))
                return x.length >= y.length ? x : y;
            if (x.code == TPE_TYPE_FLOAT || x.code == TPE_TYPE_REAL || y.code == TPE_TYPE_FLOAT ||
                y.code == TPE_TYPE_REAL)
                return MakeType(TPE_TYPE_FLOAT);
            // Whole digits and scale are maximized separately, so neither side loses digits.
            // NUMERIC(10,2) with NUMERIC(8,4) needs max(8, 4) = 8 whole digits plus scale 4, which
            // gives NUMERIC(12,4). Taking the larger precision, 10, would leave room for 6 whole
            // digits.
            const int16_t scale = std::max(x.code == TPE_TYPE_NUMERIC ? x.scale : int16_t{0},
                                           y.code == TPE_TYPE_NUMERIC ? y.scale : int16_t{0});
            const uint32_t digits =
                std::min<uint32_t>(50, std::max(IntegerDigits(x), IntegerDigits(y)) + static_cast<uint32_t>(scale));
            // The total is capped at 50 digits, and the scale is held to that total so that it
            // can't exceed the precision.
            ColType t = MakeType(TPE_TYPE_NUMERIC, digits, std::min<int16_t>(scale, static_cast<int16_t>(digits)));
            t.exact = x.exact || y.exact;
            return t;
        }
        if (IsCharType(x.code) && IsCharType(y.code))
            return MakeType(x.code == y.code ? x.code : TPE_TYPE_VARCHAR, std::max(x.precision, y.precision));
        if (IsBinaryType(x.code) && IsBinaryType(y.code))
            return MakeType(x.code == y.code ? x.code : TPE_TYPE_VARBINARY, std::max(x.precision, y.precision));
        // DATE with TIMESTAMP becomes TIMESTAMP. A TIME shares no such type with the others, so
        // TIME with DATE falls through to text.
        if (IsDateTimeType(x.code) && IsDateTimeType(y.code) && x.code != TPE_TYPE_TIME && y.code != TPE_TYPE_TIME)
            return MakeType(TPE_TYPE_TIMESTAMP);
        return MakeType(TPE_TYPE_VARCHAR, std::min(std::max(width(x), width(y)), TPE_MAX_WIDTH));
    }

    // The common type of the values in the token ranges; a bare NULL adds
    // nothing.
    ColType Branches(const std::vector<std::pair<size_t, size_t>>& ranges)
    {
        // Stays empty until a range contributes a type, which keeps "nothing seen yet" apart from
        // VARCHAR. If every range is a bare NULL, or there are none, the answer is VARCHAR.
        std::optional<ColType> r;
        for (const auto& [b, e] : ranges)
            r = Widened(r, b, e);
        return r ? *r : MakeType(TPE_TYPE_VARCHAR);
    }

    // r widened for the value in [b, e): a bare NULL adds nothing, nor does
    // an integer literal that r's integer type holds (`CASE ... THEN small
    // ELSE 0 END` stays SMALLINT).
    std::optional<ColType> Widened(const std::optional<ColType>& r, size_t b, size_t e)
    {
        if (e == b + 1 && K(b, "NULL"))
            return r;
        size_t n = b;
        // The tokenizer never puts a sign into a number, so -5 arrives as two tokens and n is
        // moved on to the digits.
        const bool minus = e == b + 2 && P(b, "-");
        if (minus)
            ++n;
        // Digits alone, with no point or exponent, and at most 18 of them, so that atoll can't
        // overflow a long long.
        if (r && IsIntType(r->code) && n + 1 == e && T(n).kind == Token::Number &&
            T(n).text.find_first_not_of("0123456789") == std::string::npos && T(n).text.size() <= 18) {
            const long long v = (minus ? -1 : 1) * atoll(T(n).text.c_str());
            const long long bound = r->code == TPE_TYPE_BIT        ? 1
                                    : r->code == TPE_TYPE_TINYINT  ? 127
                                    : r->code == TPE_TYPE_SMALLINT ? 32767
                                    : r->code == TPE_TYPE_INTEGER  ? INT32_MAX
                                                                   : INT64_MAX;
            // The lower limit is one further from zero than the upper, except for BIT, which takes
            // 0 and 1. With a SMALLINT r, -32768 passes, while -32769 goes on to Common as an
            // INTEGER.
            if (v <= bound && v >= (r->code == TPE_TYPE_BIT ? 0 : -bound - 1))
                return r;
        }
        const ColType t = Expr(b, e);
        return r ? Common(*r, t) : t;
    }

    // s is the text of a Number token, which has no sign. An exponent makes it FLOAT, a point
    // makes it NUMERIC, and otherwise it is an integer type chosen by size.
    ColType Number(const std::string& s)
    {
        if (s.find_first_of("eE") != std::string::npos)
            return MakeType(TPE_TYPE_FLOAT);
        size_t dot = s.find('.');
        if (dot == std::string::npos) {
            // More than 18 digits may not fit the long long used below, so the literal becomes a
            // NUMERIC as wide as its digits, up to 50.
            if (s.size() > 18)
                return MakeType(TPE_TYPE_NUMERIC, static_cast<uint32_t>(std::min<size_t>(s.size(), 50)));
            long long v = atoll(s.c_str());
            // 2147483647 is INTEGER and 2147483648 is BIGINT. As the sign is handled elsewhere,
            // -2147483648 is also typed as BIGINT.
            return MakeType(v > INT32_MAX ? TPE_TYPE_BIGINT : TPE_TYPE_INTEGER);
        }
        // The point is not a digit: 12.50 has size 5, so 4 digits, of which 2 follow the point,
        // giving NUMERIC(4,2).
        size_t digits = s.size() - 1, scale = s.size() - dot - 1;
        if (digits == 0)
            digits = 1;
        if (digits > 50)
            digits = 50;
        return MakeType(TPE_TYPE_NUMERIC, static_cast<uint32_t>(digits), static_cast<int16_t>(std::min(scale, digits)));
    }

    // Every recursion passes through here, so this one counter bounds the stack. Nested relies on
    // the check for an empty range too, since it reads the token at b straight away; a call
    // without arguments such as `sum()` gets here with b == e.
    ColType Expr(size_t b, size_t e)
    {
        if (b >= e || depth >= kMaxInferDepth)
            return MakeType(TPE_TYPE_VARCHAR);
        ++depth;
        ColType t = Nested(b, e);
        --depth;
        return t;
    }

    // The operators at the outer level of [b, e), lowest precedence first.
    struct OuterOps {
        bool boolean = false, concat = false;
        std::vector<size_t> add, mul;
    };
    // One pass that notes the operators outside parentheses and CASE expressions. The positions in
    // `add` and `mul` are indexes into `sig`, in ascending order, ready for Arithmetic to split
    // at.
    OuterOps Operators(size_t b, size_t e) const
    {
        OuterOps o;
        int d = 0;
        for (size_t j = b; j < e; ++j) {
            if (P(j, "("))
                ++d;
            if (P(j, ")"))
                --d;
            if (d != 0)
                continue;
            const Token& t = T(j);
            if (K(j, "AND") || K(j, "OR") || K(j, "NOT") || K(j, "IS") || K(j, "IN") || K(j, "LIKE") ||
                K(j, "BETWEEN") || K(j, "EXISTS") ||
                (t.kind == Token::Op && (t.text == "=" || t.text == "<" || t.text == ">" || t.text == "<=" ||
                                         t.text == ">=" || t.text == "<>" || t.text == "!=" || t.text == "==")))
                if (!K(b, "CASE"))
                    o.boolean = true;
            if (t.kind == Token::Op && t.text == "||")
                o.concat = true;
            // What stands between CASE and its END belongs to the CASE: in `CASE WHEN a = 1 THEN 2
            // END + 1` the "=" must not make the whole a truth value, and just the "+" is
            // recorded. cd counts nested CASEs, so the skip stops at the outer END.
            if (K(j, "CASE")) {  // skip to its END
                int cd = 0;
                for (; j < e; ++j) {
                    if (K(j, "CASE"))
                        ++cd;
                    if (K(j, "END") && --cd == 0)
                        break;
                }
                continue;
            }
            // A sign at the start of the range, or right after another operator, is unary and no
            // place to split. In `a - -b` the first minus is recorded and the second stays with
            // its operand.
            bool binary = j > b && !(T(j - 1).kind == Token::Op) && !P(j - 1, "(") && !P(j - 1, ",");
            if (t.kind == Token::Op && (t.text == "+" || t.text == "-") && binary)
                o.add.push_back(j);
            if (t.kind == Token::Op && (t.text == "*" || t.text == "/" || t.text == "%") && binary)
                o.mul.push_back(j);
        }
        return o;
    }

    // a || b || ...: text as wide as its parts (numbers with room for a sign
    // and a point).
    ColType Concatenation(size_t b, size_t e)
    {
        uint32_t w = 0;
        int d = 0;
        size_t s = b;
        // j runs up to and including e, so that the end of the range closes the last part just as
        // "||" closes the others. The j < e tests keep the token at e from being read as part of
        // this range.
        for (size_t j = b; j <= e; ++j) {
            if (j < e && P(j, "("))
                ++d;
            if (j < e && P(j, ")"))
                --d;
            if (j == e || (d == 0 && T(j).kind == Token::Op && T(j).text == "||")) {
                ColType part = Expr(s, j);
                // A two-character literal joined to a number of precision 10 gives 2 + (10 + 2) =
                // 14.
                w += IsCharType(part.code) ? part.precision : part.precision + 2;
                s = j + 1;
            }
        }
        return MakeType(TPE_TYPE_VARCHAR, std::min(w, TPE_MAX_WIDTH));
    }

    // Operands split at the operators `ops`, combined left to right.
    ColType Arithmetic(size_t b, size_t e, const std::vector<size_t>& ops)
    {
        ColType r = Expr(b, ops[0]);
        for (size_t i = 0; i < ops.size(); ++i) {
            size_t s = ops[i] + 1, t = i + 1 < ops.size() ? ops[i + 1] : e;
            r = Arith(r, Expr(s, t));
        }
        return r;
    }

    // CASE: a type for all its results (THEN and ELSE).
    ColType CaseResult(size_t b, size_t e)
    {
        std::vector<std::pair<size_t, size_t>> results;
        int cd = 0;
        // Start of the result being read, or 0 when none is open. 0 can't be a real start, since a
        // result begins at b + 2 at the earliest.
        size_t from = 0;
        for (size_t j = b + 1; j < e; ++j) {
            // Taken before this token changes cd, so the END of a nested CASE still counts as
            // inside, while the END of the outer one closes the last result.
            const bool top = cd == 0;
            // Closing comes before opening because ELSE does both: in `CASE WHEN c THEN x ELSE y
            // END` it ends x and starts y.
            if (top && from != 0 && (K(j, "WHEN") || K(j, "ELSE") || K(j, "END"))) {
                results.push_back({from, j});
                from = 0;
            }
            if (top && (K(j, "THEN") || K(j, "ELSE")))
                from = j + 1;
            if (K(j, "CASE"))
                ++cd;
            if (K(j, "END") && cd > 0)
                --cd;
        }
        return Branches(results);
    }

    // The token ranges of the arguments between ab and ae.
    std::vector<std::pair<size_t, size_t>> Arguments(size_t ab, size_t ae) const
    {
        std::vector<std::pair<size_t, size_t>> args;
        size_t st = ab;
        int d2 = 0;
        for (size_t j = ab; j <= ae; ++j) {
            if (j < ae && P(j, "("))
                ++d2;
            if (j < ae && P(j, ")"))
                --d2;
            if (j == ae || (d2 == 0 && P(j, ","))) {
                if (j > st)
                    args.push_back({st, j});
                st = j + 1;
            }
        }
        return args;
    }

    // CAST(x AS type) and CONVERT(x AS type): the declared type; nullopt
    // without AS.
    std::optional<ColType> CastType(size_t ab, size_t ae) const
    {
        for (size_t j = ab; j < ae; ++j) {
            if (K(j, "AS")) {
                ColType ct;
                std::string decl;
                // The rest of the argument is joined with blanks, as in `DECIMAL ( 10 , 2 ) `, and
                // handed to the declaration parser. A type it refuses gives VARCHAR, not nullopt,
                // so Call doesn't go on to try the comma form.
                for (size_t i = j + 1; i < ae; ++i)
                    decl += T(i).text + " ";
                if (ParseDeclType(decl, &ct)) {
                    if (ct.code == TPE_TYPE_NUMERIC && ct.precision > kDoubleDigits)
                        ct.exact = true;  // see Functions
                    return ct;
                }
                return MakeType(TPE_TYPE_VARCHAR);
            }
        }
        return std::nullopt;
    }

    // DECODE(x, v1, r1, ..., [else]): a type for all its results.
    ColType Decode(const std::vector<std::pair<size_t, size_t>>& args)
    {
        if (args.size() < 3)
            return MakeType(TPE_TYPE_VARCHAR);
        std::vector<std::pair<size_t, size_t>> results;
        // Results stand at the even positions from 2 on, after x and the first search value. An
        // even count means a lone default at the end: `decode(x, 1, 'a', 'b')` has 4 arguments, so
        // the loop takes 'a' and the default 'b' is added.
        for (size_t i = 2; i < args.size(); i += 2)
            results.push_back(args[i]);
        if (args.size() % 2 == 0)
            results.push_back(args.back());
        return Branches(results);
    }

    // A function call name(...) over [b, e): by the function.
    ColType Call(size_t b, size_t e)
    {
        std::string f = Lower(T(b).text);
        size_t ab = b + 2, ae = e - 1;
        // First argument's range.
        size_t a1 = ab;
        int dd = 0;
        // Leaves a1 at the first comma outside inner parentheses, or at ae when there is none, so
        // [ab, a1) is the first argument and may be empty.
        for (; a1 < ae; ++a1) {
            if (P(a1, "("))
                ++dd;
            if (P(a1, ")"))
                --dd;
            if (dd == 0 && P(a1, ","))
                break;
        }
        if (f == "cast" || f == "convert") {
            if (std::optional<ColType> ct = CastType(ab, ae))
                return *ct;
        }
        std::vector<std::pair<size_t, size_t>> args = Arguments(ab, ae);
        // The form with a comma names the type first and the value second. When the type name
        // isn't known, the type of the value itself is used.
        if (f == "convert" && args.size() == 2) {
            ColType ct;
            const char* type = ConvertType(T(args[0].first).text);
            if (type && ParseDeclType(type, &ct))
                return ct;
            return Expr(args[1].first, args[1].second);
        }
        if (f == "decode")
            return Decode(args);
        if (f == "curdate" || f == "sysdate")
            return MakeType(TPE_TYPE_DATE);
        if (f == "curtime" || f == "systime")
            return MakeType(TPE_TYPE_TIME);
        if (f == "now" || f == "systimestamp")
            return MakeType(TPE_TYPE_TIMESTAMP);
        if (f == "year" || f == "month" || f == "dayofmonth" || f == "hour" || f == "minute" || f == "second" ||
            f == "dayofweek" || f == "dayofyear" || f == "quarter" || f == "week")
            return MakeType(TPE_TYPE_INTEGER);
        if (f == "dayname" || f == "monthname")
            return MakeType(TPE_TYPE_VARCHAR, 9);
        if (f == "user" || f == "database" || f == "db_name")
            return MakeType(TPE_TYPE_VARCHAR, 32);
        if (f == "pi" || f == "rand" || f == "power" || f == "log10" || f == "log" || f == "degrees" ||
            f == "radians" || f == "atan2" || f == "exp" || f == "sqrt" || f == "sin" || f == "cos" || f == "tan" ||
            f == "asin" || f == "acos" || f == "atan" || f == "cot")
            return MakeType(TPE_TYPE_FLOAT);
        if ((f == "ceiling" || f == "floor") && !args.empty())
            return Expr(args[0].first, args[0].second);
        if (f == "concat") {
            uint32_t wd = 0;
            for (auto& a2 : args) {
                ColType part = Expr(a2.first, a2.second);
                wd += IsCharType(part.code) ? part.precision : part.precision + 2;
            }
            return MakeType(TPE_TYPE_VARCHAR, std::min(wd, TPE_MAX_WIDTH));
        }
        if (f == "count")
            return MakeType(TPE_TYPE_INTEGER);
        if (f == "avg")
            return MakeType(TPE_TYPE_FLOAT);
        if (f == "sum")
            return Sum(Expr(ab, a1));
        // All arguments count, through the same widening as CASE: `coalesce(small, 0)` stays
        // SMALLINT for a SMALLINT column.
        if (f == "coalesce" || f == "ifnull" || f == "nvl")
            return Branches(args);
        // The first argument alone decides; the second one of `round`, `mod` or `nullif` has no
        // influence on the type.
        if (f == "min" || f == "max" || f == "abs" || f == "nullif" || f == "round" || f == "trunc" || f == "mod")
            return Expr(ab, a1);
        if (f == "length" || f == "char_length" || f == "character_length" || f == "octet_length" || f == "instr" ||
            f == "locate" || f == "ascii" || f == "sign")
            return MakeType(TPE_TYPE_INTEGER);
        if (f == "upper" || f == "lower" || f == "ucase" || f == "lcase" || f == "trim" || f == "ltrim" ||
            f == "rtrim" || f == "substr" || f == "substring" || f == "left" || f == "right") {
            // The argument's width serves as an upper limit. For `substr`, `left` and `right` the
            // requested length isn't looked at.
            ColType x = Expr(ab, a1);
            return MakeType(TPE_TYPE_VARCHAR, IsCharType(x.code) ? x.precision : 0);
        }
        return MakeType(TPE_TYPE_VARCHAR);
    }

    // SUM of a value of type x.
    static ColType Sum(const ColType& x)
    {
        if (IsIntType(x.code) && x.code != TPE_TYPE_BIGINT)
            return MakeType(TPE_TYPE_INTEGER);
        // A sum outgrows its column: room for ten more digits, as arithmetic has.
        if (x.code == TPE_TYPE_NUMERIC)
            return MakeType(TPE_TYPE_NUMERIC, std::min<uint32_t>(50, std::max<uint32_t>(32, x.precision + 10)),
                            x.scale);
        return IsCharType(x.code) || IsDateTimeType(x.code) ? MakeType(TPE_TYPE_FLOAT) : x;
    }

    // A single token: a number, a text, a marker or NULL; nullopt otherwise.
    std::optional<ColType> Literal(size_t b)
    {
        const Token& t = T(b);
        if (t.kind == Token::Number)
            return Number(t.text);
        // The token's text has its quotes removed and doubled quotes reduced to one, so 'it''s'
        // counts as 4. An empty literal is given width 1.
        if (t.kind == Token::String)
            return MakeType(
                TPE_TYPE_VARCHAR,
                std::max<uint32_t>(1, static_cast<uint32_t>(std::min<size_t>(t.text.size(), TPE_MAX_WIDTH))));
        if (t.kind == Token::Param || K(b, "NULL"))
            return MakeType(TPE_TYPE_VARCHAR);
        return std::nullopt;
    }

    // CURRENT_DATE, SYSTIME, ...: the clock value's type.
    static ColType SpecialValue(const Token& t)
    {
        std::string f = Lower(t.text);
        if (f == "current_date" || f == "sysdate")
            return MakeType(TPE_TYPE_DATE);
        if (f == "current_time" || f == "systime")
            return MakeType(TPE_TYPE_TIME);
        return MakeType(TPE_TYPE_TIMESTAMP);
    }

    ColType Nested(size_t b, size_t e)
    {
        // A scalar subquery is described as text, whatever its WHERE compares.
        if (P(b, "(") && K(b + 1, "SELECT") && Close(b, e) == e - 1)
            return MakeType(TPE_TYPE_VARCHAR);
        // The closing parenthesis must be the last token: `(a) + (b)` also starts with "(", but
        // its first pair closes early and must not be stripped. The subquery test has to come
        // first, or its comparisons would be seen as operators of this expression.
        if (P(b, "(") && Close(b, e) == e - 1)
            return Expr(b + 1, e - 1);
        // The loosest operator decides the type, hence the order of the tests: `a + b = c` is a
        // truth value, described as INTEGER, although it also contains a "+".
        OuterOps ops = Operators(b, e);
        if (ops.boolean)
            return MakeType(TPE_TYPE_INTEGER);
        if (ops.concat)
            return Concatenation(b, e);
        if (!ops.add.empty())
            return Arithmetic(b, e, ops.add);
        if (!ops.mul.empty())
            return Arithmetic(b, e, ops.mul);
        const Token& t = T(b);
        // Reached when no binary operator is left at this level. In `-a + b` the split at "+"
        // happens first, and `-a` comes here on its own.
        if ((P(b, "-") || P(b, "+")) && e - b >= 2)
            return Expr(b + 1, e);
        if (e - b == 1) {
            if (std::optional<ColType> lit = Literal(b))
                return *lit;
        }
        if (K(b, "CASE"))
            return CaseResult(b, e);
        if (IsName(t) && e - b >= 3 && P(b + 1, "(") && Close(b + 1, e) == e - 1)
            return Call(b, e);
        if (e - b == 1 && SpecialValueFunction(t))
            return SpecialValue(t);
        if (IsName(t)) {
            size_t len = 1;
            // Takes a dot and a name together, so len covers 1, 3, 5 ... tokens. It is a column
            // only if the chain reaches e exactly; leftover tokens make the expression text.
            while (b + len + 1 < e + 1 && P(b + len, ".") && b + len + 1 < e && IsName(T(b + len + 1)))
                len += 2;
            if (b + len == e)
                return Column(b, e);
        }
        return MakeType(TPE_TYPE_VARCHAR);
    }
};

}  // namespace

ColType ExprType(const Analysis& a, const std::vector<size_t>& sig, size_t b, size_t e, Schema& schema)
{
    Infer in{a, schema, sig};
    return in.Expr(b, e);
}

}  // namespace esql::sqltext

namespace esql {

ColType InferItemType(const Analysis& a, const SelectItem& item, Schema& schema)
{
    sqltext::Infer in{a, schema, a.sig};
    return in.Expr(item.first, item.last);
}

// Starts from the type of column i in the first SELECT and widens it by column i of each further
// branch. A SMALLINT column followed by a branch with NULL and one with a BIGINT column ends as
// BIGINT.
ColType ResultColumnType(const Analysis& a, size_t i, const ColType& first, Schema& schema)
{
    auto starred = [](const std::vector<SelectItem>& items) {
        return std::any_of(items.begin(), items.end(), [](const SelectItem& it) { return it.star; });
    };
    // A star stands for an unknown number of columns, so positions no longer match between the
    // branches and the first type is kept.
    if (a.branches.empty() || starred(a.items))
        return first;
    sqltext::Infer in{a, schema, a.sig};
    std::optional<ColType> t = first;
    for (const std::vector<SelectItem>& branch : a.branches) {
        // This returns `first`, not t: widening already done for earlier branches is discarded
        // once a branch can't be matched.
        if (starred(branch) || i >= branch.size())
            return first;
        t = in.Widened(t, branch[i].first, branch[i].last);
    }
    // t can't be empty here: it starts with a value, and Widened returns one whenever it is given
    // one.
    return *t;
}

}  // namespace esql
