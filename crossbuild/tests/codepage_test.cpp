// A user whose directory name needs the ANSI code page, from install to
// uninstall: the setup programs, then Lenfol.dll loaded from where the
// installer put it, a HotSync each way, the uninstaller. The test program
// leaves the C runtime in the "C" locale, as a HotSync Manager built with
// another runtime does; LENSFOLIO_HOST_LOCALE=system sets it from the system
// first, as hotsync.exe does. Wine takes the ANSI code page from LANG;
// LENSFOLIO_CODE_PAGE names the one the run must have.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop.h"
#include "platform.h"
#include "process.h"
#include "standin.h"
#include "standin/pdb.h"
#include "test_files.h"
#include "workshop/conduit_library.h"
#include "workshop/paths.h"

// platform.h declares its Windows calls with plain types, so <windows.h>
// cannot come in; these are declared the same way.
extern "C" {
// GetACP gives the ANSI code page of this process. SetUp checks it against LENSFOLIO_CODE_PAGE and
// uses it to pick the user.
uint32_t WIN_CALL GetACP(void);
// RunSetup sets HOTSYNC_ROOT and HOTSYNC_ANSWERS through this call before it starts each setup
// program.
int32_t WIN_CALL SetEnvironmentVariableA(const char *name, const char *value);
}

