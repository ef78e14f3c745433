// serve: a HotSync Manager for network HotSync. It listens for NetSync on
// TCP, and each connection is one HotSync of the device's user, served one at
// a time: the conduits run against the device's own databases.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "backup.h"
#include "device.h"
#include "host_os.h"
#include "sync_run.h"

namespace host {

namespace {

// The desktop's ID in the device's last-sync-PC field: it tells the device
// whether it last synced here. Made from the root path so that two roots on
// one machine are two desktops; never 0, which means none.
uint32_t DesktopId(const std::string &root) {
    // Each byte of the root is XORed into the hash, which is then multiplied, with uint32_t
    // arithmetic wrapping modulo 2^32. The same root string therefore gives the same ID on every
    // run, and two roots that differ only in byte order give different IDs.
    uint32_t hash = 2166136261u;
    for (unsigned char c : root) hash = (hash ^ c) * 16777619u;
    return hash != 0 ? hash : 1;
}

// Fills the date from local wall-clock time. If os::LocalTime fails, the default-constructed
// dlp::Date is returned unchanged. std::tm counts years from 1900 and months from 0, which is why
// 1900 and 1 are added before narrowing.
dlp::Date Now() {
    std::tm local{};
    dlp::Date date;
    if (!os::LocalTime(std::time(nullptr), &local)) return date;
    date.year = static_cast<uint16_t>(local.tm_year + 1900);
    date.month = static_cast<uint8_t>(local.tm_mon + 1);
    date.day = static_cast<uint8_t>(local.tm_mday);
    date.hour = static_cast<uint8_t>(local.tm_hour);
    date.minute = static_cast<uint8_t>(local.tm_min);
    date.second = static_cast<uint8_t>(local.tm_sec);
    return date;
}

// The separator goes only before lines that follow non-empty text. {"a","b"} with "; " gives "a;
// b", an empty list gives "", and {"", "b"} gives "b", because text is still empty when "b" is
// added.
std::string Join(const std::vector<std::string> &lines, const char *separator) {
    std::string text;
    for (const std::string &line : lines) text += (text.empty() ? "" : separator) + line;
    return text;
}

void TellProblem(const Device &device, const std::string &problem) {
    // Goes to stderr and names the peer as host:port, so that reports from several connections can
    // be told apart in one server log.
    std::fprintf(stderr, "hotsync: error: the handheld at %s: %s\n", device.peer.c_str(),
                 problem.c_str());
}

// The end of every session: EndOfSync with `code`, and the one line that
// tells what the HotSync did. A device that is gone by then has not taken
// the HotSync's end, so it failed, whatever came before.
int Finish(Device *device, uint16_t code, const std::string &who, std::string what,
           int exitCode) {
    // Read before EndOfSync, which may itself record a failure. A link that was already down has
    // been reported by the caller, so only a new failure on a live link is told here and turns the
    // result into kExitFailed.
    const bool connected = device->client.failure == 0;
    const int status = dlp::EndOfSync(&device->client, code);
    if (status != 0 && connected) {
        const std::string problem = DeviceProblem(*device, status);
        TellProblem(*device, problem);
        what += "; then failed: " + problem;
        exitCode = kExitFailed;
    }
    // The summary goes to stdout and is flushed at once, so a reader of a pipe sees each HotSync's
    // line as soon as that session ends, not when the buffer fills.
    std::printf("HotSync of %s from %s: %s\n", who.c_str(), device->peer.c_str(), what.c_str());
    std::fflush(stdout);
    return exitCode;
}

// A HotSync that cannot go on: told on both sides, nothing written here.
int Refuse(Device *device, const std::string &who, const std::string &message) {
    // The message is added to the device's own sync log, with a trailing newline, before the
    // session ends, so the user sees why on the handheld. Its status is not checked here; Finish's
    // EndOfSync reports a dropped link.
    dlp::AddSyncLogEntry(&device->client, message + "\n");
    std::fprintf(stderr, "hotsync: error: %s\n", message.c_str());
    return Finish(device, dlp::kEndOther, who, "refused: " + message, kExitFailed);
}

int Broken(Device *device, const std::string &who, int status) {
    // Used when the opening exchange fails. No user is known yet, so the caller passes a generic
    // `who`, and the end code is kEndOther.
    const std::string problem = DeviceProblem(*device, status);
    TellProblem(*device, problem);
    return Finish(device, dlp::kEndOther, who, "failed: " + problem, kExitFailed);
}

// The device's user name picks the HotSync user.
int ChooseUser(const GlobalOptions &options, Device *device, UserContext *context,
               std::string *refusal) {
    const std::string &name = device->user.name;
    // An empty name, an unreadable users file and an unknown name each produce a refusal text.
    // Errors from ResolveUser go through Error to stderr and leave `refusal` empty; ServeHotSync
    // then substitutes a generic message.
    if (name.empty()) {
        *refusal = "this handheld has no user name; give it the name of a HotSync user of this "
                   "PC (hotsync users lists them) and HotSync again";
        return kExitFailed;
    }
    std::vector<standin::UserEntry> users;
    if (standin::LoadUsers(ResolveRoot(options), &users) != 0 ||
        standin::FindUserByName(users, name) == nullptr) {
        *refusal = "no HotSync user \"" + name + "\" on this PC; create one with: hotsync init "
                   "--user \"" + name + "\"";
        return kExitFailed;
    }
    return ResolveUser(options, name, context);
}

// The last-sync stamp; on the first HotSync with this desktop the user ID too.
int StampUser(Device *device, const UserContext &context) {
    dlp::WriteUserInfoRequest request;
    // The device's own user and viewer IDs are sent back unchanged. The modify flags tell the
    // device which fields to write, so only the sync PC and sync date change by default.
    request.userId = device->user.userId;
    request.viewerId = device->user.viewerId;
    request.lastSyncPc = DesktopId(context.root);
    request.lastSync = Now();
    request.modify = dlp::kModifySyncPc | dlp::kModifySyncDate;
    // The desktop user's ID is written only when the device has none, so an ID already on the
    // device is never replaced.
    if (request.userId == 0) {
        request.userId = context.user.id;
        request.modify |= dlp::kModifyUserId;
    }
    request.name = device->user.name;
    return dlp::WriteUserInfo(&device->client, request);
}

int ServeHotSync(const GlobalOptions &options, const SyncOptions &syncOptions, Device *device) {
    // Each step runs only if the one before returned 0. The first failure ends the session through
    // Broken, before the user name is known.
    int status = dlp::Start(&device->client);
    if (status == 0) status = dlp::ReadSysInfo(&device->client, &device->sys);
    if (status == 0) status = dlp::ReadUserInfo(&device->client, &device->user);
    if (status != 0) return Broken(device, "a handheld", status);
    // The device's name is passed through ToTerminal before it reaches any printed line.
    const std::string who = device->user.name.empty()
                                ? std::string("a handheld with no user name")
                                : "\"" + ToTerminal(device->user.name) + "\"";
    UserContext context;
    std::string refusal;
    if (ChooseUser(options, device, &context, &refusal) != kExitOk) {
        return Refuse(device, who, refusal.empty() ? "the HotSync directory cannot be read" : refusal);
    }
    // The lock lives until this function returns; UserLock's destructor unlocks it. This keeps a
    // second network or local HotSync of the same user out for the whole session.
    UserLock lock;
    if (LockUser(context, &lock) != kExitOk) {
        return Refuse(device, who, "another HotSync of \"" + device->user.name +
                                       "\" is running on this PC; HotSync again when it has ended");
    }
    std::vector<standin::ConduitEntry> conduits;
    if (standin::LoadConduits(context.root, &conduits) != 0) {
        return Refuse(device, who, "cannot read " + context.root + "/conduits.ini");
    }
    // `handheld` is a local whose address is handed to StandinSetHandheld. It is reset to nullptr
    // right after RunHotSync, before the local goes out of scope.
    const StandinHandheld handheld = DeviceHandheld(device);
    StandinSetHandheld(&handheld);
    StandinSetLogFile(UserLogPath(context).c_str());
    FileGuard guard;
    std::vector<std::string> summary;
    // The handheld directory is empty because databases are reached through `device`. Passing
    // `summary` makes Say collect each line for the device log instead of printing it.
    SyncTarget target{std::string(), context.userDir, false, &guard, device, &summary};
    const HotSyncOutcome outcome = RunHotSync(context, conduits, syncOptions, &target);
    StandinSetHandheld(nullptr);

    const bool lost = device->client.failure != 0;
    // Order of precedence: a cancel on the handheld outranks a lost link, which outranks conduit
    // failures.
    const char *end = outcome.cancelled ? "cancelled on the handheld"
                      : lost             ? "failed: the connection to the handheld was lost"
                      : outcome.failures == 0 ? "completed"
                                              : "completed with errors";
    summary.push_back(std::string("HotSync ") + end);
    if (lost) TellProblem(*device, device->client.message);
    bool ok = outcome.failures == 0 && !outcome.cancelled && !lost;
    // With the link lost, nothing more is sent. The last-sync stamp is written only after a
    // HotSync that was neither cancelled nor lost, so a cancelled one leaves the device's
    // last-sync fields as they were.
    status = lost ? 0 : dlp::AddSyncLogEntry(&device->client, Join(summary, "\n") + "\n");
    if (status == 0 && !outcome.cancelled && !lost) status = StampUser(device, context);
    // A device that does not take the HotSync's log or its stamp has not
    // seen the HotSync end well: it failed.
    if (status != 0) {
        const std::string problem = DeviceProblem(*device, status);
        TellProblem(*device, problem);
        summary.push_back("then failed: " + problem);
        ok = false;
    }
    // A cancel sends kEndCancelled even when conduits also failed. Otherwise the end code is
    // kEndNormal only when `ok` still holds, and kEndOther when it does not.
    const uint16_t code = outcome.cancelled ? dlp::kEndCancelled : ok ? dlp::kEndNormal : dlp::kEndOther;
    return Finish(device, code, who, Join(summary, "; "), ok ? kExitOk : kExitFailed);
}

std::string PeerText(const sockaddr_storage &address) {
    // Both buffers start as "?". NI_NUMERICHOST and NI_NUMERICSERV keep getnameinfo from doing any
    // name lookup, so this never waits on DNS.
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr *>(&address), sizeof address, host, sizeof host,
                port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + port;
}

int Listen(const ServeOptions &serve, int *listener) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE gives addresses suitable for bind. AI_NUMERICSERV is required because the port is
    // given as a decimal string.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(serve.port);
    int error = getaddrinfo(serve.bind.c_str(), port.c_str(), &hints, &found);
    if (error != 0) return Error("cannot listen on " + serve.bind + ": " + gai_strerror(error));
    std::string why;
    // Candidates are tried in getaddrinfo's order, and the first one that both binds and listens
    // is kept. SO_REUSEADDR lets a restarted server bind a port that still has connections in
    // TIME_WAIT. A candidate whose socket() call fails leaves `why` unchanged.
    for (addrinfo *at = found; at != nullptr; at = at->ai_next) {
        int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, at->ai_addr, at->ai_addrlen) == 0 && listen(fd, 4) == 0) {
            *listener = fd;
            freeaddrinfo(found);
            return kExitOk;
        }
        why = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    return Error("cannot listen on " + serve.bind + " port " + port + ": " + why);
}

}  // namespace

