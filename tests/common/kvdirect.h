// Loads the driver under test (KV_DRIVER, the path of a driver .so) with
// dlopen, without the driver manager, and looks up its exports: for the
// cases that unixODBC answers or refuses itself before the driver sees them.
#pragma once

#include <dlfcn.h>

#include <string>

#include "kvtest.h"

namespace kv {

class DirectDriver {
public:
    DirectDriver() : path_(Env("KV_DRIVER"))
    {
        handle_ = path_.empty() ? nullptr : dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            error_ = path_.empty() ? "KV_DRIVER is not set" : dlerror();
    }
    ~DirectDriver()
    {
        if (handle_)
            dlclose(handle_);
    }
    DirectDriver(const DirectDriver&) = delete;
    DirectDriver& operator=(const DirectDriver&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    // The export `name` as a function of type Fn (e.g. SQLRETURN(SQLSMALLINT,
    // SQLHANDLE, SQLHANDLE*)), or null when the driver does not export it.
    template <class Fn>
    Fn* Get(const char* name) const
    {
        return handle_ ? reinterpret_cast<Fn*>(dlsym(handle_, name)) : nullptr;
    }

private:
    std::string path_;
    std::string error_;
    void* handle_ = nullptr;
};

}  // namespace kv
