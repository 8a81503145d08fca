// Date, time and timestamp constants of the escape translator: {d ...},
// {t ...} and {ts ...} read and written in the connection's formats.
#include <cstdlib>
#include <cstring>

#include "drv_pro9/db_escape_int.h"

using namespace escape;

namespace {

// Formats of the connection layer, used when the connection gives none.
constexpr const char* kTimeFormat = "'%02u:%02u:%02u'";
constexpr const char* kDateFormat = "'%04u/%02u/%02u'";
constexpr const char* kTimestampFormat = "'%04u/%02u/%02u %02u:%02u:%02u:%03u'";
constexpr uint32_t kOptionTime = 2, kOptionDate = 3, kOptionTimestamp = 4;

// Reads the fields of a constant such as '2024-01-31': an optional opening
// quote, numbers and separators, the closing quote and nothing after it. A
// field missing at the end of the constant counts 0.
class ConstReader {
public:
    explicit ConstReader(const char* argument) : p_(SkipSpace(argument))
    {
        if (*p_ == '\'') {
            quoted_ = true;
            ++p_;
        }
    }
    bool AtEnd() const { return *p_ == '\0' || *p_ == '\''; }
    // A decimal field of at most nine digits.
    bool Field(unsigned* value)
    {
        *value = 0;
        if (AtEnd())
            return true;
        if (!IsDigit(static_cast<unsigned char>(*p_)))
            return false;
        for (int n = 0; IsDigit(static_cast<unsigned char>(*p_)); ++p_) {
            if (++n > 9)
                return false;
            *value = *value * 10 + static_cast<unsigned>(*p_ - '0');
        }
        return true;
    }
    // One of the separators, or the end of the constant.
    bool Separator(const char* separators)
    {
        if (AtEnd())
            return true;
        if (!strchr(separators, *p_))
            return false;
        ++p_;
        return true;
    }
    // Blanks between the date and the time of a timestamp.
    bool Blanks()
    {
        if (AtEnd() || *p_ != ' ')
            return false;
        while (*p_ == ' ')
            ++p_;
        return true;
    }
    // An optional fraction of a second: its first three digits as
    // milliseconds (".5" is 500).
    void Fraction(unsigned* millis)
    {
        *millis = 0;
        if (*p_ != '.')
            return;
        ++p_;
        for (unsigned scale = 100; IsDigit(static_cast<unsigned char>(*p_)); ++p_, scale /= 10)
            *millis += static_cast<unsigned>(*p_ - '0') * scale;
    }
    bool Finish()
    {
        if (*p_ == '\'') {
            if (!quoted_)
                return false;
            ++p_;
        } else if (quoted_) {
            return false;
        }
        return *SkipSpace(p_) == '\0';
    }

private:
    const char* p_;
    bool quoted_ = false;
};

// Appends format with its %u conversions filled from values. A format that
// holds anything but exactly n conversions %u (with an optional 0 flag and a
// width up to 64) and %% is refused: false, nothing written.
bool FormatConstant(MemPool* out, const char* format, const unsigned* values, int n)
{
    std::string text;
    int used = 0;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            text += *f;
            continue;
        }
        ++f;
        if (*f == '%') {
            text += '%';
            continue;
        }
        bool zero = *f == '0';
        if (zero)
            ++f;
        size_t width = 0;
        for (; IsDigit(static_cast<unsigned char>(*f)); ++f) {
            width = width * 10 + static_cast<size_t>(*f - '0');
            if (width > 64)
                return false;
        }
        if (*f != 'u' || used == n)
            return false;
        std::string number = std::to_string(values[used++]);
        if (number.size() < width)
            number.insert(0, width - number.size(), zero ? '0' : ' ');
        text += number;
    }
    if (used != n)
        return false;
    mpl_grow(out, text.data(), text.size());
    return true;
}

void WriteConstant(const DB_EscapeConn* conn, MemPool* out, uint32_t option, const char* fallback,
                   const unsigned* values, int n)
{
    const char* format = nullptr;
    if (conn && conn->getOption && conn->getOption(conn->conn, 2, option, &format) != 0)
        format = nullptr;
    if (!format || !FormatConstant(out, format, values, n))
        FormatConstant(out, fallback, values, n);
}

int BadConstant(const DB_EscapeConn* conn, const char* kind, const char* argument)
{
    std::string text = Excerpt(SkipSpace(argument));
    log_warning("invalid %s escape %s", kind, text.c_str());
    return Fail(conn, std::string("Invalid ") + kind + " escape: " + text);
}

}  // namespace

int db_DateEscape(const DB_EscapeConn* conn, MemPool* out, const char* argument)
{
    ConstReader r(argument);
    unsigned v[3];
    if (!(r.Field(&v[0]) && r.Separator("-/") && r.Field(&v[1]) && r.Separator("-/") && r.Field(&v[2]) && r.Finish()))
        return BadConstant(conn, "date", argument);
    WriteConstant(conn, out, kOptionDate, kDateFormat, v, 3);
    return 0;
}

int db_TimeEscape(const DB_EscapeConn* conn, MemPool* out, const char* argument)
{
    ConstReader r(argument);
    unsigned v[3], ignored;
    if (!(r.Field(&v[0]) && r.Separator(":") && r.Field(&v[1]) && r.Separator(":") && r.Field(&v[2])))
        return BadConstant(conn, "time", argument);
    r.Fraction(&ignored);
    if (!r.Finish())
        return BadConstant(conn, "time", argument);
    WriteConstant(conn, out, kOptionTime, kTimeFormat, v, 3);
    return 0;
}

int db_TimestampEscape(const DB_EscapeConn* conn, MemPool* out, const char* argument)
{
    ConstReader r(argument);
    unsigned v[7];
    if (!(r.Field(&v[0]) && r.Separator("-/") && r.Field(&v[1]) && r.Separator("-/") && r.Field(&v[2]) &&
          (r.AtEnd() || r.Separator("-/") || r.Blanks()) && r.Field(&v[3]) && r.Separator(":") && r.Field(&v[4]) &&
          r.Separator(":") && r.Field(&v[5])))
        return BadConstant(conn, "timestamp", argument);
    r.Fraction(&v[6]);
    if (!r.Finish())
        return BadConstant(conn, "timestamp", argument);
    WriteConstant(conn, out, kOptionTimestamp, kTimestampFormat, v, 7);
    return 0;
}
