// log: the user's HotSync log, entry by entry with activity codes.
#include <cstdio>
#include <cstdlib>

#include "sync_run.h"
#include "workshop/files.h"
#include "workshop/log_line.h"

namespace host {

namespace {

// One decoded line of the log; activity stays as text, so a line that cannot be decoded keeps "?"
// here and its whole raw text.
struct LogLine {
    std::string activity;
    std::string text;
};

// Unknown codes, including the 0 that strtol gives for "?", get an empty label. Host codes are 100
// to 104 and conduit codes -1 and 19 to 22.
const char *ActivityLabel(long activity) {
    switch (activity) {
    case kLogActivityDoNothing: return "note";
    case kLogActivityStart: return "start";
    case kLogActivityEndSuccess: return "end OK";
    case kLogActivityEndFailure: return "end failed";
    case kLogActivityError: return "error";
    case kLogHostSyncStart: return "HotSync";
    case kLogHostSyncEnd: return "HotSync end";
    case kLogHostInfo: return "info";
    case kLogHostWarning: return "warning";
    case kLogHostError: return "host error";
    default: return "";
    }
}

// Splits on '\n'. A final newline adds no empty entry, because the loop stops once start reaches
// the end: "a\nb\n" gives two entries.
std::vector<LogLine> ParseLog(const std::string &content) {
    std::vector<LogLine> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        LogLine entry;
        if (!workshop::DecodeLogLine(line, &entry.activity, &entry.text)) entry = {"?", line};
        lines.push_back(entry);
    }
    return lines;
}

// Walks back from the end, with the post-decrement keeping the size_t index from wrapping, to the
// last line whose activity text is exactly "100". With no such line it returns 0, so --last then
// shows the whole log.
size_t FirstOfLastSync(const std::vector<LogLine> &lines) {
    const std::string start = std::to_string(kLogHostSyncStart);
    for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i].activity == start) return i;
    }
    return 0;
}

}  // namespace

int RunLog(const GlobalOptions &options, const std::string &user, bool lastOnly) {
    UserContext context;
    int status = ResolveUser(options, user, &context);
    if (status != kExitOk) return status;
    const std::string path = UserLogPath(context);
    std::string content;
    int read = workshop::ReadAll(path, &content);
    // A log that does not exist yet is not a failure: exit 0 with a note. Any other read failure
    // exits 2 through Error.
    if (read == workshop::kFileMissing) {
        std::printf("No HotSync log yet for \"%s\" (%s).\n", ToTerminal(context.user.name).c_str(),
                    path.c_str());
        return kExitOk;
    }
    if (read != 0) return Error("cannot read " + path);
    std::vector<LogLine> lines = ParseLog(content);
    std::printf("HotSync log of \"%s\" (%s)\n", ToTerminal(context.user.name).c_str(), path.c_str());
    std::printf("%8s  %-11s %s\n", "activity", "", "text");
    for (size_t i = lastOnly ? FirstOfLastSync(lines) : 0; i < lines.size(); ++i) {
        const LogLine &line = lines[i];
        const char *label = ActivityLabel(std::strtol(line.activity.c_str(), nullptr, 10));
        std::printf("%8s  %-11s %s\n", line.activity.c_str(), label, ToTerminal(line.text).c_str());
    }
    return kExitOk;
}

}  // namespace host
