// sync: both directions through the built conduit, install queue, backups,
// damaged handheld files and the dry run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host_fixture.h"

namespace fs = std::filesystem;

namespace {

// Each test in this fixture and its two parameterised subclasses starts after HostTest::SetUp has
// run, with InitUser and RegisterConduit already done, so Hotsync calls find a user and a conduit.
class HotsyncSync : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        InitUser();
        RegisterConduit();
    }
};

// Four desktop lines go in and three records come out, because the line whose fourth field is "Y"
// is skipped. Each record's attributes carry the third field as the category in the low bits, plus
// kPdbRecSecret when the second field is "Y". Defaults give 1.
TEST_F(HotsyncSync, DesktopToHandheldWritesOneRecordPerLiveLine) {
    auto plain = Camera("Nikon F");
    auto secret = Camera("Leica M3", "Y", "12");
    auto deleted = Camera("Zenit-E", "N", "2", "Y");
    // The name holds a byte above 0x7F, so the record body must still equal BodyBytes of the line
    // byte for byte.
    auto accented = Camera("Voigtl\xE4nder Bessa", "N", "3");
    WriteCameras({plain, secret, deleted, accented});

    ProcessResult r = Hotsync({"sync", "--type", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("desktop overwrites handheld (type 3)"), std::string::npos) << r.out;

    PdbDatabase db = LoadHandheld();
    EXPECT_EQ(PdbName(db), "LenfolDB");
    EXPECT_EQ(db.creator, 0x4C6E466Fu);
    ASSERT_EQ(db.records.size(), 3u);
    const std::vector<std::string> *expected[] = {&plain, &secret, &accented};
    const uint8_t attributes[] = {1, kPdbRecSecret | 12, 3};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(db.records[i].body, BodyBytes(*expected[i]));
        EXPECT_EQ(db.records[i].attributes, attributes[i]);
    }
    auto log = LogEntries();
    ASSERT_FALSE(log.empty());
    // The entry just before the last must be activity 20 with the text "Lenfol", so exactly one
    // log entry follows it.
    EXPECT_EQ(log[log.size() - 2], (LogLine{20, "Lenfol"}));
}

