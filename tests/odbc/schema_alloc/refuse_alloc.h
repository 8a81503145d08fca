// Refuses one allocation of the driver library: the executable that includes
// this header (in one file) replaces calloc, realloc and operator new for the
// whole process and forwards them to the C library (or to the address
// sanitizer's allocator; operator new to malloc); once armed with n, the n-th call made from the driver's own
// code is refused, and so is one the C library makes to register a
// thread-local object's destructor for the driver.
//
//   ASSERT_TRUE(refuse::LocateDriver());   // after the driver is loaded
//   refuse::Arm(n);  ... calls ...  bool refused = refuse::Disarm();
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kvtest.h"

extern "C" {
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
// The address sanitizer's allocator, present only in the sanitizer build.
void* __interceptor_calloc(size_t count, size_t size) __attribute__((weak));
void* __interceptor_realloc(void* block, size_t size) __attribute__((weak));
}

namespace refuse {

// The driver's executable code: [low, high); the C library's registration
// of thread-local destructors: [atexitLow, atexitHigh).
inline std::atomic<uintptr_t> g_low{0}, g_high{0}, g_atexitLow{0}, g_atexitHigh{0};
// Counted driver calls since arming; the call numbered g_failAt is refused.
inline std::atomic<long> g_count{0}, g_failAt{0};
inline std::atomic<bool> g_failed{false};

inline bool RefuseThis(const void* caller)
{
    if (g_failAt.load(std::memory_order_relaxed) == 0)
        return false;
    auto at = reinterpret_cast<uintptr_t>(caller);
    const bool driver = at >= g_low.load(std::memory_order_relaxed) && at < g_high.load(std::memory_order_relaxed);
    const bool atexit =
        at >= g_atexitLow.load(std::memory_order_relaxed) && at < g_atexitHigh.load(std::memory_order_relaxed);
    if (!driver && !atexit)
        return false;
    if (g_count.fetch_add(1) + 1 != g_failAt.load())
        return false;
    g_failed = true;
    return true;
}

// Finds the loaded driver library (kv::DriverLibrary()) and records its
// executable segments.
inline bool LocateDriver()
{
    struct Find {
        std::string name;
        uintptr_t low = UINTPTR_MAX, high = 0;
    } find{kv::DriverLibrary(), UINTPTR_MAX, 0};
    size_t slash = find.name.rfind('/');
    find.name = find.name.substr(slash == std::string::npos ? 0 : slash + 1);
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* f = static_cast<Find*>(data);
            const char* path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const char* base = strrchr(path, '/');
            if (f->name != (base != nullptr ? base + 1 : path))
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0)
                    continue;
                uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
                f->low = std::min(f->low, lo);
                f->high = std::max(f->high, lo + ph.p_memsz);
            }
            return 1;
        },
        &find);
    if (find.high == 0)
        return false;
    g_low = find.low;
    g_high = find.high;
    void* fn = dlsym(RTLD_DEFAULT, "__cxa_thread_atexit_impl");
    Dl_info info{};
    void* entry = nullptr;
    if (fn != nullptr && dladdr1(fn, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr) {
        const auto* sym = static_cast<const ElfW(Sym)*>(entry);
        g_atexitLow = reinterpret_cast<uintptr_t>(fn);
        g_atexitHigh = reinterpret_cast<uintptr_t>(fn) + sym->st_size;
    }
    return true;
}

// Refuses the n-th driver allocation from now on.
inline void Arm(long n)
{
    g_count = 0;
    g_failed = false;
    g_failAt = n;
}

// Stops refusing: whether the armed allocation was refused.
inline bool Disarm()
{
    g_failAt = 0;
    return g_failed.load();
}

}  // namespace refuse

extern "C" void* calloc(size_t count, size_t size)
{
    if (refuse::RefuseThis(__builtin_return_address(0)))
        return nullptr;
    return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size)
{
    if (refuse::RefuseThis(__builtin_return_address(0)))
        return nullptr;
    return __interceptor_realloc != nullptr ? __interceptor_realloc(block, size) : __libc_realloc(block, size);
}

// operator new too (the plain and nothrow forms, single and array), over
// malloc: a refused one throws std::bad_alloc or answers null.
inline void* RefusableNew(size_t size, const void* caller, bool nothrow)
{
    if (refuse::RefuseThis(caller)) {
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    void* p = malloc(size != 0 ? size : 1);
    if (p == nullptr && !nothrow)
        throw std::bad_alloc();
    return p;
}

void* operator new(size_t size) { return RefusableNew(size, __builtin_return_address(0), false); }
void* operator new[](size_t size) { return RefusableNew(size, __builtin_return_address(0), false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return RefusableNew(size, __builtin_return_address(0), true);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return RefusableNew(size, __builtin_return_address(0), true);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
