#include "call_trace.h"

#include <gtest/gtest.h>

#include "test_files.h"
#include "workshop/log_line.h"

std::vector<PlatformCall> ReadTrace(const std::filesystem::path &path) {
    std::vector<PlatformCall> calls;
    for (const std::string &line : Lines(ReadAll(path))) {
        const std::vector<std::string> fields = workshop::DecodeTraceLine(line);
        // A line with fewer than three fields records a test failure and is skipped, so the
        // indexing below never runs past the end.
        EXPECT_GE(fields.size(), 3u) << line;
        if (fields.size() < 3) continue;
        // Only the exact text "1" counts as injected; std::stoll throws when the result field is
        // not a number.
        calls.push_back({fields[0], fields[1] == "1", std::stoll(fields[2]),
                         std::vector<std::string>(fields.begin() + 3, fields.end())});
    }
    return calls;
}

std::vector<PlatformCall> CallsOf(const std::vector<PlatformCall> &calls,
                                  const std::string &operation) {
    std::vector<PlatformCall> found;
    for (const PlatformCall &call : calls) {
        if (call.operation == operation) found.push_back(call);
    }
    return found;
}
