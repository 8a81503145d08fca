// The initial SQL file: read whole, then prepared and executed once through
// the agent's statement road.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "drv_pro9/oa_initsql.h"
#include "util/util.h"

namespace {

// Reads the whole file into a NUL-terminated buffer; null after logging the
// failure.
MallocPtr<char> ReadFile(const char* path)
{
    // O_NONBLOCK: a FIFO without writer must not hang the connect.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        log_error("unable to read from initial SQL file %s (%m)", path);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        log_error("stat failed on %s (%m)", path);
        close(fd);
        return nullptr;
    }
    size_t size = static_cast<size_t>(st.st_size);
    MallocPtr<char> buffer;
    if (st.st_size >= 0 && static_cast<uintmax_t>(st.st_size) < SIZE_MAX)
        buffer.reset(static_cast<char*>(s_try_alloc(size + 1, 1)));
    if (buffer == nullptr) {
        errno = ENOMEM;
        log_error("read error on %s (%m)", path);
        close(fd);
        return nullptr;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer.get() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // shorter than its size on disk
            log_error("read error on %s (%m)", path);
            close(fd);
            return nullptr;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    // A NUL byte would silently cut the statement.
    if (memchr(buffer.get(), '\0', size)) {
        log_error("initial SQL file %s holds a NUL byte", path);
        return nullptr;
    }
    return buffer;
}

}  // namespace

std::string InitSql_FileName(const char* name)
{
    std::string path = name ? name : "";
    size_t slash = path.rfind('/');
    size_t part = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= part)
        path += ".sql";
    return path;
}

int InitSql_Run(const InitSqlOps* ops, const char* name)
{
    if (!ops || !ops->prepare || !ops->execute || !name || !*name)
        return -1;
    std::string path = InitSql_FileName(name);
    MallocPtr<char> buffer = ReadFile(path.c_str());
    if (!buffer)
        return -1;
    // A byte-order mark some editors write is not part of the statement.
    const char* text = strncmp(buffer.get(), "\xEF\xBB\xBF", 3) == 0 ? buffer.get() + 3 : buffer.get();
    uint32_t cursor = 0;
    int result = -1;
    if (ops->prepare(ops->conn, text, &cursor) != 0)
        log_error("preparation of %s failed", path.c_str());
    else if (ops->execute(ops->conn, cursor) != 0)
        log_error("execution of %s failed", path.c_str());
    else
        result = 0;
    if (cursor && ops->release)
        ops->release(ops->conn, cursor);
    return result;
}
