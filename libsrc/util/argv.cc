// Splitting of an option string into an argument vector, command-line style:
// blanks and tabs separate arguments, '...' and "..." group (the quotes are
// dropped, the other kind of quote inside stays), and a backslash before a
// quote or a backslash takes that character literally.
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/util.h"

namespace {

// The vector under construction: room for `room` pointers, `count` in use.
// It owns what it holds until release(), so an allocation that throws part
// way leaves nothing behind.
struct ArgVector {
    char** items = nullptr;
    int count = 0;
    int room = 0;

    ArgVector() = default;
    ArgVector(const ArgVector&) = delete;
    ArgVector& operator=(const ArgVector&) = delete;
    ~ArgVector()
    {
        for (int i = 0; i < count; ++i)
            free(items[i]);
        free(items);
    }

    // The vector, null-terminated, now the caller's.
    char** release()
    {
        for (int i = count; i < room; ++i)
            items[i] = nullptr;
        char** out = items;
        items = nullptr;
        count = room = 0;
        return out;
    }

    void add(const std::string& arg)
    {
        // Grow by 5 whenever the count reaches the room less one, so a null entry
        // always fits after the last argument.
        if (count + 1 >= room) {
            int grown = room == 0 ? 10 : room + 5;
            items = static_cast<char**>(s_realloc(items, static_cast<size_t>(grown) * sizeof(char*)));
            room = grown;
        }
        items[count++] = s_strdup(arg.c_str());
    }
};

}  // namespace

int build_argv(const char* text, int* argc, char*** argv)
{
    if (argc)
        *argc = 0;
    if (argv)
        *argv = nullptr;
    if (!text)
        return -1;

    ArgVector vec;
    vec.items = static_cast<char**>(s_alloc(10, sizeof(char*)));
    vec.room = 10;

    // The argument in progress grows with its text, so no argument is too long.
    std::string arg;
    bool in_arg = false;  // an argument has begun (it may still be empty: "")
    bool start = true;    // the next copied character begins a new argument
    char quote = '\0';    // open quote character, if any

    auto begin = [&] {
        if (!start)
            return;
        if (in_arg)
            vec.add(arg);
        arg.clear();
        in_arg = true;
        start = false;
    };

    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    for (; *p; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t') {
            if (quote) {
                arg += c;
            } else {
                start = true;
            }
        } else if (c == '\'' || c == '"') {
            begin();
            if (!quote)
                quote = c;
            else if (quote == c)
                quote = '\0';
            else
                arg += c;
        } else if (c == '\\' && (p[1] == '"' || p[1] == '\'' || p[1] == '\\')) {
            begin();
            arg += *++p;
        } else {
            begin();
            arg += c;
        }
    }
    if (in_arg)
        vec.add(arg);

    if (argc)
        *argc = vec.count;
    if (argv)
        *argv = vec.release();
    return 0;
}

void free_argv(char** argv)
{
    if (!argv)
        return;
    for (char** a = argv; *a; ++a)
        free(*a);
    free(argv);
}
