// The log lines of the calls a test makes: one capture sink for the whole
// test process (the logger's sink list lives as long as the process).
#pragma once

#include <string>
#include <vector>

#include "util/util.h"

struct LogLine {
    int level;
    std::string text;  // without the final newline
};

class LogCapture {
public:
    LogCapture() { Lines().clear(); }
    const std::vector<LogLine>& lines() const { return Lines(); }

private:
    static std::vector<LogLine>& Lines()
    {
        static std::vector<LogLine> lines;
        static LogSink* sink = log_new_sink_fn(LOG_LEVEL_WARNING, LOG_ALL_CHANNELS, 0, Emit, nullptr);
        (void)sink;
        return lines;
    }
    static void Emit(LogSink*, int level, const char* text)
    {
        std::string s = text;
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        Lines().push_back({level, s});
    }
};
