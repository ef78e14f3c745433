// The host's platform calls on Windows (hotsync.exe).
#include <windows.h>

#include <cstdio>
#include <string>

#include "host_os.h"
#include "workshop/paths.h"

namespace host {
namespace os {

bool ProgressTerminal() {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
    // Consoles before Windows 10 cannot take the escape sequences: no progress line there.
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool TerminalIsUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

bool LocalTime(std::time_t time, std::tm *local) { return localtime_s(local, &time) == 0; }

// A temporary file of Windows' temporary folder, deleted when it is closed
// ("D"); msvcrt's tmpfile() would make it in the root of the drive, where a
// user may not write.
struct ScratchStream {
    FILE *file = nullptr;
};

ScratchStream *OpenScratchStream() {
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > sizeof folder) return nullptr;
    if (GetTempFileNameA(folder, "hs", 0, path) == 0) return nullptr;
    FILE *file = std::fopen(path, "w+bTD");
    if (!file) {
        DeleteFileA(path);
        return nullptr;
    }
    ScratchStream *stream = new ScratchStream;
    stream->file = file;
    return stream;
}

FILE *ScratchFile(ScratchStream *stream) { return stream->file; }

bool CloseScratchStream(ScratchStream *stream, std::string *contents) {
    contents->clear();
    bool ok = std::fflush(stream->file) == 0 && std::fseek(stream->file, 0, SEEK_SET) == 0;
    char buffer[65536];
    size_t got = 0;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, stream->file)) > 0) {
        contents->append(buffer, got);
    }
    ok = ok && !std::ferror(stream->file);
    ok = std::fclose(stream->file) == 0 && ok;
    delete stream;
    if (!ok) contents->clear();
    return ok;
}

// The file goes with the last handle to it, whoever closes that one.
struct FileLock {
    HANDLE file = INVALID_HANDLE_VALUE;
};

FileLock *LockFile(const std::string &path, bool *busy, std::string *error) {
    *busy = false;
    HANDLE file = CreateFileA(workshop::NativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot open " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    OVERLAPPED at = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD code = GetLastError();
        *busy = code == ERROR_LOCK_VIOLATION;
        if (!*busy) *error = "cannot lock " + path + " (Windows error " + std::to_string(code) + ")";
        CloseHandle(file);
        return nullptr;
    }
    return new FileLock{file};
}

void UnlockFile(FileLock *lock) {
    if (lock == nullptr) return;
    CloseHandle(lock->file);
    delete lock;
}

}  // namespace os
}  // namespace host
