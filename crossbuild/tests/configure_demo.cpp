// Calls Lenfol.dll's ConfigureConduit once, as a HotSync Manager does when the
// user opens the conduit's settings, and prints what came back:
//   configure_demo.exe SYNCTYPE   ->   "result R kind K type T"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform.h"
#include "workshop/conduit_library.h"

int main(int argc, char **argv) {
    workshop::ConduitExports lenfol;
    std::string error;
    if (workshop::LoadConduitLibrary(std::string(LENFOL_DLL_DIR) + "\\Lenfol.dll", &lenfol, &error) != 0 ||
        lenfol.configureConduit == nullptr)
        return 2;
    SyncPreference preference{};
    preference.syncType = argc > 1 ? std::atoi(argv[1]) : 0;
    preference.preferenceKind = -1;
    const int32_t result = lenfol.configureConduit(&preference);
    std::printf("result %d kind %d type %d\n", static_cast<int>(result),
                static_cast<int>(preference.preferenceKind), static_cast<int>(preference.syncType));
    return 0;
}
