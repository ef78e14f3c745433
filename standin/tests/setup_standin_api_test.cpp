// User data, conduit manager, install aide, HotSync API and Windows calls of
// the stand-in, as the setup programs use them; and what every operation
// shares: the trace and StandinReset.
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "call_trace.h"
#include "setup_standin_fixture.h"

namespace fs = std::filesystem;

namespace {

// Adds Ann with ID 30 before Bo with ID 10, so the order the calls return shows file order rather
// than ID order.
class StandinUserData : public StandinScratch {
protected:
    void SetUp() override {
        StandinScratch::SetUp();
        // User takes the name, the ID and the directory, in that order.
        ASSERT_EQ(standin::AddUser(scratch_.string(), User("Ann Archer", 30, "Ann")), 0);
        ASSERT_EQ(standin::AddUser(scratch_.string(), User("Bo", 10, "BoDir")), 0);
    }
};

TEST_F(StandinUserData, UsersComeInFileOrder) {
    EXPECT_EQ(GetHotSyncUserCount(), 2);
    uint32_t id = 0;
    ASSERT_EQ(GetHotSyncUserId(0, &id), 0);
    EXPECT_EQ(id, 30u);
    ASSERT_EQ(GetHotSyncUserId(1, &id), 0);
    EXPECT_EQ(id, 10u);
    // Indexes 2 and -1 lie outside the two users; failing, they leave id at the 10 from the last
    // good call.
    EXPECT_NE(GetHotSyncUserId(2, &id), 0);
    EXPECT_NE(GetHotSyncUserId(-1, &id), 0);
    EXPECT_EQ(id, 10u);
}

// size goes in as the buffer length including the NUL and comes back as the length needed.
TEST_F(StandinUserData, NameAndDirectoryRespectTheSize) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // The name fits exactly, so byte 11, past the NUL, keeps its '#'.
    uint32_t size = 11;  // "Ann Archer" and its NUL
    ASSERT_EQ(GetHotSyncUserName(30, buffer, &size), 0);
    EXPECT_STREQ(buffer, "Ann Archer");
    EXPECT_EQ(buffer[11], '#');
    size = 10;
    std::memset(buffer, '#', sizeof buffer);
    // One byte short: the call reports 11 needed, writes only an empty string at buffer[0] and
    // leaves the rest alone.
    EXPECT_EQ(GetHotSyncUserName(30, buffer, &size), kStandinErrBufferTooSmall);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[10], '#');
    size = sizeof buffer;
    ASSERT_EQ(GetHotSyncUserDirectory(10, buffer, &size), 0);
    EXPECT_STREQ(buffer, "BoDir");
    size = sizeof buffer;
    // ID 99 names no user.
    EXPECT_NE(GetHotSyncUserName(99, buffer, &size), 0);
}

// An unreadable users.ini counts as zero users, not as an error.
TEST_F(StandinUserData, BrokenUsersFileReadsAsNoUsers) {
    WriteAll(scratch_ / "users.ini", "not an ini file\n");
    EXPECT_EQ(GetHotSyncUserCount(), 0);
}

// Only the first call fails; it leaves the buffer as it was, and the second call succeeds.
TEST_F(StandinUserData, InjectedFaultLeavesTheBufferAlone) {
    StandinFailCall("GetHotSyncUserName", 1, 0x4011, 0);
    char buffer[16] = "untouched";
    uint32_t size = sizeof buffer;
    EXPECT_EQ(GetHotSyncUserName(30, buffer, &size), 0x4011);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(GetHotSyncUserName(30, buffer, &size), 0);
}

// A failed query defines no text; hostile mode leaves each kind of none:
// the buffer as it was, junk text, junk without an end.
TEST_F(StandinUserData, HostileFailedQueryLeavesEachKindOfNoText) {
    // With hostile mode seeded with 7 and the fault firing on every call, the 30 failures must
    // between them show all three outcomes.
    StandinSetHostile(1, 7);
    StandinFailCall("GetHotSyncUserDirectory", 1, 0x4011, 1);
    std::set<std::string> seen;
    for (int i = 0; i < 30; ++i) {
        char buffer[16] = "as it was";
        uint32_t size = sizeof buffer;
        EXPECT_NE(GetHotSyncUserDirectory(10, buffer, &size), 0);
        // strnlen stops at the buffer's 16 bytes, so an unterminated buffer is measured without
        // reading past it.
        const size_t length = strnlen(buffer, sizeof buffer);
        seen.insert(std::string(buffer, length) == "as it was" ? "untouched"
                    : length < sizeof buffer         ? "junk text"
                                                     : "unterminated");
    }
    EXPECT_EQ(seen, (std::set<std::string>{"junk text", "untouched", "unterminated"}));
}