// Only the two records without kPdbRecDeleted reach Cameras.txt, replacing the stale line. The
// archived deleted record is dropped too. Afterwards the handheld keeps just those two, with every
// dirty bit cleared.
TEST_F(HotsyncSync, HandheldToDesktopWritesEveryLiveRecordAndTidiesTheHandheld) {
    auto live = Camera("Olympus OM-1", "N", "2");
    auto secret = Camera("Ricoh GR1", "N", "4");
    auto gone = Camera("Praktica MTL 5");
    auto archived = Camera("Agfa Optima");
    SaveHandheld({Record(live, kPdbRecDirty | 2, 1), Record(secret, kPdbRecSecret | 4, 2),
                  Record(gone, kPdbRecDeleted, 3),
                  Record(archived, kPdbRecDeleted | kPdbRecArchive, 4)});
    WriteAll(CamerasPath(), "stale line\n");

    ProcessResult r = Hotsync({"sync", "--type", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    auto secretLine = secret;
    // Column 11 is the secret field. The Ricoh line was built with "N", so the expected line takes
    // "Y" from the record's kPdbRecSecret attribute.
    secretLine[11] = "Y";
    EXPECT_EQ(ReadAll(CamerasPath()), CameraLine(live) + CameraLine(secretLine));
    PdbDatabase db = LoadHandheld();
    ASSERT_EQ(db.records.size(), 2u);
    for (const PdbRecord &record : db.records) EXPECT_EQ(record.attributes & kPdbRecDirty, 0);
}

// Type 3 and then type 2 must reproduce Cameras.txt byte for byte, secret flag and categories
// included. The file is removed between the runs, so only the handheld can supply it.
TEST_F(HotsyncSync, BothDirectionsGiveTheSameFileBack) {
    WriteCameras({Camera("Canon AE-1", "N", "2"), Camera("Hasselblad 500C/M", "Y", "15")});
    const std::string before = ReadAll(CamerasPath());
    ASSERT_EQ(Hotsync({"sync", "--type", "3"}).exitCode, 0);
    fs::remove(CamerasPath());
    ProcessResult r = Hotsync({"sync", "--type", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(CamerasPath()), before);
}

// The missing file is queued first. Failing on it must not stop the later install, the queue file,
// or the conduit's own record write. It only adds an activity 103 log entry.
TEST_F(HotsyncSync, QueuedFilesAreInstalledAndAMissingOneIsOnlyLogged) {
    const std::string present = scratch_ + "/Lenfol.prc";
    fs::copy_file(LENFOL_PRC, present);
    const std::string missing = scratch_ + "/Gone.prc";
    standin::UserEntry user{"Ada Lovelace", 1, "AdaLovelace"};
    ASSERT_EQ(standin::AppendQueue(root_, user, missing), 0);
    ASSERT_EQ(standin::AppendQueue(root_, user, present), 0);
    WriteCameras({Camera("Nikon F")});

    ProcessResult r = Hotsync({"sync", "--type", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadAll(UserDir() + "/handheld/Lenfol.prc"), ReadAll(present));
    EXPECT_FALSE(fs::exists(standin::QueuePath(root_, user)));
    EXPECT_EQ(LoadHandheld().records.size(), 1u);
    bool logged = false;
    for (const auto &entry : LogEntries()) {
        logged |= entry.activity == 103 &&
                  entry.text == "Could not install " + missing + ": file not found";
    }
    EXPECT_TRUE(logged) << ReadAll(LogPath());
}

// The registration names the library with backslashes, but the error must show it with forward
// slashes, and the sync must exit with 1.
TEST_F(HotsyncSync, MissingConduitLibraryFailsTheSyncAndNamesIt) {
    const std::string library = scratch_ + "\\nowhere\\Lenfol.dll";
    ASSERT_EQ(standin::SaveConduits(root_, {LenfolRegistration(library)}), 0);
    ProcessResult r = Hotsync({"sync"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(scratch_ + "/nowhere/Lenfol.dll"), std::string::npos) << r.err;
}

// Fifty records would show a progress line if stderr were a terminal. Captured output must contain
// neither a carriage return nor the word "record".
TEST_F(HotsyncSync, NoProgressLineWhenNotATerminal) {
    std::vector<std::vector<std::string>> cameras;
    for (int i = 0; i < 50; ++i) cameras.push_back(Camera("Camera " + std::to_string(i)));
    WriteCameras(cameras);
    ProcessResult r = Hotsync({"sync", "--type", "3"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("record"), std::string::npos) << r.err;
}

// ---- Damaged handheld databases

struct Damage {
    // Suffix for the test name, taken by the naming lambda of INSTANTIATE_TEST_SUITE_P.
    const char *name;
    // Written verbatim as the handheld database file.
    std::string bytes;
};

class HotsyncCorrupt : public HotsyncSync, public ::testing::WithParamInterface<Damage> {};

// A damaged database makes sync exit with 1 before Cameras.txt changes, and makes show exit with
// 2. Both name the file as corrupt.
TEST_P(HotsyncCorrupt, SyncAndShowSayWhichFileIsCorrupt) {
    WriteAll(HandheldDb(), GetParam().bytes);
    WriteCameras({Camera("Nikon F")});
    const std::string desktop = ReadAll(CamerasPath());

    ProcessResult r = Hotsync({"sync", "--type", "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(HandheldDb() + " is corrupt"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(CamerasPath()), desktop);

    ProcessResult shown = Hotsync({"show", "LenfolDB"});
    EXPECT_EQ(shown.exitCode, 2);
    EXPECT_NE(shown.err.find(HandheldDb() + " is corrupt"), std::string::npos) << shown.err;
}

// Byte 77 is the low byte of the big-endian record count at offset 76 in the 78-byte .pdb header.
// The file is long enough for a header but ends where the first entry would begin.
std::string HeaderClaimingRecords() {
    std::string header(78, '\0');
    header.replace(0, 8, "LenfolDB");
    header[77] = 5;  // five records, no entry list
    return header;
}

// The cases are no bytes at all, 40 bytes (less than a header), and a full header whose entries
// are absent.
INSTANTIATE_TEST_SUITE_P(Files, HotsyncCorrupt,
                         ::testing::Values(Damage{"Empty", ""},
                                           Damage{"ShortHeader", std::string(40, 'x')},
                                           Damage{"MissingEntries", HeaderClaimingRecords()}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Backups

TEST_F(HotsyncSync, BackupsBeforeOverwritingKeepTheNewestFive) {
    std::vector<std::vector<std::string>> cameras;
    for (int run = 1; run <= 7; ++run) {
        cameras.push_back(Camera("Camera " + std::to_string(run)));
        WriteCameras(cameras);
        ProcessResult r = Hotsync({"sync", "--type", "3"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The first run had no database to back up; runs 2 to 7 saved the
    // handheld holding 1 to 6 records, of which the last five stay, each in
    // the folder of its HotSync and alone there, since Cameras.txt was only read.
    std::vector<size_t> counts;
    // The expected counts rise from 2 to 6, so this relies on BackupStamps listing the oldest
    // stamp first.
    for (const std::string &stamp : BackupStamps()) {
        const std::string dir = BackupDir() + "/" + stamp;
        PdbDatabase db;
        ASSERT_EQ(PdbLoad(dir + "/LenfolDB.pdb", &db), 0) << dir;
        // A backup folder holds only the saved database and its manifest. Cameras.txt was only
        // read, so it is never backed up.
        EXPECT_EQ(ListTree(dir), (std::vector<std::string>{"LenfolDB.pdb", "manifest.ini"}));
        counts.push_back(db.records.size());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{2, 3, 4, 5, 6}));
}

// A type 2 run that only reads the handheld must not create the backup folder.
TEST_F(HotsyncSync, NoBackupWhenTheHandheldIsOnlyRead) {
    SaveHandheld({Record(Camera("Nikon F"), 0, 1)});
    ASSERT_EQ(Hotsync({"sync", "--type", "2"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(UserDir() + "/backup"));
}

// ---- Dry run

TEST_F(HotsyncSync, DryRunReportsTheChangesAndTouchesNothing) {
    // With no --type, the first dry run shows desktop lines replacing the handheld records. That
    // is the type 3 output, so "once = 3" outranks "default = 2" here.
    SaveHandheld({Record(Camera("Old Camera"), kPdbRecDirty | 1, 1)});
    WriteCameras({Camera("Nikon F"), Camera("Leica M3", "Y", "1")});
    WriteAll(UserDir() + "/sync.ini", "[LnFo]\ndefault = 2\nonce = 3\n");
    standin::UserEntry user{"Ada Lovelace", 1, "AdaLovelace"};
    ASSERT_EQ(standin::AppendQueue(root_, user, scratch_ + "/Missing.prc"), 0);
    const auto before = Snapshot();

    ProcessResult r = Hotsync({"sync", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Snapshot(), before);
    // Handheld changes print as "#index cat category", with "secret" added for a flagged line.
    EXPECT_NE(r.out.find("- #0 cat 1: Old Camera"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("+ #0 cat 1: Nikon F"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("+ #1 cat 1 secret: Leica M3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Not installed: " + scratch_ + "/Missing.prc"), std::string::npos);

    // Desktop changes print by line number. The single dirty record gives the count of 1.
    ProcessResult back = Hotsync({"sync", "--dry-run", "--type", "2"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    // Neither dry run may change anything Snapshot captures, including the queue and sync.ini.
    EXPECT_EQ(Snapshot(), before);
    EXPECT_NE(back.out.find("- line 1: Nikon F"), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("+ line 1: Old Camera"), std::string::npos) << back.out;
    EXPECT_NE(back.out.find("1 modified mark(s) would be cleared"), std::string::npos);
}

// ---- One HotSync of a user at a time

class HotsyncLocked : public HotsyncSync, public ::testing::WithParamInterface<std::vector<std::string>> {};

// The first sync creates the handheld database. The desktop then changes, so a run that got past
// the lock would alter something Snapshot sees.
TEST_P(HotsyncLocked, IsRefusedAndChangesNothingWhileAnotherRuns) {
    WriteCameras({Camera("Nikon F")});
    ASSERT_EQ(Hotsync({"sync", "--type", "3"}).exitCode, 0);
    WriteCameras({Camera("Leica M3")});
    int fd = HoldUserLock(UserDir() + "/hotsync.lock");
    ASSERT_GE(fd, 0);
    const auto before = Snapshot();

    // The lock stays held for the whole child run, because the descriptor is closed only after
    // Hotsync returns.
    ProcessResult r = Hotsync(GetParam());
    close(fd);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("a HotSync of \"Ada Lovelace\" is running in another process"),
              std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Verbs, HotsyncLocked,
                         ::testing::Values(std::vector<std::string>{"sync", "--type", "3"},
                                           std::vector<std::string>{"sync", "--dry-run"},
                                           std::vector<std::string>{"restore"}),
                         [](const auto &info) {
                             // A single-word vector is restore. Otherwise the second word tells
                             // the dry run apart from a plain sync.
                             return info.param.size() == 1 ? std::string("Restore")
                                    : info.param[1] == "--dry-run" ? std::string("DryRun")
                                                                   : std::string("Sync");
                         });

// A forked child takes the lock and is killed without any chance to clean up. The sync that
// follows must still succeed and leave no lock file behind.
TEST_F(HotsyncSync, AKilledHolderLeavesTheUserFreeAndAFinishedOneLeavesNoLockFile) {
    const std::string lockPath = UserDir() + "/hotsync.lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    // Child: it reports 'y' or 'n' through the pipe, then waits in pause until the signal arrives.
    // It uses _exit so that no exit handlers or stdio flushes run in the copied process.
    if (holder == 0) {
        char held = HoldUserLock(lockPath) >= 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char held = 0;
    // Blocking on this byte guarantees that the lock is held before the kill.
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(held, 'y');
    kill(holder, SIGKILL);
    // Reaping the child ensures it is gone before the next sync starts.
    waitpid(holder, nullptr, 0);

    WriteCameras({Camera("Nikon F")});
    ProcessResult r = Hotsync({"sync", "--type", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(LoadHandheld().records.size(), 1u);
    EXPECT_FALSE(fs::exists(lockPath));
}

}  // namespace
