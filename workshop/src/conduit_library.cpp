/*
 * Loads a conduit library and binds its five named exports into a ConduitExports, which
 * UnloadConduitLibrary later closes and resets. The struct is reset before loading, and a library
 * that loads but lacks OpenConduit is unloaded again at once, so a failed load never leaves stale
 * pointers. OpenConduit is the one export a library must have; the other four may stay null.
 */
#include "workshop/conduit_library.h"

#include "shared_library.h"

namespace workshop {

namespace {

template <typename Function>
Function Export(void *library, const char *name) {
    // LibraryExport yields a generic function pointer, null when the name is absent; the cast
    // gives it the export's own type.
    return reinterpret_cast<Function>(LibraryExport(library, name));
}

}  // namespace

int LoadConduitLibrary(const std::string &path, ConduitExports *exports, std::string *error) {
    *exports = ConduitExports();
    std::string reason;
    void *library = OpenLibrary(path, &reason);
    if (!library) {
        *error = "cannot load the conduit " + path + ": " + reason;
        return 1;
    }
    exports->library = library;
    exports->openConduit = Export<OpenConduitFn>(library, "OpenConduit");
    exports->configureConduit = Export<ConfigureConduitFn>(library, "ConfigureConduit");
    exports->getConduitInfo = Export<GetConduitInfoFn>(library, "GetConduitInfo");
    exports->getConduitName = Export<GetConduitNameFn>(library, "GetConduitName");
    exports->getConduitVersion = Export<GetConduitVersionFn>(library, "GetConduitVersion");
    if (!exports->openConduit) {
        *error = path + " does not export OpenConduit: not a conduit";
        UnloadConduitLibrary(exports);
        return 1;
    }
    return 0;
}

int UnloadConduitLibrary(ConduitExports *exports) {
    // A struct with no library counts as closed, so a second unload also returns 0.
    const bool closed = !exports->library || CloseLibrary(exports->library);
    *exports = ConduitExports();
    return closed ? 0 : 1;
}

}  // namespace workshop