using StandinConduitManager = StandinScratch;

TEST_F(StandinConduitManager, HotSyncDirectoryIsTheRoot) {
    char buffer[1024];
    uint32_t size = sizeof buffer;
    ASSERT_EQ(GetHotSyncDirectory(buffer, &size), 0);
    EXPECT_EQ(std::string(buffer), scratch_.string());
    // A size equal to the path length leaves no room for the NUL, so it is too small.
    size = static_cast<uint32_t>(scratch_.string().size());
    EXPECT_EQ(GetHotSyncDirectory(buffer, &size), kStandinErrBufferTooSmall);
    // A root that does not exist makes the query fail.
    StandinSetRoot((scratch_ / "missing").c_str());
    size = sizeof buffer;
    EXPECT_NE(GetHotSyncDirectory(buffer, &size), 0);
}

TEST_F(StandinConduitManager, InstallSetAndRemove) {
    // Setting a title fails while no conduit is installed for the creator.
    EXPECT_NE(SetConduitTitle("LnFo", "Lensfolio"), 0);
    ASSERT_EQ(InstallConduit("LnFo", 1), 0);
    EXPECT_EQ(InstallConduit("LnFo", 1), kCondMgrAlreadyInstalled);
    EXPECT_EQ(SetConduitCreatorName("LnFo", "C:\\x\\Lenfol.dll"), 0);
    EXPECT_EQ(SetConduitTitle("LnFo", "Lensfolio"), 0);
    std::vector<standin::ConduitEntry> conduits;
    // The conduit list is read back from the root to check what the calls stored; pcFileName was
    // never set and stays false.
    ASSERT_EQ(standin::LoadConduits(scratch_.string(), &conduits), 0);
    ASSERT_EQ(conduits.size(), 1u);
    EXPECT_EQ(conduits[0].creatorName, "C:\\x\\Lenfol.dll");
    EXPECT_EQ(conduits[0].title, "Lensfolio");
    EXPECT_FALSE(conduits[0].pcFileName);

    EXPECT_NE(RemoveConduit("LnFo"), 0);
    EXPECT_EQ(RemoveConduit("LnFo"), 0);
    ASSERT_EQ(standin::LoadConduits(scratch_.string(), &conduits), 0);
    EXPECT_TRUE(conduits.empty());
}

// The creator must be exactly four characters, and none of the refusals writes conduits.ini.
TEST_F(StandinConduitManager, CreatorMustBeFourCharacters) {
    EXPECT_NE(InstallConduit("LnF", 1), 0);
    EXPECT_NE(InstallConduit("LnFoo", 1), 0);
    EXPECT_NE(InstallConduit(nullptr, 1), 0);
    EXPECT_FALSE(fs::exists(scratch_ / "conduits.ini"));
}

using StandinInstallAide = StandinScratch;

// Queuing accepts only a known user name, and backslashes in the path become slashes:
// /tmp\cwd\Lenfol.prc is queued as /tmp/cwd/Lenfol.prc.
TEST_F(StandinInstallAide, QueuesForKnownUsersInPosixForm) {
    standin::UserEntry user = User("Ann", 1, "Ann");
    ASSERT_EQ(standin::AddUser(scratch_.string(), user), 0);
    EXPECT_EQ(QueueHandheldInstall("Ann", "/tmp\\cwd\\Lenfol.prc"), 0);
    EXPECT_NE(QueueHandheldInstall("Nobody", "/tmp/x.prc"), 0);
    EXPECT_NE(QueueHandheldInstall("", "/tmp/x.prc"), 0);
    std::vector<std::string> paths;
    ASSERT_EQ(standin::ReadQueue(scratch_.string(), user, &paths), 0);
    EXPECT_EQ(paths, std::vector<std::string>{"/tmp/cwd/Lenfol.prc"});
}

using StandinHotSyncApi = StandinScratch;

// The notification's two arguments appear in the trace in decimal.
TEST_F(StandinHotSyncApi, NotificationsAreTraced) {
    ScopedTrace trace(scratch_ / "trace");
    EXPECT_EQ(NotifyHotSyncManager(2, 0), 0);
    const std::vector<PlatformCall> notifies = trace.Calls("NotifyHotSyncManager");
    ASSERT_EQ(notifies.size(), 1u);
    EXPECT_EQ(notifies[0].arguments, (std::vector<std::string>{"2", "0"}));
}

