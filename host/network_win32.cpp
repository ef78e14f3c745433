// hotsync.exe, the Windows test host, has no network HotSync: serve and the
// device's side of a HotSync are the Linux host's.
#include "device.h"
#include "sync_run.h"

namespace host {

namespace {
const char kNone[] = "network HotSync is not part of the Windows test host; use the Linux hotsync";
}

int RunServe(const GlobalOptions &, const ServeOptions &, const SyncOptions &) {
    return Error(kNone);
}

int InstallOnDevice(Device *, const std::string &, std::string *error) {
    *error = kNone;
    return 1;
}

int OpenConduitOnDevice(Device *, bool *cancelled) {
    *cancelled = false;
    return 1;
}

std::string DeviceProblem(const Device &, int) { return kNone; }

}  // namespace host
