// The call table: the typed row objects made from calltable.def, and the
// compile-time check of each row's trace format against its signature.
#include <type_traits>

#include "driver/conn.h"
#include "driver/driver.h"

namespace {

// The trace writes a row's format with the call's own variable arguments
// (those after the handle id), so every conversion must fit the argument of
// the signature it consumes: %d %u %x %X an int or unsigned; %ld %lu %lx %lX
// a long or unsigned long, or a pointer shown as its address in hex (the
// widths are equal here); %p a pointer. Flags and a field width may precede.
enum class TraceArg { Int, Long, Pointer, Other };

template <class T>
constexpr TraceArg TraceArgOf()
{
    if constexpr (std::is_pointer_v<T>)
        return TraceArg::Pointer;
    else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned>)
        return TraceArg::Int;
    else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, unsigned long>)
        return TraceArg::Long;
    else
        return TraceArg::Other;
}
static_assert(sizeof(void*) == sizeof(unsigned long), "pointers are traced as unsigned long");

consteval bool FormatFits(const char* f, const TraceArg* args, size_t count)
{
    size_t next = 0;
    for (; *f != '\0'; ++f) {
        if (*f != '%')
            continue;
        ++f;
        if (*f == '%')
            continue;
        while (*f == '-' || *f == '0' || (*f >= '1' && *f <= '9'))
            ++f;
        const bool isLong = *f == 'l';
        if (isLong)
            ++f;
        if (next == count)
            return false;  // more conversions than arguments
        const TraceArg a = args[next++];
        switch (*f) {
        case 'd':
        case 'u':
        case 'x':
        case 'X':
            if (isLong ? a != TraceArg::Long && a != TraceArg::Pointer : a != TraceArg::Int)
                return false;
            break;
        case 'p':
            if (isLong || a != TraceArg::Pointer)
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

template <class Sig>
struct TraceArgs;

template <class First, class... Rest>
struct TraceArgs<SQLRETURN(First, Rest...)> {
    // A call on a handle traces the arguments after the record; a call
    // without one traces them all.
    static consteval bool Fits(const char* format)
    {
        if constexpr (callsig::kIsRecord<First>) {
            constexpr TraceArg args[] = {TraceArgOf<Rest>()..., TraceArg::Other};
            return FormatFits(format, args, sizeof...(Rest));
        } else {
            constexpr TraceArg args[] = {TraceArgOf<First>(), TraceArgOf<Rest>()...};
            return FormatFits(format, args, 1 + sizeof...(Rest));
        }
    }
};

#define CALL(id, name, fmt, async, clear, kind, sig, impl)                                                             \
    static_assert(TraceArgs<sig>::Fits(fmt), "trace format of " name " does not fit its arguments");
#define TWIN(id, name, fmt, async, clear, kind, sig, impl) CALL(id, name, fmt, async, clear, kind, sig, impl)
#include "driver/calltable.def"
#undef CALL
#undef TWIN

}  // namespace

#define CALL(id, name, fmt, async, clear, kind, sig, impl)                                                             \
    const TypedCall<sig> TC_##id{{name, fmt, async, clear, kind, ImplOf<sig, impl>()}};
#define TWIN(id, name, fmt, async, clear, kind, sig, impl)                                                             \
    const TypedCall<sig> TC_##id{{name, fmt, async, clear, kind, ImplOf<sig, impl>()}};                                \
    const TypedCall<sig> TC_##id##W{{name "W", fmt, async, clear, kind, ImplOf<sig, impl>()}};
#include "driver/calltable.def"
#undef CALL
#undef TWIN

#define CALL(id, name, fmt, async, clear, kind, sig, impl) &TC_##id.desc,
#define TWIN(id, name, fmt, async, clear, kind, sig, impl) &TC_##id.desc, &TC_##id##W.desc,
const CallDesc* const kAllCalls[] = {
#include "driver/calltable.def"
};
#undef CALL
#undef TWIN
const int kAllCallCount = static_cast<int>(sizeof kAllCalls / sizeof kAllCalls[0]);
