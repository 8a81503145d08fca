// Start-up and shut-down of the driver library, string resources, message
// boxes, the driver's own settings and the ODBC installer library binding.
//
// Attach runs once, on the first call into any export (a library constructor
// cannot fail a load, and reading the trace setting needs the installer
// library); detach runs from the library destructor when attach has run, or
// from WEP. Every piece of static state is either constant-initialised or
// set up by attach and taken down by detach, so a library that is unloaded
// and loaded again starts afresh.
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "driver/driver.h"
#include "util/util.h"

OA_Agent g_agent;

namespace {

const PlatString kStrings[] = {
    {1, "Brindlex ODBC"},
    {5, "Unable to initialize the ODBC layer."},
    {202, "The Brindlex ODBC driver requires Win32."},
#if DRV_UNICODE
    {204, "Brindlex Solo for Progress 11 SQL-92 (Unicode)"},
#else
    {204, "Brindlex Solo for Progress 11 SQL-92"},
#endif
};

constexpr uintptr_t kNoOwner = ~static_cast<uintptr_t>(0);

std::once_flag g_attachOnce;
std::atomic<bool> g_attached{false};
std::atomic<bool> g_detached{false};
std::atomic<uintptr_t> g_msgBoxOwner{kNoOwner};
void* g_module = nullptr;
LogSink* g_logSink = nullptr;

std::atomic<void*> g_installer{nullptr};
std::atomic<bool> g_installerMissingTold{false};
constexpr const char* kInstallerLib = "libodbcinst.so.2";

void* OwnModule()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&DriverAttach), &info) != 0)
        return info.dli_fbase;
    return nullptr;
}

void AttachOnce(void* module)
{
    std::call_once(g_attachOnce, [module] { DriverAttach(module != nullptr ? module : OwnModule()); });
}

}  // namespace

void* const kMsgBoxNoOwner = reinterpret_cast<void*>(kNoOwner);

// ---------------------------------------------------------------------------
// String resources and message boxes
// ---------------------------------------------------------------------------

const char* LoadDrvString(int id)
{
    for (const PlatString& s : kStrings)
        if (static_cast<int>(s.id) == id)
            return s.text;
    return nullptr;
}

const char* ProductName() { return LoadDrvString(204); }

void DrvSetMessageBoxOwner(void* owner) { g_msgBoxOwner.store(reinterpret_cast<uintptr_t>(owner)); }

int DrvMessageBox(const char* text, const char* caption, unsigned style)
{
    if (g_msgBoxOwner.load() == 0)
        return 0;
    plat_message_box(text, caption, style);
    return 1;
}

int DrvErrorBox(const char* text, unsigned style)
{
    std::string caption = LoadDrvString(1);
    if (caption.size() > 199)
        caption.resize(199);
    return DrvMessageBox(text, caption.c_str(), style);
}

// ---------------------------------------------------------------------------
// ODBC installer library
// ---------------------------------------------------------------------------

