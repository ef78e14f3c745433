// Messages, the root, the chosen user and the paths below them.
#include <cstdio>

#include "host.h"
#include "host_os.h"
#include "lenfol.h"
#include "standin.h"
#include "workshop/paths.h"

namespace host {

namespace {

// Builds a quoted, comma-separated list for error messages: {"a","b"} becomes "\"a\", \"b\"", and
// an empty list becomes "".
std::string UserNames(const std::vector<standin::UserEntry> &users) {
    std::string names;
    for (const standin::UserEntry &user : users) {
        if (!names.empty()) names += ", ";
        names += "\"" + user.name + "\"";
    }
    return names;
}

std::string Hex(int32_t value) {
    char text[16];
    // The cast to unsigned makes negative values print in two's complement. 16 bytes holds "0x",
    // eight hex digits and the terminator.
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// The conduit's one status of its own; every other one the host meets is the
// stand-in's or the sync manager's.
const char *StatusMeaning(int32_t status) {
    if (status == kConduitErrDesktopFile) return "the desktop file could not be read or written";
    return StandinStatusMeaning(status);
}

}  // namespace

int Error(const std::string &message) {
    std::fprintf(stderr, "hotsync: error: %s\n", message.c_str());
    return kExitError;
}

void Warn(const std::string &message) {
    std::fprintf(stderr, "hotsync: warning: %s\n", message.c_str());
}

std::string ResolveRoot(const GlobalOptions &options) {
    // A --root option is handed to StandinSetRoot before RootPath is read, so every later RootPath
    // call sees it.
    if (!options.root.empty()) StandinSetRoot(options.root.c_str());
    return standin::RootPath();
}

int ResolveUser(const GlobalOptions &options, const std::string &userName, UserContext *context) {
    context->root = ResolveRoot(options);
    std::vector<standin::UserEntry> users;
    // Every failure goes through Error and returns kExitError. A given name must match a user, no
    // name picks the only user when there is exactly one, and two or more users without --user is
    // an error that lists their names.
    if (standin::LoadUsers(context->root, &users) != 0) {
        return Error("cannot read the users of " + context->root + "/users.ini");
    }
    if (users.empty()) {
        return Error("no HotSync users in " + context->root +
                     "; create one with: hotsync init --user NAME");
    }
    const standin::UserEntry *user = nullptr;
    if (!userName.empty()) {
        user = standin::FindUserByName(users, userName);
        if (!user) {
            return Error("no user named \"" + userName + "\" in " + context->root +
                         " (users: " + UserNames(users) + ")");
        }
    } else if (users.size() == 1) {
        user = &users[0];
    } else {
        return Error(context->root + " has " + std::to_string(users.size()) +
                     " users; choose one with --user (" + UserNames(users) + ")");
    }
    context->user = *user;
    context->userDir = context->root + "/" + user->directory;
    // --handheld replaces the per-user handheld directory; otherwise it is userDir/handheld.
    context->handheldDir =
        options.handheld.empty() ? context->userDir + "/handheld" : options.handheld;
    return kExitOk;
}

std::string SyncSettingsPath(const UserContext &context) { return context.userDir + "/sync.ini"; }

std::string UserLockPath(const UserContext &context) { return context.userDir + "/hotsync.lock"; }

UserLock::~UserLock() { os::UnlockFile(lock); }

int LockUser(const UserContext &context, UserLock *lock) {
    bool busy = false;
    std::string error;
    // `busy` separates a lock held by another process, which returns kExitFailed, from any other
    // locking error, which returns kExitError with the OS message.
    lock->lock = os::LockFile(UserLockPath(context), &busy, &error);
    if (lock->lock) return kExitOk;
    if (!busy) return Error(error);
    Error("a HotSync of \"" + context.user.name + "\" is running in another process (" +
          UserLockPath(context) + " is held); nothing was changed, try again when it has ended");
    return kExitFailed;
}

std::string UserLogPath(const UserContext &context) { return context.userDir + "/hotsync.log"; }

std::string BackupDir(const UserContext &context) { return context.userDir + "/backup"; }

std::string DesktopDir(const std::string &userDir, const standin::ConduitEntry &conduit) {
    // The result always ends in "/". An absent or empty pcDirectory gives userDir + "/".
    // Otherwise, with userDir "/r/u" and pcDirectory "Cam", it gives "/r/u/" + NativePath("Cam") +
    // "/".
    std::string dir = userDir + "/";
    if (!conduit.pcDirectory.value_or("").empty())
        dir += workshop::NativePath(*conduit.pcDirectory) + "/";
    return dir;
}

std::string DatabasePath(const std::string &handheldDir, const std::string &name) {
    return handheldDir + "/" + name + ".pdb";
}

std::string DescribeStatus(int32_t status) {
    // Negative statuses print in decimal and others in hex: -5 gives "-5" and 16 gives "0x10". The
    // meaning is added in parentheses only when StatusMeaning knows one.
    std::string text = status < 0 ? std::to_string(status) : Hex(status);
    const char *meaning = StatusMeaning(status);
    return meaning ? text + " (" + meaning + ")" : text;
}

std::string DescribeSyncType(int32_t type) {
    switch (type) {
    case kSyncTypeHandheldToDesktop: return "handheld overwrites desktop (type 2)";
    case kSyncTypeDesktopToHandheld: return "desktop overwrites handheld (type 3)";
    case kSyncTypeDoNothing: return "do nothing (type 6)";
    default: return "type " + std::to_string(type);
    }
}

}  // namespace host