using StandinWin32 = StandinScratch;

// Backslashes act as separators, and the calls return 1 on success and 0 on failure. Creating an
// existing directory or removing a non-empty one returns 0, and a trailing backslash is accepted.
TEST_F(StandinWin32, BackslashesNameDirectories) {
    std::string base = scratch_.string();
    EXPECT_EQ(CreateDirectoryA((base + "\\Lenfol").c_str(), nullptr), 1);
    EXPECT_EQ(CreateDirectoryA((base + "\\Lenfol\\Conduit").c_str(), nullptr), 1);
    EXPECT_TRUE(fs::is_directory(scratch_ / "Lenfol" / "Conduit"));
    EXPECT_EQ(CreateDirectoryA((base + "\\Lenfol").c_str(), nullptr), 0);
    WriteAll(scratch_ / "Lenfol" / "f.txt", "x");
    EXPECT_EQ(RemoveDirectoryA((base + "\\Lenfol\\").c_str()), 0);
    EXPECT_EQ(DeleteFileA((base + "\\Lenfol\\f.txt").c_str()), 1);
    EXPECT_EQ(DeleteFileA((base + "\\Lenfol\\f.txt").c_str()), 0);
    EXPECT_EQ(RemoveDirectoryA((base + "\\Lenfol\\Conduit\\").c_str()), 1);
    EXPECT_EQ(RemoveDirectoryA((base + "\\Lenfol\\").c_str()), 1);
    EXPECT_FALSE(fs::exists(scratch_ / "Lenfol"));
}

// With the third argument 1, an existing target is kept; with 0, it is replaced by the 200000-byte
// source. A missing source or a directory as source fails, and the failed copy creates no target.
TEST_F(StandinWin32, CopyReplacesUnlessAskedNotTo) {
    std::string base = scratch_.string();
    std::string big(200000, 'z');
    WriteAll(scratch_ / "src", big);
    WriteAll(scratch_ / "dst", "old");
    EXPECT_EQ(CopyFileA((base + "\\src").c_str(), (base + "\\dst").c_str(), 1), 0);
    EXPECT_EQ(ReadAll(scratch_ / "dst"), "old");
    EXPECT_EQ(CopyFileA((base + "\\src").c_str(), (base + "\\dst").c_str(), 0), 1);
    EXPECT_EQ(ReadAll(scratch_ / "dst"), big);
    EXPECT_EQ(CopyFileA((base + "\\none").c_str(), (base + "\\dst2").c_str(), 0), 0);
    EXPECT_FALSE(fs::exists(scratch_ / "dst2"));
    EXPECT_EQ(CopyFileA(base.c_str(), (base + "\\dst3").c_str(), 0), 0);
}

TEST_F(StandinWin32, AttributesTellFilesFromDirectories) {
    const std::string base = scratch_.string();
    WriteAll(scratch_ / "Lenfol" / "Lenfol.dll", "library");
    // 0x10 and 0x80 are the Win32 directory and normal-file attribute values; a missing path gives
    // kInvalidFileAttributes.
    EXPECT_EQ(GetFileAttributesA((base + "\\Lenfol").c_str()), 0x10u);
    EXPECT_EQ(GetFileAttributesA((base + "\\Lenfol\\Lenfol.dll").c_str()), 0x80u);
    EXPECT_EQ(GetFileAttributesA((base + "\\Lenfol\\Lenfol.prc").c_str()), kInvalidFileAttributes);
}

// Given a buffer the length of the path, one short for the NUL, the call returns the size needed
// (path plus NUL) and writes nothing. With room, it returns the path length without the NUL.
TEST_F(StandinWin32, CurrentDirectoryReportsTheSizeNeeded) {
    std::string cwd = fs::current_path().string();
    std::vector<char> buffer(cwd.size() + 1, '#');
    EXPECT_EQ(GetCurrentDirectoryA(static_cast<uint32_t>(cwd.size()), buffer.data()), cwd.size() + 1);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(GetCurrentDirectoryA(static_cast<uint32_t>(buffer.size()), buffer.data()), cwd.size());
    EXPECT_EQ(std::string(buffer.data()), cwd);
}

