// The installer, run as a program against the stand-in HotSync desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup_harness.h"

namespace fs = std::filesystem;

namespace {

// Each prompt box uses this title and this style; the styles in these tests are compared as the
// numbers the trace records.
const char kPromptTitle[] = "Lensfolio: Installer";
const uint32_t kPromptStyle = 291;
const char kFullSuccess[] =
    "Conduit has been successfully installed.  Lensfolio will be installed on next HotSync.";
const char kShortSuccess[] = "Lensfolio will be installed on next HotSync.";
// Appended after HotSync directory, backslash and user directory, this gives the library's path as
// the installer builds it, with backslashes.
const char kLibraryPiece[] = "\\Lenfol\\Conduit\\Lenfol.dll";
// Follows the current directory in the copy error box, which names the folder the installer was
// started in.
const char kCopyAdvice[] = ". Start the installer from the folder that holds Lenfol.dll and Lenfol.prc.";

std::string Prompt(const std::string &name) {
    return "Press Yes if you want to install the Lensfolio to " + name + "'s backup conduit.";
}

class InstallerTest : public SetupScratch {
protected:
    // Both files the installer takes from its current directory are put in the scratch cwd; tests
    // that need one missing remove it afterwards.
    void SetUp() override {
        SetupScratch::SetUp();
        WriteAll(cwd_ / "Lenfol.dll", "conduit library, new build");
        WriteAll(cwd_ / "Lenfol.prc", "handheld application");
    }

    // Users get ids 1000 to 1004 and directories User0 to User4, added in index order, so box i of
    // a run names users[i].
    std::vector<standin::UserEntry> AddFiveUsers() {
        std::vector<standin::UserEntry> users;
        const char *names[] = {"Ann Archer", "Ben Baker", "Cleo Cole", "Dan Dyer", "Eve Eliot"};
        for (uint32_t i = 0; i < 5; ++i) {
            users.push_back(AddUser(names[i], 1000 + i, "User" + std::to_string(i)));
        }
        return users;
    }

    // Checks the type and all five settings the installer writes on a fresh install; the creator
    // name field holds the full library path under the user's directory.
    void ExpectFullRegistration(const standin::UserEntry &user) {
        standin::ConduitEntry conduit;
        ASSERT_TRUE(Registration(&conduit));
        EXPECT_EQ(conduit.conduitType, 1);
        EXPECT_EQ(conduit.creatorName, UserPathText(user, kLibraryPiece));
        EXPECT_EQ(conduit.pcDirectory, "Lenfol");
        EXPECT_EQ(conduit.pcFileName, "Camera.txt");
        EXPECT_EQ(conduit.title, "Lensfolio");
        EXPECT_EQ(conduit.remoteFile, "LenfolDB");
    }

    // Compares the content as well as the existence, so a library left over from an earlier
    // install does not pass.
    void ExpectLibraryPlaced(const standin::UserEntry &user) {
        fs::path library = UserPath(user.directory, kLibraryPiece);
        ASSERT_TRUE(fs::exists(library));
        EXPECT_EQ(ReadAll(library), "conduit library, new build");
    }
};

// With a count of zero the installer stops after the count query: no box, no other platform call,
// and the tree listings before and after are equal.
TEST_F(InstallerTest, NoUsersEndsWithoutABoxOrAnyOtherCall) {
    std::vector<std::string> before = ListTree(root_);
    ProgramRun run = Run(kInstaller, "yes");
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.Operations(), std::vector<std::string>{"GetHotSyncUserCount"});
    EXPECT_EQ(ListTree(root_), before);
}

// No and cancel both decline; every user is asked in turn, and because none accepted, no directory
// is queried and nothing is written.
TEST_F(InstallerTest, EveryUserDeclinedShowsOneBoxEachInIndexOrder) {
    std::vector<standin::UserEntry> users = AddFiveUsers();
    std::vector<std::string> before = ListTree(root_);
    ProgramRun run = Run(kInstaller, "no,cancel,no,cancel,no");
    ASSERT_EQ(run.boxes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(users[i].name);
        ExpectBox(run.boxes[i], Prompt(users[i].name), kPromptTitle, kPromptStyle);
    }
    EXPECT_TRUE(run.CallsOf("GetHotSyncUserDirectory").empty());
    EXPECT_TRUE(run.CallsOf("GetHotSyncDirectory").empty());
    EXPECT_EQ(ListTree(root_), before);
}

