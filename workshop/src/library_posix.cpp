#include <dlfcn.h>

#include "shared_library.h"

namespace workshop {

// A conduit runs in its host's process and is unloaded after each use, so
// its symbols stay local to it.
void *OpenLibrary(const std::string &path, std::string *reason) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *text = dlerror();
        *reason = text ? text : "unknown reason";
    }
    return library;
}

LibraryFunction LibraryExport(void *library, const char *name) {
    return reinterpret_cast<LibraryFunction>(dlsym(library, name));
}

bool CloseLibrary(void *library) { return dlclose(library) == 0; }

}  // namespace workshop
