// lenfol_net_bench: network HotSyncs over loopback through the real path,
// per record against the floor of a protocol with one request in flight.
//
//   lenfol_net_bench [--sizes 10000,65535] [--shapes typical] [--repeats 5] [--cpu N]
//                    [--work DIR] [--keep] [--hotsync PATH] [--conduit Lenfol.dll]
//
// The desktop is `hotsync serve --once --port 0`, a child process running
// the conduit against the device's database; the handheld is palmsim, run in
// this process on the generated LenfolDB. The floor is a bare DLP round trip
// between the same two ends: a desktop of this program's own (a forked child
// with a dlp::Client) asking palmsim one request at a time over TCP on
// 127.0.0.1, n times ReadOpenDBInfo in one session and n times ReadRecord by
// index (each answer one record of the list) in another.
//
// Each repeat of a list runs the two floors and three HotSyncs one after the
// other: an export (type 2), an import (type 3) onto a handheld holding the
// list, whose database the host pulls as a backup before the import purges
// it, and an import onto a handheld without LenfolDB, which has nothing to
// back up. A HotSync is timed from the handheld's connect to the answer to
// EndOfSync; ratios are taken within one repeat. After its clock stops each
// HotSync is checked: serve's exit status and line, the bytes of Cameras.txt
// or the records the handheld holds, and the backup of the device's database.
//
// Unpinned, the scheduler puts the two ends where it likes; a round trip
// that wakes the other side on another, idle core is, on a virtual machine,
// mostly that wake-up, and varies with what else runs. --cpu N keeps both
// ends on one core: a round trip is then two task switches, and the wall
// time the work of both sides.
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "dlp_client.h"
#include "palmsim.h"
#include "standin/root.h"
#include "workshop/files.h"

extern char **environ;

namespace {

const char kUser[] = "Net Bench";
const char kUserDir[] = "NetBench";
const char kLoopback[] = "127.0.0.1";

struct Options : ListOptions {
    Options() {
        sizes = {10000, 65535};
        shapes = {Shape::Typical};
        conduitPath = LENFOL_DLL_PATH;
    }
    int repeats = 5;
    int cpu = -1;  // -1: unpinned
    bool keep = false;
    std::string hotsync = HOTSYNC_PATH;
};

enum Kind { kExport, kImport, kImportNew, kKinds };

struct KindInfo {
    const char *name;
    int32_t syncType;
    bool handheldHoldsList;
};

const KindInfo kKindInfo[kKinds] = {
    {"export", 2, true}, {"import", 3, true}, {"import, new handheld", 3, false}};

// One side's processor time, in microseconds.
double CpuMicros(const rusage &usage) {
    return usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
           usage.ru_stime.tv_usec;
}

double ThreadCpuMicros() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return CpuMicros(usage);
}

// One timed session, whole: wall time, DLP requests, each side's processor time.
struct Session {
    double wallMs = 0;
    int requests = 0;
    double desktopCpuMs = 0;
    double handheldCpuMs = 0;
};

// Every repeat of one kind of session, each figure per record (per round
// trip for a floor).
struct Figures {
    Samples micros, requests, desktopCpu, handheldCpu;

    void Add(const Session &s, uint32_t records) {
        micros.push_back(s.wallMs * 1e3 / records);
        requests.push_back(double(s.requests) / records);
        desktopCpu.push_back(s.desktopCpuMs * 1e3 / records);
        handheldCpu.push_back(s.handheldCpuMs * 1e3 / records);
    }
};

struct CaseResult {
    BenchCase bench;
    Figures floorInfo, floorRecord;
    Figures hotsync[kKinds];
};

struct Paths {
    std::string root, device;
    std::string UserDir() const { return root + "/" + kUserDir; }
    std::string DesktopFile() const { return UserDir() + "/Lenfol/Cameras.txt"; }
    std::string DeviceDb() const { return device + "/LenfolDB.pdb"; }
};

void DefineOptions(CLI::App *app, Options *o) {
    AddListOptions(app, o);
    app->add_option("--repeats", o->repeats, "timed runs of each list")
        ->check(CLI::PositiveNumber);
    app->add_option("--cpu", o->cpu, "both ends on this core (default: where the system puts them)")
        ->check(CLI::Range(0, CPU_SETSIZE - 1));
    app->add_flag("--keep", o->keep, "keep the work folder");
    app->add_option("--hotsync", o->hotsync, "the host to serve the HotSyncs")->type_name("PATH");
}