int RunServe(const GlobalOptions &options, const ServeOptions &serve,
             const SyncOptions &syncOptions) {
    // A device that hangs up while we write must end its HotSync, not us.
    signal(SIGPIPE, SIG_IGN);
    int listener = -1;
    if (Listen(serve, &listener) != kExitOk) return kExitError;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // Reads back the address actually bound, so a port of 0 is reported as the port the system
    // assigned.
    getsockname(listener, reinterpret_cast<sockaddr *>(&local), &length);
    std::printf("Listening for network HotSyncs on %s\n", PeerText(local).c_str());
    std::fflush(stdout);
    for (;;) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        // SOCK_CLOEXEC keeps the connection out of any child process. EINTR and ECONNABORTED only
        // end that one accept; any other error closes the listener and ends serving.
        int fd = accept4(listener, reinterpret_cast<sockaddr *>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            close(listener);
            return Error(std::string("cannot accept a connection: ") + std::strerror(errno));
        }
        Device device;
        device.client.link.fd = fd;
        // Converts seconds to milliseconds: 30 becomes 30000.
        device.client.link.timeoutMs = serve.timeoutSeconds * 1000;
        device.peer = PeerText(peer);
        // Connections are served strictly one at a time: the next accept waits until this HotSync
        // returns. The socket is closed here, not by Device. With `once`, the status of that
        // single HotSync becomes the exit code.
        const int status = ServeHotSync(options, syncOptions, &device);
        close(fd);
        if (serve.once) {
            close(listener);
            return status;
        }
    }
}

}  // namespace host