// Only the first yes counts: the boxes are the three prompts and the success box, so the last two
// answers go unused.
TEST_F(InstallerTest, YesOnTheThirdOfFiveAsksNoFurtherUser) {
    std::vector<standin::UserEntry> users = AddFiveUsers();
    ProgramRun run = Run(kInstaller, "no,cancel,yes,yes,yes");
    ASSERT_EQ(run.boxes.size(), 4u);
    for (size_t i = 0; i < 3; ++i) ExpectBox(run.boxes[i], Prompt(users[i].name), kPromptTitle, kPromptStyle);
    ExpectBox(run.boxes[3], kFullSuccess, "Lensfolio: Success", 64);

    std::vector<std::string> indexes;
    // User ids are asked for by index 0, 1 and 2 and not beyond, while the directory query takes
    // the accepted user's id (1002), not the index 2.
    for (const PlatformCall *call : run.CallsOf("GetHotSyncUserId")) indexes.push_back(call->arguments.at(0));
    EXPECT_EQ(indexes, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(run.CallsOf("GetHotSyncUserName").size(), 3u);
    auto directoryQueries = run.CallsOf("GetHotSyncUserDirectory");
    ASSERT_EQ(directoryQueries.size(), 1u);
    EXPECT_EQ(directoryQueries[0]->arguments.at(0), std::to_string(users[2].id));

    ExpectLibraryPlaced(users[2]);
    ExpectFullRegistration(users[2]);
    EXPECT_EQ(Queue(users[2]), std::vector<std::string>{(cwd_ / "Lenfol.prc").string()});
    for (size_t i : {0u, 1u, 3u, 4u}) {
        EXPECT_FALSE(fs::exists(root_ / users[i].directory / "Lenfol")) << users[i].name;
        EXPECT_TRUE(Queue(users[i]).empty()) << users[i].name;
    }
}

// Enter picks the box's default button; the answer recorded for it must be 7, and no registration
// follows.
TEST_F(InstallerTest, EnterTakesTheDefaultButtonNo) {
    AddUser("Solo", 7, "Solo");
    ProgramRun run = Run(kInstaller, "enter");
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].answer, 7);
    standin::ConduitEntry conduit;
    EXPECT_FALSE(Registration(&conduit));
}

// One accepted user with both files present: the whole run is checked as one exact call sequence,
// so any added, dropped or reordered call fails it. Each box is preceded by GetFocus, the owner
// ShowBox asks for.
TEST_F(InstallerTest, FullInstallMakesItsCallsInOrder) {
    standin::UserEntry user = AddUser("Jane Smith", 4242, "SmithJ");
    ProgramRun run = Run(kInstaller, "yes");
    const std::vector<std::string> expected = {
        "GetHotSyncUserCount", "GetHotSyncUserId", "GetHotSyncUserName", "GetFocus",
        "MessageBoxA", "GetHotSyncUserDirectory", "GetCurrentDirectoryA",
        "GetHotSyncDirectory", "CreateDirectoryA", "CreateDirectoryA", "CopyFileA",
        "GetFileAttributesA", "InstallConduit", "SetConduitCreatorName", "SetConduitDirectory",
        "SetConduitFileName", "SetConduitTitle", "SetConduitRemoteFile",
        "NotifyHotSyncManager", "GetFileAttributesA", "QueueHandheldInstall", "Sleep",
        "GetFocus", "MessageBoxA"};
    EXPECT_EQ(run.Operations(), expected);
    auto lookups = run.CallsOf("GetFileAttributesA");
    // The first attribute lookup is on the copied library, the second on Lenfol.prc in the current
    // directory, both spelled with backslashes as the installer builds them.
    EXPECT_EQ(lookups.at(0)->arguments.at(0), UserPathText(user, kLibraryPiece));
    EXPECT_EQ(lookups.at(1)->arguments.at(0), cwd_.string() + "\\Lenfol.prc");

    // Each HotSync text query is given the 512-byte buffer size as its last argument, matching
    // kSetupTextCapacity.
    for (const char *query : {"GetHotSyncUserName", "GetHotSyncUserDirectory", "GetHotSyncDirectory"}) {
        EXPECT_EQ(run.CallsOf(query).at(0)->arguments.back(), "512") << query;
    }
    EXPECT_EQ(run.CallsOf("GetCurrentDirectoryA").at(0)->arguments.at(0), "512");
    auto creates = run.CallsOf("CreateDirectoryA");
    EXPECT_EQ(creates.at(0)->arguments.at(0), UserPathText(user, "\\Lenfol"));
    EXPECT_EQ(creates.at(1)->arguments.at(0), UserPathText(user, "\\Lenfol\\Conduit"));
    const PlatformCall *copy = run.CallsOf("CopyFileA").at(0);
    // The copy goes from the current directory to the user's conduit folder; its last argument is
    // passed as 0.
    EXPECT_EQ(copy->arguments, (std::vector<std::string>{cwd_.string() + "\\Lenfol.dll",
                                                         UserPathText(user, kLibraryPiece), "0"}));
    EXPECT_EQ(run.CallsOf("InstallConduit").at(0)->arguments, (std::vector<std::string>{"LnFo", "1"}));
    EXPECT_EQ(run.CallsOf("NotifyHotSyncManager").at(0)->arguments, (std::vector<std::string>{"2", "0"}));
    EXPECT_EQ(run.CallsOf("QueueHandheldInstall").at(0)->arguments,
              (std::vector<std::string>{"Jane Smith", cwd_.string() + "\\Lenfol.prc"}));
    EXPECT_EQ(run.CallsOf("Sleep").at(0)->arguments.at(0), "5000");

    ASSERT_EQ(run.boxes.size(), 2u);
    ExpectBox(run.boxes[1], kFullSuccess, "Lensfolio: Success", 64);
    ExpectLibraryPlaced(user);
    ExpectFullRegistration(user);
    EXPECT_EQ(Queue(user), std::vector<std::string>{(cwd_ / "Lenfol.prc").string()});
}