void* GetInstallerProc(const char* name)
{
    void* lib = g_installer.load();
    if (lib == nullptr) {
        // Kept for the life of the process, past an unload of the driver: it
        // keeps caches of its own.
        lib = dlopen(kInstallerLib, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (lib == nullptr)
            lib = dlopen("libodbcinst.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (lib == nullptr) {
            if (!g_installerMissingTold.exchange(true))
                plat_message_box("The ODBC installer library (libodbcinst.so.2) is not installed on this system.",
                                 "ODBC Installer Error", PLAT_MB_ICONINFORMATION);
            return nullptr;
        }
        void* expected = nullptr;
        if (!g_installer.compare_exchange_strong(expected, lib)) {
            dlclose(lib);
            lib = expected;
        }
    }
    void* fn = dlsym(lib, name);
    if (fn == nullptr) {
        char text[1024];
        snprintf(text, sizeof text,
                 "The program %s, or one of its libraries attempted to call the function %s which is not supported "
                 "in the loaded ODBC installer library (%s).",
                 plat_exe_path().c_str(), name, kInstallerLib);
        plat_message_box(text, "ODBC Installer Error", PLAT_MB_ICONINFORMATION);
    }
    return fn;
}

int Inst_GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, int size,
                                 const char* file)
{
    using Fn = int (*)(const char*, const char*, const char*, char*, int, const char*);
    // An empty or null section makes the installer list the sections.
    auto fn = section != nullptr && section[0] != '\0'
                  ? reinterpret_cast<Fn>(GetInstallerProc("SQLGetPrivateProfileString"))
                  : nullptr;
    if (fn == nullptr) {
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return fn(section, key, def, buffer, size, file);
}

int GetSetupRegValue(const char*, const char* valueName, const char* def, char* out, int size)
{
    if (out == nullptr || size <= 0)
        return 0;
    out[0] = '\0';
    Inst_GetPrivateProfileString(ProductName(), valueName, "", out, size, "odbcinst.ini");
    out[size - 1] = '\0';
    if (out[0] != '\0')
        return static_cast<int>(strlen(out));
    const char* d = def != nullptr ? def : "";
    size_t n = utf8_cut(d, strlen(d), static_cast<size_t>(size) - 1);
    memcpy(out, d, n);
    out[n] = '\0';
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// Attach and detach
// ---------------------------------------------------------------------------

// Binds through the agent's OA_BindAgent.
int BindAgent(OA_Agent* binding) { return OA_BindAgent(binding); }

int DriverAttach(void* module)
{
    g_module = module;
    plat_set_strings(kStrings, sizeof kStrings / sizeof kStrings[0]);
    if (DriverInitGlobals() != 0) {
        DrvErrorBox(LoadDrvString(5), PLAT_MB_ICONWARNING);
        return 0;
    }
    BindAgent(&g_agent);
    // The driver speaks through diagnostics and its trace: its log lines go
    // into the trace when one is open and nowhere else, never into the host's
    // standard error.
    log_set_stderr_level(-1);
    TraceOpen(TRACE_ODBC);
    if (TraceOn())
        g_logSink =
            log_new_sink_fn(LOG_LEVEL_DEBUG, LOG_ALL_CHANNELS, LOG_STYLE_DATE | LOG_STYLE_TIME, TraceLogEmit, nullptr);
    g_attached.store(true);
    return 1;
}

void DriverDetach()
{
    if (!g_attached.load() || g_detached.exchange(true))
        return;
    DriverCleanup();
    if (g_logSink != nullptr) {
        log_close(g_logSink);
        g_logSink = nullptr;
    }
    TraceClose(TRACE_ODBC);
    if (void* lib = g_installer.exchange(nullptr))
        dlclose(lib);  // drops this load's reference; the library stays
    plat_set_strings(nullptr, 0);
}

bool DriverAttachNow()
{
    // Called from every export: an attach that ran out of memory answers
    // SQL_ERROR there, and the next call tries again.
    try {
        AttachOnce(nullptr);
    } catch (...) {
        return false;
    }
    return TablesReady.load();
}

// Run by the loader: nothing may be thrown back into it.
__attribute__((destructor)) static void DriverUnload()
{
    try {
        DriverDetach();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the process is unloading the library
    }
}

// ---------------------------------------------------------------------------
// Set-up exports
// ---------------------------------------------------------------------------

#pragma GCC visibility push(default)
extern "C" {

// The set-up exports throw nothing back to their caller: a failure to
// attach answers 0, a failed detach is left as it is.
int LibMain(void* module)
{
    try {
        AttachOnce(module);
    } catch (...) {
        return 0;
    }
    return TablesReady.load() ? 1 : 0;
}

int WEP(int)
{
    try {
        DriverDetach();
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to report to
    }
    return 1;
}

int GetSetupDatabase(char* buffer, int size)
{
    if (buffer != nullptr && size > 0) {
        const char* name = ProductName();
        size_t n = utf8_cut(name, strlen(name), static_cast<size_t>(size) - 1);
        memcpy(buffer, name, n);
        buffer[n] = '\0';
    }
    return 1;
}

int GetSetupRegistry(char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return 1;
    try {
        std::string name = ProductName();
        if (name.size() > 127)
            name.resize(utf8_cut(name.c_str(), name.size(), 127));
        std::string key = "SOFTWARE\\Brindlex Software\\" + name;
        size_t n = utf8_cut(key.c_str(), key.size(), static_cast<size_t>(size) - 1);
        memcpy(buffer, key.c_str(), n);
        buffer[n] = '\0';
    } catch (const std::bad_alloc&) {
        buffer[0] = '\0';
    }
    return 1;
}

}  // extern "C"
#pragma GCC visibility pop