namespace {

// One test user for each code page: the directory name as raw bytes, and the wide letters those
// bytes must read as. SetUp checks that the two agree before it builds anything on them.
struct AnsiUser {
    uint32_t codePage;
    const char *directory;  // in that code page
    const wchar_t *letters;  // what it reads as there
};

// Letters beyond Latin-1 in each; in 932 the second byte of 表 is a backslash.
const AnsiUser kUsers[] = {
    {1252, "Zo\xEB\x8Aimek", L"Zo\u00EB\u0160imek"},
    {1250, "Ji\xF8\xED", L"Ji\u0159\u00ED"},
    {1251, "\xC8\xE2\xE0\xED", L"\u0418\u0432\u0430\u043D"},
    {932, "\x95\x5C\x8C\x76\x8E\x5A", L"\u8868\u8A08\u7B97"},
};

// An unset variable comes back as an empty string, so callers treat unset and set-to-empty the
// same way.
std::string Env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Converts through the ANSI code page, not the C runtime locale, so the result does not depend on
// LENSFOLIO_HOST_LOCALE. The buffer starts at one wide character per byte and is cut to the count
// the call returns. For example, the six bytes of the 932 name end as three letters. A failing
// call (n of zero or less) gives an empty string, which then fails the comparison in SetUp.
std::wstring Letters(const std::string &text) {
    std::wstring wide(text.size(), L'\0');
    const int32_t n = MultiByteToWideChar(kCodePageAnsi, 0, text.data(),
                                          static_cast<int32_t>(text.size()), &wide[0],
                                          static_cast<int32_t>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

// Files named in the ANSI code page, whatever locale the runtime is in.
std::filesystem::path Ansi(const std::string &path) { return workshop::FsPath(path); }

std::vector<std::string> Tree(const std::string &directory) { return ListTree(directory); }

// Expected listings go through Sorted so they can be written in any order and still match what
// Tree returns.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class AnsiUserLife : public ::testing::Test {
protected:
    // The order matters: check the code page, pick the user, skip if there is none, and confirm
    // the name's bytes. Only then is the locale set and the scratch tree built.
    void SetUp() override {
        const std::string expected = Env("LENSFOLIO_CODE_PAGE");
        if (!expected.empty()) {
            // Stops at once when LANG led Wine to a different code page, rather than quietly
            // testing some other user.
            ASSERT_EQ(std::to_string(GetACP()), expected) << "LANG gave Wine another code page";
        }
        for (const AnsiUser &u : kUsers) {
            // Each code page appears only once in kUsers, so at most one entry matches.
            if (u.codePage == GetACP()) user_ = &u;
        }
        // A code page outside 1252, 1250, 1251 and 932 has no user, so the test is skipped rather
        // than failed.
        if (user_ == nullptr) GTEST_SKIP() << "no user for code page " << GetACP();
        // Guards the table itself: if the bytes read as other letters here, every later step would
        // test a different name.
        ASSERT_EQ(Letters(user_->directory), user_->letters);
        // Without this the runtime stays in the "C" locale.
        if (Env("LENSFOLIO_HOST_LOCALE") == "system") {
            ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
        }
        ASSERT_FALSE(scratch_.empty());
        // create_directories returns true only when it made the folder, so a Lensfolio folder left
        // in scratch fails here.
        ASSERT_TRUE(std::filesystem::create_directories(Ansi(Distribution())));
        WriteAll(Ansi(Distribution() + "\\Lenfol.dll"), ReadAll(std::string(LENFOL_DLL_DIR) + "\\Lenfol.dll"));
        WriteAll(Ansi(Distribution() + "\\Lenfol.prc"), "handheld application");
        // Name and directory are both the ANSI bytes, so the setup programs and the conduit meet
        // that name in the user list as well as in paths.
        AddUserDir(Root(), user_->directory, 7, user_->directory);
    }

    std::string Root() const { return scratch_ + "\\HotSync"; }
    std::string Distribution() const { return scratch_ + "\\Lensfolio"; }
    std::string Dir() const { return user_->directory; }
    // Every path here is a narrow string in the ANSI code page, and each passes through Ansi
    // before it touches the filesystem.
    std::string AppDir() const { return Root() + "\\" + Dir() + "\\Lenfol"; }

    void RunSetup(const std::string &program) {
        // Points the setup program at the scratch root, and answers yes to each prompt it shows.
        SetEnvironmentVariableA("HOTSYNC_ROOT", Root().c_str());
        SetEnvironmentVariableA("HOTSYNC_ANSWERS", "yes");
        const std::string exe = std::filesystem::current_path().string() + "\\" + program + "_scripted.exe";
        // The distribution folder is passed as the place to run from, because that is where the
        // installer looks for Lenfol.dll and Lenfol.prc.
        const ProcessResult run = RunChild(exe, {}, scratch_ + "\\" + program, Distribution());
        ASSERT_EQ(run.exitCode, 0) << program << run.out << run.err;
    }

    int32_t Sync(OpenConduitFn openConduit, int32_t syncType) {
        SyncProperties properties{};
        properties.syncType = syncType;
        // The trailing backslash is part of the value. snprintf cuts a path longer than the field
        // rather than overrunning it.
        std::snprintf(properties.pathName, sizeof properties.pathName, "%s\\", AppDir().c_str());
        // The log is cleared first, so LogLines afterwards shows only this sync.
        StandinClearLog();
        return openConduit(nullptr, &properties);
    }

    // user_ points into kUsers and is set only by SetUp.
    const AnsiUser *user_ = nullptr;
    ScratchDir scratchDir_{"codepage-scratch", std::filesystem::current_path()};
    // Members are initialised in declaration order, so scratchDir_ must stay above scratch_.
    const std::string scratch_ = scratchDir_.Path();
};

using Log = std::vector<LogLine>;

TEST_F(AnsiUserLife, InstallBothDirectionsUninstall) {
    const std::string dir = Dir() + "\\";
    RunSetup("installer");
    // The installer has made the user's Lenfol tree under the ANSI directory and queued the
    // handheld application.
    EXPECT_EQ(Tree(Root()), Sorted({"conduits.ini", "users.ini", Dir(), dir + "Lenfol",
                                    dir + "Lenfol\\Conduit", dir + "Lenfol\\Conduit\\Lenfol.dll",
                                    dir + "install.queue"}));
    const std::string library = AppDir() + "\\Conduit\\Lenfol.dll";
    // The registration names the installed library by its full ANSI path, the same path the load
    // below uses.
    EXPECT_NE(ReadAll(Ansi(Root() + "\\conduits.ini")).find("creatorName = " + library),
              std::string::npos);
    EXPECT_NE(ReadAll(Ansi(Root() + "\\" + dir + "install.queue")).find(Distribution() + "\\Lenfol.prc"),
              std::string::npos);

    workshop::ConduitExports lenfol;
    std::string error;
    ASSERT_EQ(workshop::LoadConduitLibrary(library, &lenfol, &error), 0)
        << "the installed Lenfol.dll did not load: " << error;
    const OpenConduitFn openConduit = lenfol.openConduit;
    const std::string handheld = Root() + "\\" + dir + "handheld";
    ASSERT_TRUE(std::filesystem::create_directory(Ansi(handheld)));
    StandinSetHandheldDir(handheld.c_str());
    const std::string cameras = AppDir() + "\\Cameras.txt";
    // The user's name appears in both columns, so text in the code page must cross the conduit in
    // each direction.
    const std::vector<std::string> list = {Dir() + " F3\tNikon", "Leica M6\t" + Dir()};
    WriteAll(Ansi(cameras), list[0] + "\r\n" + list[1] + "\r\n");

    EXPECT_EQ(Sync(openConduit, kSyncTypeDesktopToHandheld), 0);
    // The expected log for this direction holds an error line for SyncOpenDB, yet still ends in
    // success. The database is then checked to hold one record per camera line.
    EXPECT_EQ(LogLines(), (Log{{kLogActivityStart, ""},
                               {kLogActivityError, "SyncOpenDB failed"},
                               {kLogActivityEndSuccess, "Lenfol"}}));
    PdbDatabase db;
    ASSERT_EQ(PdbLoad(handheld + "\\LenfolDB.pdb", &db), 0);
    EXPECT_EQ(db.records.size(), list.size());

    // Cameras.txt is removed so that the file read below can only have been written by this sync.
    ASSERT_TRUE(std::filesystem::remove(Ansi(cameras)));
    EXPECT_EQ(Sync(openConduit, kSyncTypeHandheldToDesktop), 0);
    EXPECT_EQ(LogLines(), (Log{{kLogActivityStart, ""}, {kLogActivityEndSuccess, "Lenfol"}}));
    const std::vector<std::string> lines = Lines(ReadAll(Ansi(cameras)));
    ASSERT_EQ(lines.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const std::vector<std::string> columns = Split(lines[i], '\t');
        ASSERT_GE(columns.size(), 2u) << lines[i];
        // Only the first two columns are compared, since the conduit may write more after them.
        EXPECT_EQ(columns[0] + "\t" + columns[1], list[i]);
    }
    EXPECT_EQ(Tree(AppDir()), (std::vector<std::string>{"Cameras.txt", "Conduit",
                                                        "Conduit\\Lenfol.dll"}));
    // The library is unloaded before the uninstaller runs, which deletes its directory.
    EXPECT_EQ(workshop::UnloadConduitLibrary(&lenfol), 0);

    RunSetup("uninstaller");
    EXPECT_EQ(ReadAll(Ansi(Root() + "\\conduits.ini")).find("[LnFo]"), std::string::npos);
    // The uninstaller removes the Lenfol tree and the [LnFo] registration. The handheld database
    // and install.queue are left in place.
    EXPECT_EQ(Tree(Root()), Sorted({"conduits.ini", "users.ini", Dir(), dir + "handheld",
                                    dir + "handheld\\LenfolDB.pdb", dir + "install.queue"}));
}

}  // namespace
