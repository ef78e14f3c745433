// The host's platform calls on POSIX systems.
#include <langinfo.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host_os.h"

namespace host {
namespace os {

bool ProgressTerminal() { return isatty(STDERR_FILENO) != 0; }

bool TerminalIsUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool LocalTime(std::time_t time, std::tm *local) { return localtime_r(&time, local) != nullptr; }

struct ScratchStream {
    FILE *file = nullptr;
    char *buffer = nullptr;
    size_t size = 0;
};

ScratchStream *OpenScratchStream() {
    ScratchStream *stream = new ScratchStream;
    stream->file = open_memstream(&stream->buffer, &stream->size);
    if (stream->file) return stream;
    delete stream;
    return nullptr;
}

FILE *ScratchFile(ScratchStream *stream) { return stream->file; }

bool CloseScratchStream(ScratchStream *stream, std::string *contents) {
    bool closed = std::fclose(stream->file) == 0;
    contents->clear();
    if (closed && stream->buffer) contents->assign(stream->buffer, stream->size);
    std::free(stream->buffer);
    delete stream;
    return closed;
}

}  // namespace os
}  // namespace host
