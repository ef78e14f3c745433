// The host's platform calls on POSIX systems.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cerrno>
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

struct FileLock {
    std::string path;
    int fd = -1;
};

FileLock *LockFile(const std::string &path, bool *busy, std::string *error) {
    *busy = false;
    for (;;) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        // flock, not fcntl locks: those belong to the process, and a second
        // lock taken in this process would succeed.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *busy = errno == EWOULDBLOCK;
            if (!*busy) *error = "cannot lock " + path + ": " + std::strerror(errno);
            close(fd);
            return nullptr;
        }
        // The holder removes the file before it lets go, so a lock taken on
        // a file that is no longer at `path` guards nothing: open it again.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return new FileLock{path, fd};
        }
        close(fd);
    }
}

void UnlockFile(FileLock *lock) {
    if (lock == nullptr) return;
    unlink(lock->path.c_str());
    close(lock->fd);
    delete lock;
}

}  // namespace os
}  // namespace host
