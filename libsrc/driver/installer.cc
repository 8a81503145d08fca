// ODBC installer functions beyond the profile read of start-up: the file DSN
// read. The installer library itself is loaded by GetInstallerProc.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"

int Inst_ReadFileDSN(const char* file, const char* app, const char* key, char* buffer, int size)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    // An empty name makes the installer list what the file holds.
    if (file == nullptr || file[0] == '\0' || app == nullptr || app[0] == '\0' || key == nullptr || key[0] == '\0' ||
        buffer == nullptr || size <= 0)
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

std::string Inst_FileDSNPath(const char* file)
{
    // The installer's own rules: ".dsn" added unless the name ends with it,
    // a relative name taken in the file DSN folder (FileDSNPath of the
    // section [ODBC] of odbcinst.ini, else ODBCDataSources beside it).
    std::string path = file != nullptr ? file : "";
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".dsn") != 0)
        path += ".dsn";
    if (path[0] == '/')
        return path;
    char dir[1024] = {};
    Inst_GetPrivateProfileString("ODBC", "FileDSNPath", "", dir, sizeof dir, "odbcinst.ini");
    dir[sizeof dir - 1] = '\0';
    std::string folder = dir;
    if (folder.empty()) {
        const char* sys = getenv("ODBCSYSINI");
        folder = std::string(sys != nullptr && sys[0] != '\0' ? sys : "/etc") + "/ODBCDataSources";
    }
    return folder + "/" + path;
}

bool Inst_FileDSNHasContent(const char* file)
{
    struct stat st;
    return stat(Inst_FileDSNPath(file).c_str(), &st) == 0 && st.st_size > 0;
}