TEST_F(StandinWin32, SleepIsTraced) {
    ScopedTrace trace(scratch_ / "trace");
    // Both sleeps are traced with their duration as the argument; GetFocus answers null.
    Sleep(5000);
    Sleep(250);
    const std::vector<PlatformCall> sleeps = trace.Calls("Sleep");
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[1].arguments, std::vector<std::string>{"250"});
    EXPECT_EQ(GetFocus(), nullptr);
}

// ---- What every operation shares ----------------------------------------------

using StandinControl = StandinScratch;

// Sync-manager and log calls go through the same wrapper as the others: each
// is traced with whether a fault fired and what the caller got.
TEST_F(StandinControl, TheTraceShowsEveryCallWithItsOutcome) {
    // Tracing is switched on through HOTSYNC_TRACE directly. It is switched off again before the
    // file is read, so no later call adds lines.
    const std::string trace = (scratch_ / "trace").string();
    setenv("HOTSYNC_TRACE", trace.c_str(), 1);
    // Only the log entry fails: its line shows fault flag 1 and the injected result 0x7E57 in
    // decimal, and its carriage return is escaped as \r.
    StandinFailCall("LogAddEntry", 1, 0x7E57, 0);
    ConduitHandle conduit = 0;
    ASSERT_EQ(SyncRegisterConduit(&conduit), 0);
    LogAddEntry("a\rb", 3, 0);
    // 9 is no open database handle, so SyncCloseDB reports a bad argument.
    EXPECT_EQ(SyncCloseDB(9), kStandinErrBadArgument);
    unsetenv("HOTSYNC_TRACE");
    EXPECT_EQ(ReadAll(trace), "SyncRegisterConduit\t0\t0\t" + std::to_string(conduit) +
                              "\nLogAddEntry\t1\t" + std::to_string(0x7E57) +
                              "\ta\\rb\t3\nSyncCloseDB\t0\t" +
                              std::to_string(kStandinErrBadArgument) + "\t9\n");
    SyncUnRegisterConduit(conduit);
}

// A fixture's StandinReset must leave nothing of the test before it, while
// the hostile runs stay hostile with the seed of their environment.
TEST_F(StandinControl, ResetForgetsEverythingButTheEnvironment) {
    // Saves the outside HOTSYNC_HOSTILE so it can be restored for the tests that follow.
    const char *env = getenv("HOTSYNC_HOSTILE");
    const std::string hostileBefore = env ? env : "";
    // Builds up state of every kind: a persistent fault, a registered conduit, a log entry, an
    // answers list with one answer left, and hostile mode seeded with 9.
    StandinFailCall("SyncOpenDB", 1, 0x7E57, 1);
    ConduitHandle conduit = 0;
    ASSERT_EQ(SyncRegisterConduit(&conduit), 0);
    LogAddEntry("entry", 1, 0);
    StandinSetAnswers("no,yes");
    EXPECT_EQ(MessageBoxA(nullptr, "text", "title", 0x104), kIdNo);
    StandinSetHostile(1, 9);
    setenv("HOTSYNC_HOSTILE", "5", 1);
    // Reset takes hostile mode from HOTSYNC_HOSTILE, so the seed 5 there replaces the 9 set by the
    // call.
    StandinReset();
    EXPECT_EQ(StandinHostile(), 1);
    EXPECT_EQ(StandinHostileSeed(), 5u);
    unsetenv("HOTSYNC_HOSTILE");
    // With the variable unset, the reset turns hostile mode off; the outside value is restored
    // only afterwards.
    StandinReset();
    if (!hostileBefore.empty()) setenv("HOTSYNC_HOSTILE", hostileBefore.c_str(), 1);
    EXPECT_EQ(StandinHostile(), 0);
    EXPECT_EQ(StandinCallCount("SyncOpenDB"), 0);
    EXPECT_EQ(StandinInjectedCount(), 0);
    EXPECT_EQ(StandinLogCount(), 0u);
    uint8_t db = 0;
    // The conduit registration is gone.
    EXPECT_EQ(SyncOpenDB("Any", 0, &db, kOpenRead), kStandinErrNotRegistered);
    // The rest of the answers list is gone: the box answers its default.
    StandinSetTerminalAnswers(0);
    // With "yes" dropped by the reset, the box falls back to its default, No.
    EXPECT_EQ(MessageBoxA(nullptr, "text", "title", 0x104), kIdNo);
    // Reset also moves the root away from the test's scratch directory.
    EXPECT_NE(std::string(StandinRoot()), scratch_.string()) << "the root stayed the test's";
}

}  // namespace
