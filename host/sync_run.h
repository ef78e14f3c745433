/*
 * The pieces of one HotSync, shared by the real run and the dry run.
 */
#ifndef LENSFOLIO_HOST_SYNC_RUN_H
#define LENSFOLIO_HOST_SYNC_RUN_H

#include <string>
#include <vector>

#include "host.h"
#include "platform.h"

namespace host {

struct FileGuard;
struct Device;

// Where the conduits work: the user's own folders, or copies of them.
struct SyncTarget {
    std::string handheldDir;
    std::string desktopUserDir;  // stands for ROOT/<user directory>
    bool dryRun = false;
    // What keeps the files before they change; none in a dry run.
    FileGuard *guard = nullptr;
    // The handheld is this device over the network (serve) instead of the
    // folder handheldDir.
    Device *device = nullptr;
    // Where serve collects what each step did, for its one line a HotSync;
    // null: each step prints its own line.
    std::vector<std::string> *summary = nullptr;
};

struct HotSyncOutcome {
    int failures = 0;
    bool cancelled = false;  // on the device, before a conduit
};

// The body of a HotSync once its handheld and log are set: the install
// queue, then each conduit with its files guarded, then the backup of the
// files it changed finished and reported.
HotSyncOutcome RunHotSync(const UserContext &context,
                          const std::vector<standin::ConduitEntry> &conduits,
                          const SyncOptions &options, SyncTarget *target);

// Puts the files that the install aide queued for the user on the handheld.
// A missing file is logged and dropped from the queue; one that could not be
// installed stays queued. The queue is left alone in a dry run. Returns the
// number of files that failed.
int InstallQueued(const UserContext &context, const SyncTarget &target);

// Queries and runs one conduit; 0 when it ran and answered 0.
int SyncOneConduit(const UserContext &context, const standin::ConduitEntry &conduit,
                   const SyncTarget &target, const SyncOptions &options);

// What replacing the file `before` with `after` would change, as the dry
// run shows it: record by record for a .pdb, line by line for text.
void DiffDatabaseFile(const std::string &name, const std::string &before, const std::string &after);
void DiffTextFile(const std::string &name, const std::string &before, const std::string &after);

// The dry run of RunSync.
int RunDryRun(const UserContext &context, const std::vector<standin::ConduitEntry> &conduits,
              const SyncOptions &options);

// A progress line on standard error while a conduit runs, only when standard
// error is a terminal.
void BeginProgress(const std::string &label);
void EndProgress();
// The callback handed to OpenConduit.
void HS_CALL ConduitProgress(const char *text);

std::string LocalTimeText();

}  // namespace host

#endif  // LENSFOLIO_HOST_SYNC_RUN_H
