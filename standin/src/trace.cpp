// Call trace and standard-error output.
#include "trace.h"

#include <cstdio>
#include <cstdlib>

#include "os.h"
#include "workshop/log_line.h"

namespace standin {

// The stand-in answers the workshop's file statuses to its callers as its own.
static_assert(int{os::kFileMissing} == int{kStandinErrNotFound} &&
                  int{os::kFileFailed} == int{kStandinErrIo},
              "file statuses differ from the stand-in's");

// Asked by every call, so without making a string of the name.
bool Tracing() {
    const char *file = std::getenv("HOTSYNC_TRACE");
    return file != nullptr && *file != '\0';
}

void TraceCall(const char *operation, bool injected, int64_t result, const Arguments &arguments) {
    os::Append(Environment("HOTSYNC_TRACE"),
               workshop::EncodeTraceLine(operation, injected, result, arguments));
}

void WriteStderr(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace standin
