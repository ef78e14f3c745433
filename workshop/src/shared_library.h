/*
 * Loading a shared library and finding its exports: the part of the conduit
 * loader that differs between platforms (library_posix.cpp,
 * library_win32.cpp). Free of platform.h, which <windows.h> cannot meet.
 */
#ifndef LENSFOLIO_WORKSHOP_SHARED_LIBRARY_H
#define LENSFOLIO_WORKSHOP_SHARED_LIBRARY_H

#include <string>

namespace workshop {

// Any exported function; callers cast it to the export's own type.
using LibraryFunction = void (*)();

// Null on failure, with *reason saying why.
void *OpenLibrary(const std::string &path, std::string *reason);
// Null when the library has no such export.
LibraryFunction LibraryExport(void *library, const char *name);
bool CloseLibrary(void *library);  // false when it stays loaded

}  // namespace workshop

#endif  // LENSFOLIO_WORKSHOP_SHARED_LIBRARY_H
