// Loading a registered conduit and asking it about itself.
#include "conduit_loader.h"

#include <cstring>
#include <memory>

#include "standin/hostile.h"
#include "workshop/paths.h"

namespace host {

namespace {

enum { kNameBufferSize = 256 };

std::string TextOf(const char *buffer, size_t size) {
    return std::string(buffer, strnlen(buffer, size));
}

}  // namespace

// Packs the first four characters big-endian, padding a shorter creator with zero bytes at the low
// end: "AB" gives 0x41420000, and characters past the fourth are ignored.
uint32_t CreatorNumber(const std::string &creator) {
    uint32_t number = 0;
    for (size_t i = 0; i < 4; ++i) {
        uint8_t byte = i < creator.size() ? static_cast<uint8_t>(creator[i]) : 0;
        number = (number << 8) | byte;
    }
    return number;
}

// Resets *loaded first, so a registration without a library name leaves it empty and returns 1
// with *error set.
int LoadConduit(const standin::ConduitEntry &conduit, LoadedConduit *loaded, std::string *error) {
    *loaded = LoadedConduit();
    if (conduit.creatorName.value_or("").empty()) {
        *error = "the registration of " + conduit.creator + " names no library (creatorName)";
        return 1;
    }
    loaded->libraryPath = workshop::NativePath(*conduit.creatorName);
    return workshop::LoadConduitLibrary(loaded->libraryPath, loaded, error);
}

void QueryConduit(const standin::ConduitEntry &conduit, const standin::UserEntry *user,
                  LoadedConduit *loaded) {
    // One buffer serves both the name and the info-name query, zeroed before each call so that a
    // reply the conduit leaves unterminated is still bounded by TextOf.
    char buffer[kNameBufferSize];
    if (loaded->getConduitName) {
        std::memset(buffer, 0, sizeof buffer);
        // The name is taken only when the call returns 0; otherwise it stays empty and
        // ConduitLabel falls back.
        if (loaded->getConduitName(buffer, sizeof buffer) == 0) {
            loaded->name = TextOf(buffer, sizeof buffer);
        }
    }
    if (loaded->getConduitVersion) {
        loaded->version = loaded->getConduitVersion();
        loaded->hasVersion = true;
    }
    if (!loaded->getConduitInfo) return;
    ConduitRequestInfo request;
    std::memset(&request, 0, sizeof request);
    request.version = 1;
    request.size = sizeof request;
    request.creator = CreatorNumber(conduit.creator);
    if (user) {
        request.userId = user->id;
        // Copying at most size - 1 bytes keeps the last byte zero from the memset, so a longer
        // user name is cut but stays terminated.
        std::strncpy(request.userName, user->name.c_str(), sizeof request.userName - 1);
    }
    // Only the version and the size are the conduit's to read: hostile mode
    // hands it a block of just those 8 bytes.
    std::unique_ptr<uint32_t[]> shortRequest(new uint32_t[2]{request.version, request.size});
    void *asked = standin::Hostile() ? static_cast<void *>(shortRequest.get()) : &request;
    std::memset(buffer, 0, sizeof buffer);
    // The size goes in as the buffer's capacity; only the bytes up to the first NUL are read back.
    uint32_t size = sizeof buffer;
    if (loaded->getConduitInfo(kConduitInfoName, asked, buffer, &size) == 0) {
        loaded->infoName = TextOf(buffer, sizeof buffer);
    }
    int32_t action = 0;
    size = sizeof action;
    // The default action is asked with no request block at all.
    if (loaded->getConduitInfo(kConduitInfoDefaultAction, nullptr, &action, &size) == 0) {
        loaded->defaultAction = action;
        loaded->hasDefaultAction = true;
    }
}

void UnloadConduit(LoadedConduit *loaded) {
    workshop::UnloadConduitLibrary(loaded);
    *loaded = LoadedConduit();
}

// Prefers the info name, then the conduit's own name, then the registered title, and falls back to
// the creator ID.
std::string ConduitLabel(const standin::ConduitEntry &conduit, const LoadedConduit &loaded) {
    if (!loaded.infoName.empty()) return loaded.infoName;
    if (!loaded.name.empty()) return loaded.name;
    if (!conduit.title.value_or("").empty()) return *conduit.title;
    return conduit.creator;
}

}  // namespace host