// The HotSync root: one user, and Lenfol registered as the installer does.
bool MakeRoot(const Options &o, const Paths &paths) {
    standin::ConduitEntry lenfol;
    lenfol.creator = "LnFo";
    lenfol.conduitType = 1;
    lenfol.creatorName = o.conduitPath;
    lenfol.pcDirectory = "Lenfol";
    lenfol.pcFileName = "Camera.txt";
    lenfol.title = "Lensfolio";
    lenfol.remoteFile = "LenfolDB";
    if (!MakeDirs(paths.root) ||
        standin::AddUser(paths.root, standin::UserEntry{kUser, 1, kUserDir}) != 0 ||
        standin::SaveConduits(paths.root, {lenfol}) != 0 ||
        !MakeDirs(paths.UserDir() + "/Lenfol")) {
        std::fprintf(stderr, "bench: cannot set up the HotSync root %s\n", paths.root.c_str());
        return false;
    }
    return true;
}

// The handheld as a HotSync of this kind finds it, and the desktop with the
// generated Cameras.txt; no backup or log of earlier HotSyncs.
bool PrepareHotSync(const BenchCase &bench, const Paths &paths, Kind kind) {
    workshop::RemoveTree(paths.device);
    workshop::RemoveTree(paths.UserDir() + "/backup");
    workshop::RemoveFile(paths.UserDir() + "/hotsync.log");
    return MakeDirs(paths.device) &&
           (!kKindInfo[kind].handheldHoldsList || Copied(bench.LenfolPdb(), paths.DeviceDb())) &&
           Copied(bench.CamerasTxt(), paths.DesktopFile());
}

// ---- The handheld: palmsim in this process ----------------------------------

bool RunHandheld(const Paths &paths, uint16_t port, Session *session) {
    palmsim::Options options;
    options.folder = paths.device;
    options.user = std::string(kUser);
    int fd = -1;
    std::string problem;
    if (palmsim::Connect(kLoopback, port, &fd, &problem) != 0) {
        std::fprintf(stderr, "bench: cannot connect: %s\n", problem.c_str());
        return false;
    }
    const double cpu = ThreadCpuMicros();
    palmsim::Outcome outcome;
    const int status = palmsim::Run(fd, options, &outcome);
    session->handheldCpuMs = (ThreadCpuMicros() - cpu) / 1e3;
    close(fd);
    session->requests = outcome.requests;
    if (status != 0 || outcome.endCode != 0) {
        std::fprintf(stderr, "bench: the handheld's HotSync ended with status 0x%X, code %u: %s\n",
                     status, outcome.endCode, outcome.message.c_str());
        return false;
    }
    return true;
}

// ---- The floor: a desktop of our own in a child process ---------------------

struct FloorReport {
    int status = -1;
    int64_t nanos = 0;
    double cpuMicros = 0;
};

// n requests of one function, one at a time; ReadRecord walks the records by
// index and must deliver every body byte of the list.
int FloorRequests(dlp::Client *client, uint8_t function, const BenchCase &bench, int64_t *nanos) {
    uint8_t db = 0;
    int status = dlp::OpenDb(client, "LenfolDB", dlp::kModeRead, &db);
    uint64_t bytes = 0;
    const int64_t start = NowNanos();
    for (uint32_t i = 0; status == 0 && i < bench.records; ++i) {
        if (function == dlp::kReadRecord) {
            dlp::Record record;
            status = dlp::ReadRecordByIndex(client, db, static_cast<uint16_t>(i), &record);
            bytes += record.data.size();
        } else {
            uint16_t count = 0;
            status = dlp::ReadOpenDbInfo(client, db, &count);
            if (status == 0 && count != bench.records) status = -1;
        }
    }
    *nanos = NowNanos() - start;
    if (status == 0 && function == dlp::kReadRecord && bytes != bench.facts.bodyBytes) status = -1;
    if (status == 0) status = dlp::CloseDb(client, db);
    if (status == 0) status = dlp::EndOfSync(client, dlp::kEndNormal);
    return status;
}

[[noreturn]] void FloorDesktop(int listener, uint8_t function, const BenchCase &bench,
                               int reportFd) {
    FloorReport report;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    dlp::Client client;
    client.link.fd = fd;
    const double cpu = ThreadCpuMicros();
    report.status = fd < 0 ? -1 : dlp::Start(&client);
    if (report.status == 0) report.status = FloorRequests(&client, function, bench, &report.nanos);
    report.cpuMicros = ThreadCpuMicros() - cpu;
    if (report.status != 0)
        std::fprintf(stderr, "bench: floor desktop: %s\n", client.message.c_str());
    const bool written = write(reportFd, &report, sizeof report) == sizeof report;
    _exit(written ? 0 : 1);
}