// As when the installer is started from a shortcut or a command prompt in
// another folder: nothing may be registered for a library that is not there.
TEST_F(InstallerTest, MissingLibraryInTheCurrentDirectoryStopsBeforeTheRegistration) {
    // The missing library is found only after the Conduit folder was created, so the folders stay,
    // but there is no library, registration, InstallConduit call or queue entry.
    standin::UserEntry user = AddUser("Jane Smith", 4242, "SmithJ");
    fs::remove(cwd_ / "Lenfol.dll");
    ProgramRun run = Run(kInstaller, "yes");
    ASSERT_EQ(run.boxes.size(), 2u);
    ExpectBox(run.boxes[1], "Could not copy Lenfol.dll from " + cwd_.string() + kCopyAdvice,
              "Lensfolio: Copy Error", 16);
    EXPECT_TRUE(fs::is_directory(UserPath(user.directory, "\\Lenfol\\Conduit")));
    EXPECT_FALSE(fs::exists(UserPath(user.directory, kLibraryPiece)));
    standin::ConduitEntry conduit;
    EXPECT_FALSE(Registration(&conduit));
    EXPECT_TRUE(run.CallsOf("InstallConduit").empty());
    EXPECT_TRUE(Queue(user).empty());
}

// Lenfol.prc that is not there, or that the install aide refuses, is not
// queued; the conduit is installed all the same, and the box says both.
struct NotQueuedCase {
    const char *name;
    bool application;   // Lenfol.prc in the current directory
    // HOTSYNC_FAIL specification for the run; empty means no injected failure.
    std::string faults;
    // False where InstallConduit is made to answer -1005, which leaves no registration, so its
    // fields are not checked.
    bool freshRegistration;
    std::string textHead;  // before the path the box names
    std::string textTail;
    bool namesTheFile;  // the path is the file's, else its folder's
};

class InstallerNotQueuedTest : public InstallerTest,
                               public ::testing::WithParamInterface<NotQueuedCase> {};

// Whatever the cause, the installer still sleeps once and reaches the warning box;
// QueueHandheldInstall is called only when Lenfol.prc exists, and the queue ends empty either way.
TEST_P(InstallerNotQueuedTest, SaysTheConduitIsInstalledAndLenfolPrcIsNot) {
    const NotQueuedCase &c = GetParam();
    standin::UserEntry user = AddUser("Jane Smith", 4242, "SmithJ");
    if (!c.application) fs::remove(cwd_ / "Lenfol.prc");
    ProgramRun run = Run(kInstaller, "yes", c.faults);
    ASSERT_EQ(run.boxes.size(), 2u);
    // A missing file is reported by its folder, a refused file by its own path.
    const std::string named = c.namesTheFile ? cwd_.string() + "\\Lenfol.prc" : cwd_.string();
    ExpectBox(run.boxes[1], c.textHead + named + c.textTail, "Lensfolio: Handheld Install Error", 48);
    EXPECT_EQ(run.CallsOf("Sleep").size(), 1u);
    EXPECT_EQ(run.CallsOf("QueueHandheldInstall").size(), c.application ? 1u : 0u);
    ExpectLibraryPlaced(user);
    if (c.freshRegistration) ExpectFullRegistration(user);
    EXPECT_TRUE(Queue(user).empty());
}

