/*
 * The Windows side of shared-library loading puts LoadLibraryA, GetProcAddress and FreeLibrary
 * behind the same three calls the POSIX side offers. A failed load's GetLastError code becomes
 * readable text, with the code's number appended.
 */
#include <windows.h>

#include <cstdio>

#include "shared_library.h"

namespace workshop {

namespace {

std::string ErrorText(DWORD code) {
    char text[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    // Trailing line ends, blanks and full stops are cut so the message can sit inside a longer
    // error line: "...could not be found.\r\n" becomes "...could not be found (Windows error N)".
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        text[--length] = '\0';
    }
    char number[32];
    std::snprintf(number, sizeof number, "Windows error %lu", static_cast<unsigned long>(code));
    // When the system has no text for the code, only the number remains.
    return length > 0 ? std::string(text) + " (" + number + ")" : std::string(number);
}

}  // namespace

// LoadLibraryA takes only backslashes as separators.
void *OpenLibrary(const std::string &path, std::string *reason) {
    std::string windowsPath = path;
    for (char &c : windowsPath) {
        if (c == '/') c = '\\';
    }
    HMODULE library = LoadLibraryA(windowsPath.c_str());
    if (!library) *reason = ErrorText(GetLastError());
    return reinterpret_cast<void *>(library);
}

LibraryFunction LibraryExport(void *library, const char *name) {
    FARPROC function = GetProcAddress(static_cast<HMODULE>(library), name);
    return reinterpret_cast<LibraryFunction>(reinterpret_cast<void *>(function));
}

bool CloseLibrary(void *library) { return FreeLibrary(static_cast<HMODULE>(library)) != 0; }

}  // namespace workshop