int ListenOnLoopback(uint16_t *port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("bench: listening on the loopback");
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

bool TimeFloor(const BenchCase &bench, const Paths &paths, uint8_t function, Session *session) {
    workshop::RemoveTree(paths.device);
    if (!MakeDirs(paths.device) || !Copied(bench.LenfolPdb(), paths.DeviceDb())) return false;
    uint16_t port = 0;
    const int listener = ListenOnLoopback(&port);
    int report[2];
    if (listener < 0 || pipe2(report, O_CLOEXEC) != 0) return false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) FloorDesktop(listener, function, bench, report[1]);
    close(listener);
    close(report[1]);
    bool ok = child > 0 && RunHandheld(paths, port, session);
    // A desktop that the handheld never reached would wait for ever.
    if (!ok && child > 0) kill(child, SIGTERM);
    FloorReport got;
    ok = read(report[0], &got, sizeof got) == sizeof got && got.status == 0 && ok;
    close(report[0]);
    int status = 0;
    ok = child > 0 && waitpid(child, &status, 0) == child && status == 0 && ok;
    session->wallMs = got.nanos / 1e6;
    session->desktopCpuMs = got.cpuMicros / 1e3;
    session->requests = static_cast<int>(bench.records);
    if (!ok) std::fprintf(stderr, "bench: the floor of %s failed\n", bench.Name().c_str());
    return ok;
}

// ---- The desktop: hotsync serve --once as a child process -------------------

struct Server {
    pid_t pid = -1;
    FILE *out = nullptr;
};

// The environment less every HOTSYNC_ setting: the root comes with --root,
// and a trace or fault injection would change what is measured.
std::vector<char *> CleanEnvironment() {
    std::vector<char *> env;
    for (char **at = environ; *at != nullptr; ++at)
        if (std::strncmp(*at, "HOTSYNC_", 8) != 0) env.push_back(*at);
    env.push_back(nullptr);
    return env;
}