const char kNotQueued[] = "The conduit is installed, but Lenfol.prc was not queued for the handheld: ";

// Fault specifications are the operation, 1 and a status joined by colons; the second case
// combines a missing Lenfol.prc with a reinstall answer, the third makes the queue call fail.
INSTANTIATE_TEST_SUITE_P(
    Causes, InstallerNotQueuedTest,
    ::testing::Values(
        NotQueuedCase{"NoLenfolPrc", false, "", true,
                      kNotQueued + std::string("there is no Lenfol.prc in "),
                      ". Put Lenfol.prc there and run the installer again.", false},
        NotQueuedCase{"NoLenfolPrcOnAReinstall", false, "InstallConduit:1:-1005", false,
                      kNotQueued + std::string("there is no Lenfol.prc in "),
                      ". Put Lenfol.prc there and run the installer again.", false},
        NotQueuedCase{"RefusedByTheInstallAide", true, "QueueHandheldInstall:1:0x4002", true,
                      kNotQueued + std::string("HotSync refused to queue "),
                      ". Install Lenfol.prc with the HotSync Manager's install tool.", true}),
    [](const ::testing::TestParamInfo<NotQueuedCase> &info) { return std::string(info.param.name); });

// A registration for LnFo already exists with another library path, and an old library sits at the
// target. The installer keeps the registration as it is and writes no settings, shows the short
// success text, yet still replaces the library, notifies once and queues Lenfol.prc.
TEST_F(InstallerTest, ExistingRegistrationIsKeptAndTheLibraryReplaced) {
    standin::UserEntry user = AddUser("Jane Smith", 4242, "SmithJ");
    standin::ConduitEntry old;
    old.creator = "LnFo";
    old.conduitType = 1;
    old.creatorName = "C:\\Elsewhere\\Lenfol.dll";
    Register(old);
    fs::create_directories(UserPath(user.directory, "\\Lenfol\\Conduit"));
    WriteAll(UserPath(user.directory, kLibraryPiece), "old build");

    ProgramRun run = Run(kInstaller, "yes");
    ASSERT_EQ(run.boxes.size(), 2u);
    ExpectBox(run.boxes[1], kShortSuccess, "Lensfolio: Success", 64);
    ExpectLibraryPlaced(user);
    standin::ConduitEntry conduit;
    ASSERT_TRUE(Registration(&conduit));
    EXPECT_EQ(conduit.creatorName, "C:\\Elsewhere\\Lenfol.dll");
    EXPECT_FALSE(conduit.pcDirectory || conduit.pcFileName || conduit.title || conduit.remoteFile);
    EXPECT_TRUE(run.CallsOf("SetConduitCreatorName").empty());
    EXPECT_EQ(run.CallsOf("NotifyHotSyncManager").size(), 1u);
    EXPECT_EQ(Queue(user), std::vector<std::string>{(cwd_ / "Lenfol.prc").string()});
}

// One row per failure of the installer's failure table.
struct InstallerFailure {
    // Operation made to fail in the run, with status as the result injected for it.
    const char *operation;
    const char *status;
    const char *text;
    const char *title;
    // How many settings, in the order creator name, PC directory, PC file name, title, remote
    // file, must be written before the failure.
    int fieldsWritten;  // -1: no registration at all
};

// googletest prints a parameter through PrintTo; only the operation is printed, which is enough to
// identify the row.
void PrintTo(const InstallerFailure &row, std::ostream *out) { *out << row.operation; }

class InstallerFailureTest : public InstallerTest,
                             public ::testing::WithParamInterface<InstallerFailure> {};

