// sync: one HotSync of a user's handheld, as a HotSync Manager runs it.
#include <cstdio>
#include <cstring>

#include "backup.h"
#include "conduit_loader.h"
#include "device.h"
#include "standin.h"
#include "standin/hostile.h"
#include "standin/pdb.h"
#include "sync_run.h"

namespace host {

namespace {

// Records where the sync type came from, so the line printed for each conduit can say so.
enum TypeSource { kFromOption, kFromOnce, kFromDefault, kFromConduit };

const char *SourceText(TypeSource source) {
    switch (source) {
    case kFromOption: return "set by --type";
    case kFromOnce: return "chosen for this HotSync only";
    case kFromDefault: return "stored default";
    default: return "the conduit's default";
    }
}

int32_t ChooseType(const SyncOptions &options, const StoredSyncType &stored,
                   const LoadedConduit &loaded, TypeSource *source) {
    // Priority order: --type, then a one-time choice, then the stored default, then the conduit's
    // own default action. When none of these exists, the type is 0.
    if (options.hasType) {
        *source = kFromOption;
        return options.type;
    }
    if (stored.hasOnce) {
        *source = kFromOnce;
        return stored.onceType;
    }
    if (stored.hasDefault) {
        *source = kFromDefault;
        return stored.defaultType;
    }
    *source = kFromConduit;
    return loaded.hasDefaultAction ? loaded.defaultAction : 0;
}

void LogHost(int32_t activity, const std::string &text) {
    // The text is passed as an argument to "%s", so any % it contains is printed as a character
    // and never read as a format directive.
    LogAddFormattedEntry(activity, 0, "%s", text.c_str());
}

int Problem(const std::string &text) {
    LogHost(kLogHostError, text);
    std::fprintf(stderr, "hotsync: error: %s\n", text.c_str());
    // Returns 1 so that callers can add the result straight to a failure count.
    return 1;
}

// One line of what the HotSync did: printed, or for serve's summary.
void Say(const SyncTarget &target, const std::string &line) {
    // With a summary vector, lines are collected for the device's log; otherwise each is printed
    // indented under the HotSync heading.
    if (target.summary) target.summary->push_back(line);
    else std::printf("  %s\n", line.c_str());
}

int FillProperties(const UserContext &context, const standin::ConduitEntry &conduit,
                   const SyncTarget &target, int32_t type, SyncProperties *properties) {
    // Zeroing first means every strncpy below, limited to size - 1, leaves a terminating NUL in
    // the buffer's last byte.
    std::memset(properties, 0, sizeof *properties);
    properties->syncType = type;
    const std::string dir = DesktopDir(target.desktopUserDir, conduit);
    // The check uses >= so the path's terminator still fits.
    if (dir.size() >= sizeof properties->pathName) {
        return Problem(conduit.creator + ": desktop directory too long: " + dir);
    }
    std::string error;
    // The desktop directory is created before the conduit runs, so the conduit can write into it.
    if (MakeDirectories(dir, &error) != kExitOk) return Problem(error);
    std::memcpy(properties->pathName, dir.c_str(), dir.size() + 1);
    std::strncpy(properties->localName, conduit.pcFileName.value_or("").c_str(),
                 sizeof properties->localName - 1);
    std::strncpy(properties->userName, context.user.name.c_str(), sizeof properties->userName - 1);
    std::strncpy(properties->remoteName, conduit.remoteFile.value_or("").c_str(),
                 sizeof properties->remoteName - 1);
    properties->creator = CreatorNumber(conduit.creator);
    // The conduit may read only the sync type and the path.
    if (standin::Hostile()) {
        // When standin::Hostile() is true, the bytes from just after the path's terminator to the
        // end of the struct are overwritten by HostileJunk.
        char *end = properties->pathName + dir.size() + 1;
        standin::HostileJunk(end, reinterpret_cast<char *>(properties + 1) - end);
    }
    return 0;
}

// Names the handheld database file when it is damaged, so that a failure of
// the conduit can be told as what it is. Asked after the failure: a damaged
// file cannot have been opened, so the conduit left it as it was, and a
// HotSync that succeeds does not read the database a second time.
std::string DamagedDatabase(const UserContext &context, const standin::ConduitEntry &conduit,
                            const SyncTarget &target) {
    // Without a remote file there is no database to check.
    const std::string remote = conduit.remoteFile.value_or("");
    if (remote.empty()) return std::string();
    PdbDatabase db;
    int32_t status = PdbLoad(DatabasePath(target.handheldDir, remote), &db);
    // Only corrupt and unreadable files are named; a missing file or any other status returns ""
    // and leaves the failure as the conduit reported it.
    if (status != kStandinErrCorrupt && status != kStandinErrIo) return std::string();
    // The file is read from target.handheldDir, but the message shows the path under
    // context.handheldDir.
    std::string path = DatabasePath(context.handheldDir, remote);
    return status == kStandinErrCorrupt
               ? "handheld database " + path + " is corrupt: not a valid Palm database file"
               : "handheld database " + path + " cannot be read";
}

bool IsHostFile(const UserContext &context, const std::string &path) {
    // The log, the sync settings, the lock and the install queue belong to the host, so
    // GuardConduitFiles never treats them as conduit files to keep.
    return path == UserLogPath(context) || path == SyncSettingsPath(context) ||
           path == UserLockPath(context) ||
           path == standin::QueuePath(context.root, context.user);
}

// Keeps a device's database, as pulled, before it changes: for the conduit
// `creator`, or for the install queue when that is empty.
std::function<int(const std::string &, const std::vector<uint8_t> &)> DeviceKeeper(
    const UserContext &context, const SyncTarget &target, const std::string &creator,
    int32_t type) {
    // `context` and `target` are captured by reference, so the callback must not outlive them.
    // RunLoaded and InstallOne clear beforeChange once their step is done.
    return [&context, &target, creator, type](const std::string &name,
                                             const std::vector<uint8_t> &pdb) {
        KeptFile kept;
        kept.place = kKeptDevice;
        kept.path = name + ".pdb";
        kept.conduit = creator;
        kept.type = type;
        std::string error;
        if (GuardBytes(context, kept, std::string(pdb.begin(), pdb.end()), target.guard, &error) ==
            kExitOk) {
            return 0;
        }
        // A failed backup returns 1, and the message names the database as left unchanged.
        return Problem((creator.empty() ? name : creator) + ": backup failed, " + name +
                       " left as it was: " + error);
    };
}

// Guards the conduit's handheld database and every file of its desktop
// folder before it runs: the host cannot tell which of them it will change
// (Lenfol writes Cameras.txt whatever file name it registered), so it keeps
// them all and the release drops those left as they were.
int GuardConduitFiles(const UserContext &context, const standin::ConduitEntry &conduit,
                      const SyncTarget &target, int32_t type) {
    // Without a guard, nothing is kept and the conduit still runs.
    if (!target.guard) return 0;
    std::vector<KeptFile> files;
    KeptFile file;
    file.conduit = conduit.creator;
    file.type = type;
    const std::string remote = conduit.remoteFile.value_or("");
    if (target.device) {
        // A device's database is pulled only when the conduit is about to
        // change it: reading it whole each time would double a HotSync.
        target.device->beforeChange = DeviceKeeper(context, target, conduit.creator, type);
    } else if (!remote.empty() && IsFile(DatabasePath(target.handheldDir, remote))) {
        file.place = kKeptHandheld;
        file.path = remote + ".pdb";
        files.push_back(file);
    }
    const std::string dir = DesktopDir(target.desktopUserDir, conduit);
    for (const std::string &name : ListFiles(dir)) {
        if (IsHostFile(context, dir + name)) continue;
        file.place = kKeptDesktop;
        // Stored relative to the user directory: with desktopUserDir "/r/u" and dir "/r/u/Cam/", a
        // file "a.txt" is kept as "Cam/a.txt".
        file.path = dir.substr(target.desktopUserDir.size() + 1) + name;
        files.push_back(file);
    }
    std::string error;
    if (GuardFiles(context, files, target.guard, &error) != kExitOk) {
        return Problem(conduit.creator + ": backup failed, conduit not run: " + error);
    }
    return 0;
}

void ConsumeOnce(const UserContext &context, const standin::ConduitEntry &conduit,
                 StoredSyncType stored) {
    // `stored` is a copy, so clearing hasOnce and saving it means the one-time type applies to a
    // single HotSync. Any other stored setting is written back as loaded.
    stored.hasOnce = false;
    std::string error;
    if (SaveStoredSyncType(SyncSettingsPath(context), conduit.creator, stored, &error) != kExitOk) {
        Problem(error);
    }
}

int RunLoaded(const UserContext &context, const standin::ConduitEntry &conduit,
              const SyncTarget &target, const SyncOptions &options, const LoadedConduit &loaded) {
    const std::string label = ConduitLabel(conduit, loaded);
    StoredSyncType stored;
    std::string error;
    // An unreadable settings file stops this conduit before anything is guarded or run.
    if (LoadStoredSyncType(SyncSettingsPath(context), conduit.creator, &stored, &error) != kExitOk) {
        return Problem(error);
    }
    TypeSource source;
    const int32_t type = ChooseType(options, stored, loaded, &source);
    SyncProperties properties;
    if (FillProperties(context, conduit, target, type, &properties) != 0) return 1;
    if (GuardConduitFiles(context, conduit, target, type) != 0) return 1;

    BeginProgress(label);
    const int32_t status = loaded.openConduit(ConduitProgress, &properties);
    EndProgress();
    // Cleared right after the conduit returns, so later device writes are not kept under this
    // conduit's name.
    if (target.device) target.device->beforeChange = nullptr;
    // The one-time type is used up even when the conduit failed, but never on a dry run.
    if (!target.dryRun && source == kFromOnce) ConsumeOnce(context, conduit, stored);

    Say(target, ToTerminal(label) + " (" + conduit.creator + "): " + DescribeSyncType(type) + ", " +
                    SourceText(source) + " ... " +
                    (status == 0 ? "OK" : "failed, status " + DescribeStatus(status)));
    // The count is checked after the conduit returns and only reported; it does not change the
    // conduit's result.
    if (StandinOpenDatabaseCount() != 0) {
        Problem(conduit.creator + ": the conduit left " + std::to_string(StandinOpenDatabaseCount()) +
                " handheld database(s) open");
    }
    if (status == 0) return 0;
    // A device's databases are not local files, so the damaged-file check runs only for a local
    // handheld directory.
    if (target.device) return 1;
    const std::string damaged = DamagedDatabase(context, conduit, target);
    if (!damaged.empty()) Problem(damaged);
    return 1;
}

// Releases the HotSync's files and tells what it kept, once it is known
// which files it changed.
int ReportBackup(const UserContext &context, const SyncTarget &target) {
    FileGuard *guard = target.guard;
    std::vector<KeptFile> kept;
    std::string error;
    // A release error counts as a single failure, whatever was kept.
    int failures = ReleaseFiles(context, guard, &kept, &error) != kExitOk ? Problem(error) : 0;
    const std::string &dir = guard->backup.dir;
    std::string labels;
    for (const KeptFile &file : kept) {
        // Each kept file gets its own log line with its backup copy; the Say line lists only the
        // labels.
        LogHost(kLogHostInfo, "Backed up " + KeptFileLabel(file) + " to " + dir + "/" + file.copy);
        labels += (labels.empty() ? "" : ", ") + KeptFileLabel(file);
    }
    if (!kept.empty()) {
        Say(target, "Kept as they were in " + dir + ": " + labels + " (undo with: hotsync restore)");
    }
    return failures;
}

// Puts one queued file on the handheld, keeping what it replaces first.
int InstallOne(const UserContext &context, const SyncTarget &target, const std::string &path,
               std::string *error) {
    const std::string name = BaseName(path);
    if (target.device) {
        // An empty creator and type 0 mark what the device keeper saves as belonging to the
        // install queue.
        if (target.guard) target.device->beforeChange = DeviceKeeper(context, target, "", 0);
        int status = InstallOnDevice(target.device, path, error);
        target.device->beforeChange = nullptr;
        return status;
    }
    const std::string to = target.handheldDir + "/" + name;
    KeptFile file;
    file.path = name;
    // Holds one entry when the target file exists and none otherwise, so only a file about to be
    // overwritten is kept first.
    const std::vector<KeptFile> replaced(IsFile(to) ? 1 : 0, file);
    if (target.guard && GuardFiles(context, replaced, target.guard, error) != kExitOk) {
        *error = "backup failed: " + *error;
        return kExitError;
    }
    return CopyFile(path, to, error);
}

// The queue holds what is still to install: rewritten only when some of it
// stays, so that the common case stays one step.
int RewriteQueue(const UserContext &context, const std::vector<std::string> &left) {
    // Clears the queue and then appends each remaining path. After the first failure, no further
    // appends are tried, and that failure is returned.
    int status = standin::ClearQueue(context.root, context.user);
    for (const std::string &path : left) {
        if (status == 0) status = standin::AppendQueue(context.root, context.user, path);
    }
    return status;
}

// Before each conduit and the installs, as a device expects; false when the
// HotSync must stop there: the user cancelled it on the device, or it is gone.
bool OpenConduitOnDevice(const SyncTarget &target, HotSyncOutcome *outcome) {
    if (!target.device) return true;
    bool cancelled = false;
    // The device reports a cancel separately from other failures: a cancel is logged as a warning,
    // and any other failure counts as one.
    int status = OpenConduitOnDevice(target.device, &cancelled);
    if (status == 0) return true;
    if (cancelled) {
        outcome->cancelled = true;
        LogHost(kLogHostWarning, "HotSync cancelled on the handheld");
        Say(target, "cancelled on the handheld");
    } else {
        outcome->failures += Problem("the handheld: " + DeviceProblem(*target.device, status));
    }
    return false;
}

bool QueueEmpty(const UserContext &context) {
    std::vector<std::string> queued;
    // An unreadable queue counts as not empty. The device is then opened and InstallQueued reports
    // the read error.
    return standin::ReadQueue(context.root, context.user, &queued) == 0 && queued.empty();
}

}  // namespace

int InstallQueued(const UserContext &context, const SyncTarget &target) {
    std::vector<std::string> queued;
    if (standin::ReadQueue(context.root, context.user, &queued) != 0) {
        return Problem("cannot read the install queue " + standin::QueuePath(context.root, context.user));
    }
    int failures = 0;
    std::vector<std::string> left;
    for (const std::string &path : queued) {
        const std::string name = BaseName(path);
        std::string error;
        // A file that no longer exists is not counted as a failure and is not kept in `left`, so
        // the rewrite below drops it from the queue.
        if (!IsFile(path)) {
            LogHost(kLogHostWarning, "Could not install " + path + ": file not found");
            Say(target, "Not installed: " + path + " (file not found)");
        } else if (InstallOne(context, target, path, &error) != 0) {
            failures += Problem("not installed " + name + ": " + error);
            left.push_back(path);
        } else {
            LogHost(kLogHostInfo, "Installed " + name);
            Say(target, "Installed " + name);
        }
    }
    // When the queue was not empty, it is rewritten even if nothing stays, which leaves it
    // cleared. A dry run never changes it.
    if (!target.dryRun && !queued.empty() && RewriteQueue(context, left) != 0) {
        failures += Problem("cannot rewrite the install queue " +
                            standin::QueuePath(context.root, context.user));
    }
    return failures;
}

int SyncOneConduit(const UserContext &context, const standin::ConduitEntry &conduit,
                   const SyncTarget &target, const SyncOptions &options) {
    LoadedConduit loaded;
    std::string error;
    // A conduit that cannot be loaded is reported and counted, and the next conduit still runs.
    if (LoadConduit(conduit, &loaded, &error) != 0) {
        std::printf("  %s: not run\n", conduit.creator.c_str());
        return Problem(error);
    }
    // Queried before running so that `loaded` carries the conduit's own default action for
    // ChooseType. The conduit is unloaded after RunLoaded whatever it returned.
    QueryConduit(conduit, &context.user, &loaded);
    int result = RunLoaded(context, conduit, target, options, loaded);
    UnloadConduit(&loaded);
    return result;
}

int RunSync(const GlobalOptions &options, const SyncOptions &syncOptions) {
    UserContext context;
    int status = ResolveUser(options, syncOptions.user, &context);
    if (status != kExitOk) return status;
    UserLock lock;
    // The lock is taken before a dry run too, so even a dry run cannot overlap a real HotSync of
    // the same user.
    if ((status = LockUser(context, &lock)) != kExitOk) return status;
    std::vector<standin::ConduitEntry> conduits;
    if (standin::LoadConduits(context.root, &conduits) != 0) {
        return Error("cannot read " + context.root + "/conduits.ini");
    }
    // A dry run returns before the handheld directory is created.
    if (syncOptions.dryRun) return RunDryRun(context, conduits, syncOptions);

    std::string error;
    if (MakeDirectories(context.handheldDir, &error) != kExitOk) return Error(error);
    // Points the database layer at this user's handheld directory and log before any conduit runs.
    StandinSetHandheldDir(context.handheldDir.c_str());
    StandinSetLogFile(UserLogPath(context).c_str());
    std::printf("HotSync of \"%s\" (handheld %s)\n", ToTerminal(context.user.name).c_str(),
                context.handheldDir.c_str());

    FileGuard guard;
    SyncTarget target{context.handheldDir, context.userDir, false, &guard};
    const int failures = RunHotSync(context, conduits, syncOptions, &target).failures;
    std::printf("HotSync %s. Log: %s\n", failures == 0 ? "completed" : "completed with errors",
                UserLogPath(context).c_str());
    return failures == 0 ? kExitOk : kExitFailed;
}

HotSyncOutcome RunHotSync(const UserContext &context,
                          const std::vector<standin::ConduitEntry> &conduits,
                          const SyncOptions &options, SyncTarget *target) {
    HotSyncOutcome outcome;
    LogHost(kLogHostSyncStart, "HotSync started " + LocalTimeText() + " for " + context.user.name);
    // With an empty queue, the device is not opened for installs; each conduit opens it below. A
    // cancel or lost link at that first open skips the installs and all conduits.
    if (QueueEmpty(context) || OpenConduitOnDevice(*target, &outcome)) {
        outcome.failures += InstallQueued(context, *target);
        if (conduits.empty()) Say(*target, "No conduits registered.");
        for (const standin::ConduitEntry &conduit : conduits) {
            // A cancel or lost link stops at that conduit; those already run keep their results.
            if (!OpenConduitOnDevice(*target, &outcome)) break;
            outcome.failures += SyncOneConduit(context, conduit, *target, options) != 0 ? 1 : 0;
        }
    }
    // Runs even after a cancel, so files kept before the stop are still released and reported.
    outcome.failures += ReportBackup(context, *target);
    const char *end = outcome.cancelled        ? "HotSync cancelled on the handheld"
                      : outcome.failures == 0 ? "HotSync completed"
                                               : "HotSync completed with errors";
    LogHost(kLogHostSyncEnd, end);
    return outcome;
}

}  // namespace host
