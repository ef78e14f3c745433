/*
 * A conduit library loaded as a HotSync Manager loads it, its five entry
 * points bound by name. The library calls are each platform's own, chosen by
 * the build: library_posix.cpp (dlopen), library_win32.cpp (LoadLibraryA).
 */
#ifndef LENSFOLIO_WORKSHOP_CONDUIT_LIBRARY_H
#define LENSFOLIO_WORKSHOP_CONDUIT_LIBRARY_H

#include <string>

#include "platform.h"

namespace workshop {

// Null where the library has no such export.
struct ConduitExports {
    void *library = nullptr;
    OpenConduitFn openConduit = nullptr;
    ConfigureConduitFn configureConduit = nullptr;
    GetConduitInfoFn getConduitInfo = nullptr;
    GetConduitNameFn getConduitName = nullptr;
    GetConduitVersionFn getConduitVersion = nullptr;
};

// Loads the library at `path` with its symbols kept to itself ('/' separates
// on Windows too) and binds its exports. Non-zero when it does not load or
// exports no OpenConduit: then nothing stays loaded and *error says why.
int LoadConduitLibrary(const std::string &path, ConduitExports *exports, std::string *error);
// Non-zero when the platform would not unload it; *exports is empty either way.
int UnloadConduitLibrary(ConduitExports *exports);

}  // namespace workshop

#endif  // LENSFOLIO_WORKSHOP_CONDUIT_LIBRARY_H