// Starts serve and reads the port from its first line.
bool StartServer(const Options &o, const Paths &paths, int32_t syncType, Server *server,
                 uint16_t *port) {
    const std::string type = std::to_string(syncType);
    std::vector<std::string> args{o.hotsync, "--root", paths.root, "serve", "--once",
                                  "--port",  "0",      "--type",   type};
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char *> env = CleanEnvironment();
    const int error = posix_spawn(&server->pid, o.hotsync.c_str(), &actions, nullptr, argv.data(),
                                  env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    server->out = fdopen(out[0], "r");
    if (error != 0 || server->out == nullptr) {
        std::fprintf(stderr, "bench: cannot start %s: %s\n", o.hotsync.c_str(),
                     std::strerror(error));
        return false;
    }
    char line[512] = "";
    const char *colon = std::fgets(line, sizeof line, server->out) != nullptr
                            ? std::strrchr(line, ':')
                            : nullptr;
    if (std::strncmp(line, "Listening for network HotSyncs on ", 34) != 0 || colon == nullptr) {
        std::fprintf(stderr, "bench: hotsync serve did not start listening\n");
        return false;
    }
    *port = static_cast<uint16_t>(std::atoi(colon + 1));
    return true;
}

// Waits for serve: it must exit 0 once its line ends saying the HotSync
// completed (without errors).
bool EndServer(Server *server, Session *session) {
    std::string said;
    char line[4096];
    while (server->out != nullptr && std::fgets(line, sizeof line, server->out) != nullptr)
        said += line;
    if (server->out != nullptr) std::fclose(server->out);
    server->out = nullptr;
    int status = -1;
    rusage usage{};
    if (server->pid > 0 && wait4(server->pid, &status, 0, &usage) != server->pid) status = -1;
    session->desktopCpuMs = CpuMicros(usage) / 1e3;
    const std::string completed = "HotSync completed\n";
    const bool ok = status == 0 && said.size() >= completed.size() &&
                    said.compare(said.size() - completed.size(), completed.size(), completed) == 0;
    if (!ok) std::fprintf(stderr, "bench: hotsync serve exited %d: %s", status, said.c_str());
    return ok;
}

// Stops a server that the handheld never reached: it serves once, so it
// would wait for ever.
void AbandonServer(Server *server) {
    if (server->pid > 0) kill(server->pid, SIGTERM);
    Session ignored;
    EndServer(server, &ignored);
}

ino_t Inode(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The same .pdb bytes but for the header's unique-ID seed, which no DLP
// function tells, so a database pulled from a device has 0 there.
bool SamePdbAsPulled(const std::string &pulled, const std::string &original) {
    const size_t kSeedAt = 68, kSeedSize = 4;
    std::string a, b;
    if (workshop::ReadAll(pulled, &a) != 0 || workshop::ReadAll(original, &b) != 0 ||
        a.size() != b.size() || a.size() < kSeedAt + kSeedSize)
        return false;
    a.replace(kSeedAt, kSeedSize, kSeedSize, '\0');
    b.replace(kSeedAt, kSeedSize, kSeedSize, '\0');
    return a == b;
}

// The device's database as kept in the HotSync's backup, if it was.
std::string KeptDeviceDb(const Paths &paths) {
    std::error_code error;
    const std::string backup = paths.UserDir() + "/backup";
    for (const auto &stamp : std::filesystem::directory_iterator(backup, error)) {
        const std::string kept = stamp.path().string() + "/LenfolDB.pdb";
        if (workshop::IsFile(kept)) return kept;
    }
    return "";
}

// What a HotSync of this kind must have left: the export replaced Cameras.txt
// by the list as generated; an import left the list on the handheld. The
// device's database was kept as it was, the generated file, unless the
// handheld had none.
bool CheckHotSync(const BenchCase &bench, const Paths &paths, Kind kind, ino_t desktopBefore) {
    std::string why;
    bool ok;
    if (kind == kExport) {
        ok = Inode(paths.DesktopFile()) != desktopBefore &&
             workshop::SameContent(paths.DesktopFile(), bench.CamerasTxt());
        if (!ok) why = "Cameras.txt was not replaced by the list";
    } else {
        ok = PdbHoldsList(paths.DeviceDb(), bench.shape, bench.records, &why);
    }
    const std::string kept = KeptDeviceDb(paths);
    if (ok && kKindInfo[kind].handheldHoldsList) {
        ok = !kept.empty() && SamePdbAsPulled(kept, bench.LenfolPdb());
        if (!ok) why = "the backup is not the device's LenfolDB as it was";
    } else if (ok && !kept.empty()) {
        ok = false;
        why = "a backup of a database the handheld did not have";
    }
    if (!ok)
        std::fprintf(stderr, "bench: %s of %s is wrong: %s\n", kKindInfo[kind].name,
                     bench.Name().c_str(), why.c_str());
    return ok;
}

bool TimeHotSync(const Options &o, const BenchCase &bench, const Paths &paths, Kind kind,
                 Session *session) {
    if (!PrepareHotSync(bench, paths, kind)) return false;
    const ino_t desktopBefore = Inode(paths.DesktopFile());
    Server server;
    uint16_t port = 0;
    if (!StartServer(o, paths, kKindInfo[kind].syncType, &server, &port)) {
        AbandonServer(&server);
        return false;
    }
    const int64_t start = NowNanos();
    const bool synced = RunHandheld(paths, port, session);
    session->wallMs = (NowNanos() - start) / 1e6;
    if (!synced) {
        AbandonServer(&server);
        return false;
    }
    return EndServer(&server, session) && CheckHotSync(bench, paths, kind, desktopBefore);
}

bool TimeCase(const Options &o, const Paths &paths, CaseResult *result) {
    const BenchCase &bench = result->bench;
    for (int r = 0; r < o.repeats; ++r) {
        Session session;
        if (!TimeFloor(bench, paths, dlp::kReadOpenDBInfo, &session)) return false;
        result->floorInfo.Add(session, bench.records);
        if (!TimeFloor(bench, paths, dlp::kReadRecord, &session)) return false;
        result->floorRecord.Add(session, bench.records);
        for (int kind = 0; kind < kKinds; ++kind) {
            if (!TimeHotSync(o, bench, paths, Kind(kind), &session)) return false;
            result->hotsync[kind].Add(session, bench.records);
        }
    }
    return true;
}

// ---- Printing ---------------------------------------------------------------

std::vector<std::string> ListCells(const BenchCase &bench) {
    return {ShapeName(bench.shape), Grouped(bench.records)};
}

void PrintPerRecord(const Options &o, const std::vector<CaseResult> &results) {
    std::vector<std::string> headings{"list", "records", "floor: ReadOpenDBInfo",
                                      "floor: ReadRecord"};
    for (const KindInfo &k : kKindInfo) headings.push_back(k.name);
    std::vector<std::vector<std::string>> rows;
    for (const CaseResult &r : results) {
        std::vector<std::string> row = ListCells(r.bench);
        row.push_back(Spread(r.floorInfo.micros));
        row.push_back(Spread(r.floorRecord.micros));
        for (const Figures &f : r.hotsync) row.push_back(Spread(f.micros));
        rows.push_back(row);
    }
    PrintTable("Wall time per record (floors: per round trip), µs: median (min–max) over " +
                   std::to_string(o.repeats) + " repeats",
               headings, rows);
}

void PrintRatios(const Options &o, const std::vector<CaseResult> &results) {
    std::vector<std::string> headings{"list", "records"};
    for (const KindInfo &k : kKindInfo) headings.push_back(std::string(k.name) + " ÷ floor");
    std::vector<std::vector<std::string>> rows;
    for (const CaseResult &r : results) {
        std::vector<std::string> row = ListCells(r.bench);
        for (const Figures &f : r.hotsync)
            row.push_back(RatioSpread(f.micros, r.floorRecord.micros));
        rows.push_back(row);
    }
    PrintTable("Per record ÷ the ReadRecord round trip, paired within each repeat: min / median / "
               "max over " + std::to_string(o.repeats) + " repeats",
               headings, rows);
}

std::vector<std::string> DetailCells(const char *name, const Figures &f, const Figures &floor) {
    const double requests = Median(f.requests);
    const double perRequest = Median(f.micros) / requests;
    return {name,
            Fixed(requests, 3),
            Fixed(perRequest, 1),
            Fixed(perRequest / Median(floor.micros), 2),
            Fixed(Median(f.desktopCpu), 1),
            Fixed(Median(f.handheldCpu), 1)};
}

void PrintDetails(const Options &o, const std::vector<CaseResult> &results) {
    std::vector<std::vector<std::string>> rows;
    for (const CaseResult &r : results) {
        auto add = [&](const char *name, const Figures &f) {
            std::vector<std::string> row = ListCells(r.bench);
            for (const std::string &cell : DetailCells(name, f, r.floorRecord)) row.push_back(cell);
            rows.push_back(row);
        };
        add("floor: ReadOpenDBInfo", r.floorInfo);
        add("floor: ReadRecord", r.floorRecord);
        for (int kind = 0; kind < kKinds; ++kind) add(kKindInfo[kind].name, r.hotsync[kind]);
    }
    PrintTable("Where the time goes, medians over " + std::to_string(o.repeats) +
                   " repeats: DLP requests per record, wall µs per request (and ÷ the ReadRecord "
                   "round trip), processor µs per record of each side",
               {"list", "records", "session", "requests", "µs per request", "÷ floor",
                "desktop CPU", "handheld CPU"},
               rows, 3);
}

int RunAll(const Options &o) {
    const Paths paths{o.work + "/root", o.work + "/handheld"};
    if (!MakeRoot(o, paths)) return 1;
    std::vector<CaseResult> results;
    for (Shape shape : o.shapes) {
        for (uint32_t records : o.sizes) {
            CaseResult result;
            if (!MakeBenchCase(o.work, shape, records, &result.bench)) return 1;
            std::fprintf(stderr, "bench: network HotSyncs of %s\n", result.bench.Name().c_str());
            if (!TimeCase(o, paths, &result)) return 1;
            results.push_back(result);
        }
    }
    const std::string where = o.cpu < 0 ? "unpinned" : "both on core " + std::to_string(o.cpu);
    std::printf("## Network HotSync benchmark\n\nfiles in %s; the desktop: %s serve --once; the "
                "handheld: palmsim; TCP over %s, %s\n",
                o.work.c_str(), o.hotsync.c_str(), kLoopback, where.c_str());
    PrintPerRecord(o, results);
    PrintRatios(o, results);
    PrintDetails(o, results);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    CLI::App app{"lenfol_net_bench: network HotSyncs over loopback against the simulated "
                 "handheld, per record against a bare DLP round trip"};
    DefineOptions(&app, &o);
    const int parsed = ParseCommandLine(&app, argc, argv);
    if (parsed >= 0) return parsed;
    // A handheld that hangs up must fail the run, not end it.
    signal(SIGPIPE, SIG_IGN);
    // The children, serve and the floor's desktop, inherit the core.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (o.cpu >= 0) CPU_SET(o.cpu, &cores);
    if (o.cpu >= 0 && sched_setaffinity(0, sizeof cores, &cores) != 0) {
        std::perror("bench: --cpu");
        return 2;
    }
    const bool ownWork = o.work.empty();
    if (ownWork) o.work = MakeWorkDir("lenfol-net-bench-");
    if (o.work.empty() || !MakeDirs(o.work)) return 1;
    const int status = RunAll(o);
    if (ownWork && !o.keep) workshop::RemoveTree(o.work);
    return status;
}