// Every row ends the run at its error box with style 16: nothing is queued, the HotSync manager is
// not notified and there is no pause.
TEST_P(InstallerFailureTest, ShowsItsBoxAndLeavesTheEarlierSteps) {
    const InstallerFailure &row = GetParam();
    standin::UserEntry user = AddUser("Jane Smith", 4242, "SmithJ");
    ProgramRun run = Run(kInstaller, "yes", std::string(row.operation) + ":1:" + row.status);
    ASSERT_EQ(run.boxes.size(), 2u);
    ExpectBox(run.boxes[1], row.text, row.title, 16);
    EXPECT_TRUE(Queue(user).empty());
    EXPECT_TRUE(run.CallsOf("NotifyHotSyncManager").empty());
    EXPECT_TRUE(run.CallsOf("Sleep").empty());

    // Only the HotSync directory lookup fails before the folders are made; every other row fails
    // after the library was copied.
    bool directoryLookupFailed = std::string(row.operation) == "GetHotSyncDirectory";
    EXPECT_EQ(fs::exists(root_ / user.directory / "Lenfol"), !directoryLookupFailed);
    if (!directoryLookupFailed) ExpectLibraryPlaced(user);

    standin::ConduitEntry conduit;
    // A registration exists exactly for rows with fieldsWritten of 0 or more, the failures after
    // InstallConduit succeeded.
    ASSERT_EQ(Registration(&conduit), row.fieldsWritten >= 0);
    if (row.fieldsWritten < 0) return;
    const bool written[] = {bool(conduit.creatorName), bool(conduit.pcDirectory),
                            bool(conduit.pcFileName), bool(conduit.title), bool(conduit.remoteFile)};
    // The written settings form a prefix: for the SetConduitTitle row fieldsWritten is 3, so
    // creator name, PC directory and PC file name are set, and title and remote file are not.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(written[i], i < row.fieldsWritten) << "setting " << i;
    if (row.fieldsWritten > 0) {
        EXPECT_EQ(conduit.creatorName, UserPathText(user, kLibraryPiece));
    }
    if (row.fieldsWritten > 1) {
        EXPECT_EQ(conduit.pcDirectory, "Lenfol");
    }
}

// Rows follow the installer's order of calls, so fieldsWritten grows by one from
// SetConduitCreatorName to SetConduitRemoteFile.
INSTANTIATE_TEST_SUITE_P(
    FailureTable, InstallerFailureTest,
    ::testing::Values(
        InstallerFailure{"GetHotSyncDirectory", "0x4002", "Could not find HotSync directory!",
                         "Lensfolio: HotSync Directory Error", -1},
        InstallerFailure{"InstallConduit", "-1", "Could not install conduit!",
                         "Lensfolio: Conduit Error", -1},
        InstallerFailure{"SetConduitCreatorName", "0x4011", "Could not set creator name!",
                         "Lensfolio: Name Error", 0},
        InstallerFailure{"SetConduitDirectory", "0x4011", "Could not set PC directory!",
                         "Lensfolio: Directory Error", 1},
        InstallerFailure{"SetConduitFileName", "0x4011", "Could not set PC filename!",
                         "Lensfolio: PC Filename Error", 2},
        InstallerFailure{"SetConduitTitle", "0x4011", "Could not set title!",
                         "Lensfolio: Title Error", 3},
        InstallerFailure{"SetConduitRemoteFile", "0x4011", "Could not set remote file!",
                         "Lensfolio: HH Filename Error", 4}),
    [](const ::testing::TestParamInfo<InstallerFailure> &info) {
        return std::string(info.param.operation);
    });

// -1005 from InstallConduit is taken as already installed: the short success text and no
// registration written, yet the library is placed and Lenfol.prc queued.
TEST_F(InstallerTest, InstallAnsweringAlreadyInstalledGivesTheShortMessage) {
    standin::UserEntry user = AddUser("Jane Smith", 4242, "SmithJ");
    ProgramRun run = Run(kInstaller, "yes", "InstallConduit:1:-1005");
    ASSERT_EQ(run.boxes.size(), 2u);
    ExpectBox(run.boxes[1], kShortSuccess, "Lensfolio: Success", 64);
    ExpectLibraryPlaced(user);
    standin::ConduitEntry conduit;
    EXPECT_FALSE(Registration(&conduit));
    EXPECT_EQ(Queue(user).size(), 1u);
}

// Texts that would not fit 511 characters stop the run with one box.
class InstallerLengthTest : public InstallerTest {
protected:
    // The prompt is 68 characters besides the name.
    static constexpr size_t kLongestName = 511 - 68;
    // A current directory of the given length, made below the scratch directory.
    fs::path CurrentDirectoryOfLength(size_t length) {
        // Appends components of up to 200 'c' characters; each adds its length plus a separator,
        // so the loop ends with the path exactly `length` long. With a 40-character scratch path
        // and length 500: 241, then 442, then a piece of 57 gives 500.
        fs::path directory = scratch_;
        while (directory.string().size() + 1 < length) {
            size_t piece = std::min<size_t>(200, length - directory.string().size() - 1);
            directory /= std::string(piece, 'c');
        }
        fs::create_directories(directory);
        WriteAll(directory / "Lenfol.dll", "conduit library, new build");
        WriteAll(directory / "Lenfol.prc", "handheld application");
        return directory;
    }
};

