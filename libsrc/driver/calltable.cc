// The call table: the typed row objects made from calltable.def.
#include "driver/driver.h"

#define CALL(id, name, fmt, async, clear, kind, sig, impl) \
    const TypedCall<sig> TC_##id{{name, fmt, async, clear, kind, ImplOf<sig, impl>()}};
#define TWIN(id, name, fmt, async, clear, kind, sig, impl)                                  \
    const TypedCall<sig> TC_##id{{name, fmt, async, clear, kind, ImplOf<sig, impl>()}}; \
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
