// ODBC installer functions beyond the profile read of start-up: the file DSN
// read. The installer library itself is loaded by GetInstallerProc.
#include <cstring>

#include "driver/driver.h"

int Inst_ReadFileDSN(const char* file, const char* app, const char* key, char* buffer, int size)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    // An empty name makes the installer list what the file holds.
    if (file == nullptr || file[0] == '\0' || app == nullptr || app[0] == '\0' || key == nullptr ||
        key[0] == '\0' || buffer == nullptr || size <= 0)
        return 0;
    using Fn = int (*)(const char*, const char*, const char*, char*, unsigned short, unsigned short*);
    auto fn = reinterpret_cast<Fn>(GetInstallerProc("SQLReadFileDSN"));
    if (fn == nullptr)
        return 0;
    unsigned short len = 0;
    int ok = fn(file, app, key, buffer, static_cast<unsigned short>(size > 0xFFFF ? 0xFFFF : size), &len);
    if (!ok)
        buffer[0] = '\0';
    return ok;
}
