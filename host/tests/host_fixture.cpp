/*
 * Builds and drives a scratch HotSync root for the host tests. The built hotsync runs as a child
 * process with HOTSYNC_ROOT pointing at root_ and LC_ALL set to C.UTF-8, either to completion or
 * in the background. Setup helpers create the user as init does, register the built conduit, and
 * write the user's Cameras.txt or handheld database. Readback helpers list backups, temporary
 * files and the whole tree. Paths derive from root_ through UserDir, whose default "AdaLovelace"
 * is what InitUser makes from its default name.
 */
#include "host_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The built binary's path becomes argv[0], ahead of the caller's arguments.
std::vector<std::string> HotsyncArgv(const std::vector<std::string> &args) {
    std::vector<std::string> argv{HOTSYNC_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

// The caller's variables are appended after the two defaults rather than replacing them, so a name
// such as LC_ALL can appear twice.
ProcessResult HostTest::Hotsync(const std::vector<std::string> &args, const Environment &env) {
    Environment all{{"HOTSYNC_ROOT", root_}, {"LC_ALL", "C.UTF-8"}};
    all.insert(all.end(), env.begin(), env.end());
    return RunProcess(HotsyncArgv(args), all);
}

std::unique_ptr<BackgroundProcess> HostTest::StartHotsync(const std::vector<std::string> &args,
                                                          const Environment &env) {
    Environment all{{"HOTSYNC_ROOT", root_}, {"LC_ALL", "C.UTF-8"}};
    all.insert(all.end(), env.begin(), env.end());
    return std::make_unique<BackgroundProcess>(HotsyncArgv(args), all);
}

// Opens or creates the lock file and tries an exclusive, non-blocking flock. If another holder has
// it, the descriptor is closed and -1 returned; -1 also comes back when open fails. On success the
// caller owns the descriptor, and closing it releases the lock.
int HoldUserLock(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Keeps only the alphanumeric characters of the name, so "Ada Lovelace" becomes "AdaLovelace", the
// default of UserDir. The user gets ID 1.
void HostTest::InitUser(const std::string &name) {
    // What init does for the first user, without a process of its own.
    std::string directory;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) directory += c;
    }
    AddUserDir(root_, name, 1, directory);
    fs::create_directories(root_ + "/" + directory + "/handheld");
}

void HostTest::RegisterConduit() {
    // Registered the Windows way, as the installer does.
    std::string library = LENFOL_DLL;
    // Turns each '/' into '\', so "/build/x.dll" is registered as "\build\x.dll".
    for (char &c : library) c = c == '/' ? '\\' : c;
    ASSERT_EQ(standin::SaveConduits(root_, {LenfolRegistration(library)}), 0);
    fs::create_directories(UserDir() + "/Lenfol");
}

std::string HostTest::UserDir(const std::string &directory) const {
    return root_ + "/" + directory;
}

// Keeps top-level entries only, meaning names with no '/', and only those that are directories, so
// files inside the stamp folders are not counted.
std::vector<std::string> HostTest::BackupStamps() const {
    std::vector<std::string> stamps;
    for (const std::string &entry : ListTree(BackupDir())) {
        if (entry.find('/') == std::string::npos && fs::is_directory(BackupDir() + "/" + entry)) {
            stamps.push_back(entry);
        }
    }
    return stamps;
}

PdbRecord HostTest::Record(const std::vector<std::string> &camera, uint8_t attributes, uint32_t id) {
    PdbRecord record;
    record.attributes = attributes;
    record.uniqueId = id;
    record.body = BodyBytes(camera);
    return record;
}

void HostTest::WriteCameras(const std::vector<std::vector<std::string>> &cameras) {
    std::string text;
    for (const auto &camera : cameras) text += CameraLine(camera);
    WriteAll(CamerasPath(), text);
}

// A failed load is a non-fatal expectation, and the test goes on with an empty database.
PdbDatabase HostTest::LoadHandheld() const {
    PdbDatabase db;
    EXPECT_EQ(PdbLoad(HandheldDb(), &db), 0);
    return db;
}

// Creates the handheld folder first, since a fresh user may not have it. Eight bytes of "LenfolDB"
// are copied into name, without its terminating NUL.
void HostTest::SaveHandheld(const std::vector<PdbRecord> &records) {
    PdbDatabase db;
    std::memcpy(db.name, "LenfolDB", 8);
    db.creator = kLenfolCreator;
    db.type = kLenfolType;
    db.records = records;
    fs::create_directories(UserDir() + "/handheld");
    ASSERT_EQ(PdbSave(HandheldDb(), db), 0);
}

std::map<std::string, std::string> HostTest::Snapshot() const { return ::Snapshot(root_); }

// Matches on the base name: exactly "Temp.txt", or any name containing ".tmp" anywhere, so
// "a.tmp.bak" counts too.
std::vector<std::string> HostTest::TempFiles(const std::string &dir) const {
    std::vector<std::string> temps;
    for (const std::string &path : ListTree(dir)) {
        const std::string name = workshop::BaseName(path);
        if (name == "Temp.txt" || name.find(".tmp") != std::string::npos) temps.push_back(path);
    }
    return temps;
}
