// Allocation: the throwing variants for the driver's own records, the
// non-throwing ones for buffers whose size the application chooses.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "util/util.h"

namespace {
// Stays false until console_detect runs, so console_pause returns without prompting in a process
// that never asked for detection.
bool g_console_flag = false;
}

// Passing a null out only tests the product. On overflow *out keeps its old value, so callers must
// check the result before using it.
bool s_mul_ok(size_t a, size_t b, size_t* out)
{
    size_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return false;
    if (out)
        *out = r;
    return true;
}

void* s_alloc(size_t count, size_t size, SrcPos where)
{
    size_t bytes;
    if (count == 0 || size == 0) {
        bytes = 1;
    } else if (!s_mul_ok(count, size, &bytes)) {
        log_write(LOG_LEVEL_ERROR, where.file, where.line, "s_alloc: size overflow (%zu x %zu)", count, size);
        throw std::bad_alloc();
    }
    void* p = calloc(1, bytes);
    if (!p) {
        log_write(LOG_LEVEL_ERROR, where.file, where.line, "s_alloc: out of memory");
        throw std::bad_alloc();
    }
    return p;
}

void* s_realloc(void* block, size_t size, SrcPos where)
{
    // realloc with size 0 may free the block and return null, which would look like a failure
    // here. Asking for 1 byte keeps null meaning that the block still exists.
    void* p = realloc(block, size ? size : 1);
    if (!p) {
        log_write(LOG_LEVEL_ERROR, where.file, where.line, "s_realloc: out of memory");
        throw std::bad_alloc();
    }
    return p;
}

char* s_strdup(const char* text, SrcPos where)
{
    if (!text)
        text = "";
    size_t len = strlen(text);
    char* copy = static_cast<char*>(s_alloc(len + 1, 1, where));
    // len + 1 takes the terminator along, and also makes the size at least 1 for an empty text.
    memcpy(copy, text, len + 1);
    return copy;
}

void s_strreplace(char** field, const char* text, SrcPos where)
{
    // Copying before freeing also lets text point into the string that *field holds.
    char* copy = s_strdup(text, where);
    free(*field);
    *field = copy;
}

void* s_try_alloc(size_t count, size_t size)
{
    // Same size rules as s_alloc, but overflow and exhausted memory both come back as null,
    // without a log line.
    size_t bytes;
    if (count == 0 || size == 0)
        bytes = 1;
    else if (!s_mul_ok(count, size, &bytes))
        return nullptr;
    return calloc(1, bytes);
}

void* s_try_realloc(void* block, size_t size) { return realloc(block, size ? size : 1); }

void s_free(void* block) { free(block); }

// Being a terminal is not enough: the process group must also be the terminal's foreground group,
// since a background job that reads from the terminal would normally be stopped.
void console_detect(void)
{
    // A process that owns an interactive terminal on both ends.
    g_console_flag = isatty(STDIN_FILENO) && isatty(STDERR_FILENO) && getpgrp() == tcgetpgrp(STDIN_FILENO);
}

void console_pause(void)
{
    if (g_console_flag) {
        fprintf(stderr, "\nPress RETURN to exit %s", get_process_name());
        fflush(stderr);
        (void)getchar();
    }
    // Nothing to detach from on this platform.
}

void exit_program(int status)
{
    console_pause();
    fflush(nullptr);
    exit(status);
}