// kLongestName is 443, and with the 68 other characters the prompt is 511 long, the largest that
// fits 512 bytes with its NUL.
TEST_F(InstallerLengthTest, PromptOfExactly511CharactersIsShown) {
    AddUser(std::string(kLongestName, 'n'), 1, "N");
    ProgramRun run = Run(kInstaller, "no");
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text.size(), 511u);
    EXPECT_EQ(run.boxes[0].title, kPromptTitle);
}

// One character more: the first user's prompt does not fit, so the run shows the length box and
// stops; the second user is not reached, as only one id query is made.
TEST_F(InstallerLengthTest, LongerUserNameStopsBeforeAnyPrompt) {
    AddUser(std::string(kLongestName + 1, 'n'), 1, "N");
    AddUser("Second", 2, "S");
    ProgramRun run = Run(kInstaller, "yes,yes");
    ASSERT_EQ(run.boxes.size(), 1u);
    ExpectBox(run.boxes[0], "User name too long!", "Lensfolio: Length Error", 16);
    EXPECT_EQ(run.CallsOf("GetHotSyncUserId").size(), 1u);
    EXPECT_TRUE(run.CallsOf("GetHotSyncDirectory").empty());
}

// The harness sizes the user directory so the built library path is 511 characters, the longest
// the buffer holds.
TEST_F(InstallerLengthTest, LibraryPathOfExactly511CharactersIsUsed) {
    const standin::UserEntry user = AddUserWithLibraryPathOf(511);
    ProgramRun run = Run(kInstaller, "yes");
    ASSERT_EQ(run.boxes.size(), 2u);
    ExpectBox(run.boxes[1], kFullSuccess, "Lensfolio: Success", 64);
    EXPECT_EQ(UserPathText(user, kLibraryPiece).size(), 511u);
    ExpectLibraryPlaced(user);
}

// At 512 characters the path is refused before any folder is created or conduit installed; the
// prompt is the first box, the length error the second.
TEST_F(InstallerLengthTest, LongerLibraryPathStopsBeforeAnythingIsCreated) {
    const standin::UserEntry user = AddUserWithLibraryPathOf(512);
    ProgramRun run = Run(kInstaller, "yes");
    ASSERT_EQ(run.boxes.size(), 2u);
    ExpectBox(run.boxes[1], "Path too long!", "Lensfolio: Length Error", 16);
    EXPECT_FALSE(fs::exists(root_ / user.directory / "Lenfol"));
    EXPECT_TRUE(run.CallsOf("CreateDirectoryA").empty());
    EXPECT_TRUE(run.CallsOf("InstallConduit").empty());
    EXPECT_TRUE(Queue(user).empty());
}

TEST_F(InstallerLengthTest, CurrentDirectoryAtTheLimitIsUsed) {
    standin::UserEntry user = AddUser("Jane Smith", 4242, "SmithJ");
    // The installer joins a backslash and Lenfol.dll (11 characters) to the current directory, so
    // 500 characters give a 511-character source path.
    fs::path directory = CurrentDirectoryOfLength(511 - 11);
    ProgramRun run = Run(kInstaller, "yes", "", directory);
    ASSERT_EQ(run.boxes.size(), 2u);
    ExpectBox(run.boxes[1], kFullSuccess, "Lensfolio: Success", 64);
    ExpectLibraryPlaced(user);
}

TEST_F(InstallerLengthTest, LongerCurrentDirectoryStopsBeforeAnythingIsCreated) {
    standin::UserEntry user = AddUser("Jane Smith", 4242, "SmithJ");
    // 501 characters make that path 512 long, which does not fit; the run stops with the length
    // box before anything is created.
    fs::path directory = CurrentDirectoryOfLength(512 - 11);
    ProgramRun run = Run(kInstaller, "yes", "", directory);
    ASSERT_EQ(run.boxes.size(), 2u);
    ExpectBox(run.boxes[1], "Path too long!", "Lensfolio: Length Error", 16);
    EXPECT_FALSE(fs::exists(root_ / user.directory / "Lenfol"));
    EXPECT_TRUE(run.CallsOf("InstallConduit").empty());
}

}  // namespace
