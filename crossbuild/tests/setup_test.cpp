// The installer and the uninstaller end to end under Wine: the same sources
// as the deliverables, linked to the stand-in's scripted MessageBoxA (answers
// from HOTSYNC_ANSWERS, every box in the HOTSYNC_TRACE), with the real KERNEL32
// doing the directories and files and the stand-in HotSync DLLs answering.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "call_trace.h"
#include "desktop.h"
#include "process.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// One MessageBoxA call as the trace recorded it. Every field is kept as text, so it compares
// directly with the expected literals.
struct Box {
    std::string title;
    std::string text;
    std::string style;
    std::string answer;
    // Needed by EXPECT_EQ on vectors of boxes.
    bool operator==(const Box &o) const {
        return title == o.title && text == o.text && style == o.style && answer == o.answer;
    }
};

// Lets gtest print a failing box as caption, text, style and answer.
std::ostream &operator<<(std::ostream &out, const Box &box) {
    return out << "[" << box.title << "] " << box.text << " style " << box.style << " answer "
               << box.answer;
}

// The trace gives style and result as decimal text, so these are kept as strings and compared as
// strings.
const char kPromptStyle[] = "291";
const char kYes[] = "6";
const char kNo[] = "7";
const char kOk[] = "1";

// Each test gets a fresh scratch folder: an empty HotSync root, and a distribution folder holding
// the built Lenfol.dll and a placeholder Lenfol.prc.
class SetupProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.empty());
        // create_directories returns true only when it made the folder, so leftover folders fail
        // the setup.
        ASSERT_TRUE(fs::create_directories(Root()));
        ASSERT_TRUE(fs::create_directories(Distribution()));
        fs::copy_file(fs::path(LENFOL_DLL_DIR) / "Lenfol.dll", Distribution() / "Lenfol.dll");
        WriteAll(Distribution() / "Lenfol.prc", "handheld application");
    }

    fs::path Root() const { return scratch_ / "HotSync"; }
    fs::path Distribution() const { return scratch_ / "Lensfolio"; }
    fs::path AppDir(const std::string &user) const { return Root() / user / "Lenfol"; }

    // Each user's directory is named after the user. Ids count up from 100 in list order, so Ada
    // gets 100 and Bob 101.
    void AddUsers(const std::vector<std::string> &names) {
        for (size_t i = 0; i < names.size(); ++i)
            AddUserDir(Root().string(), names[i], static_cast<uint32_t>(100 + i), names[i]);
    }

    // Runs PROGRAM_scripted.exe from `folder` (the distribution folder when
    // empty); the boxes it showed.
    std::vector<Box> Run(const std::string &program, const std::string &answers,
                         const fs::path &folder = fs::path()) {
        // Any trace from an earlier run is removed first, so the boxes read back come from this
        // run alone.
        const fs::path trace = scratch_ / (program + ".trace");
        fs::remove(trace);
        SetEnvironmentVariableA("HOTSYNC_ROOT", Root().string().c_str());
        // The answers go to the boxes in the order they appear. For example, "no,yes" turns down
        // the first user's prompt and accepts the second.
        SetEnvironmentVariableA("HOTSYNC_ANSWERS", answers.c_str());
        SetEnvironmentVariableA("HOTSYNC_TRACE", trace.string().c_str());
        const fs::path exe = fs::current_path() / (program + "_scripted.exe");
        const ProcessResult run = RunChild(exe.string(), {}, (scratch_ / program).string(),
                                           (folder.empty() ? Distribution() : folder).string());
        // EXPECT rather than ASSERT: this function returns a value, and the boxes should still be
        // compared when the exit code is wrong.
        EXPECT_EQ(run.exitCode, 0) << program << run.out << run.err;
        std::vector<Box> boxes;
        for (const PlatformCall &box : CallsOf(ReadTrace(trace), "MessageBoxA")) {
            const std::vector<std::string> &a = box.arguments;  // owner, text, caption, style
            // The caption becomes the title. A recorded call without exactly four arguments is
            // dropped.
            if (a.size() == 4) boxes.push_back({a[2], a[1], a[3], std::to_string(box.result)});
        }
        return boxes;
    }

    std::string Registration() const { return ReadAll(Root() / "conduits.ini"); }

    ScratchDir scratchDir_{"setup-scratch", fs::current_path()};
    const fs::path scratch_ = scratchDir_.Path();
};

// The prompt texts must match the programs word for word. The install prompt asks for Yes, while
// the remove prompt says OK under the same style.
std::string InstallPrompt(const std::string &user) {
    return "Press Yes if you want to install the Lensfolio to " + user + "'s backup conduit.";
}

std::string RemovePrompt(const std::string &user) {
    return "Press OK if you want to remove the Lensfolio from " + user + "'s backup conduit.";
}

TEST_F(SetupProgram, InstallsForTheAcceptedUserThenUninstalls) {
    AddUsers({"Ada", "Bob"});
    // Ada is declined and Bob accepted, so only Bob should get the conduit files and registration.
    EXPECT_EQ(Run("installer", "no,yes"),
              (std::vector<Box>{
                  {"Lensfolio: Installer", InstallPrompt("Ada"), kPromptStyle, kNo},
                  {"Lensfolio: Installer", InstallPrompt("Bob"), kPromptStyle, kYes},
                  {"Lensfolio: Success",
                   "Conduit has been successfully installed.  Lensfolio will be installed on next "
                   "HotSync.",
                   "64", kOk}}));
    const fs::path library = AppDir("Bob") / "Conduit" / "Lenfol.dll";
    // The installed library must be a byte-for-byte copy of the one in the distribution folder.
    EXPECT_EQ(ReadAll(library), ReadAll(Distribution() / "Lenfol.dll"));
    EXPECT_FALSE(fs::exists(AppDir("Ada")));
    const std::string ini = Registration();
    EXPECT_NE(ini.find("[LnFo]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("creatorName = " + Root().string() + "\\Bob\\Lenfol\\Conduit\\Lenfol.dll"),
              std::string::npos)
        << ini;
    // The registration must also carry these fields. Note that the file name written is
    // Camera.txt.
    for (const char *line : {"pcDirectory = Lenfol", "pcFileName = Camera.txt",
                             "title = Lensfolio", "remoteFile = LenfolDB"}) {
        EXPECT_NE(ini.find(line), std::string::npos) << line << " missing in\n" << ini;
    }
    const std::string queue = ReadAll(Root() / "Bob" / "install.queue");
    EXPECT_NE(queue.find("Lensfolio\\Lenfol.prc"), std::string::npos) << queue;

    // A user file is put in Bob's Lenfol folder before uninstalling. Bob's whole folder must still
    // be gone afterwards.
    WriteAll(AppDir("Bob") / "Cameras.txt", "camera\n");
    EXPECT_EQ(Run("uninstaller", "no,yes"),
              (std::vector<Box>{
                  {"Lensfolio: Uninstaller", RemovePrompt("Ada"), kPromptStyle, kNo},
                  {"Lensfolio: Uninstaller", RemovePrompt("Bob"), kPromptStyle, kYes},
                  {"Lensfolio: Success", "Conduit has been successfully uninstalled.", "64", kOk}}));
    EXPECT_EQ(Registration().find("[LnFo]"), std::string::npos);
    EXPECT_FALSE(fs::exists(AppDir("Bob")));
}

TEST_F(SetupProgram, SecondInstallFindsTheRegistrationAndGivesTheShortMessage) {
    AddUsers({"Ada"});
    // The first run shows two boxes, the prompt and the success box, and leaves the registration
    // in place for the second run.
    ASSERT_EQ(Run("installer", "yes").size(), 2u);
    // With the library removed, the second run must copy it again even though it finds the
    // registration.
    fs::remove(AppDir("Ada") / "Conduit" / "Lenfol.dll");
    EXPECT_EQ(Run("installer", "yes"),
              (std::vector<Box>{
                  {"Lensfolio: Installer", InstallPrompt("Ada"), kPromptStyle, kYes},
                  {"Lensfolio: Success", "Lensfolio will be installed on next HotSync.", "64", kOk}}));
    EXPECT_TRUE(fs::exists(AppDir("Ada") / "Conduit" / "Lenfol.dll"));
}

// Started from a shortcut or a prompt in another folder, the installer finds
// no Lenfol.dll there: it registers nothing and names the folder.
TEST_F(SetupProgram, StartedFromAnotherFolderRegistersNothing) {
    AddUsers({"Ada"});
    const fs::path elsewhere = scratch_ / "Desktop";
    ASSERT_TRUE(fs::create_directories(elsewhere));
    // The copy error names the folder the installer ran from, here the Desktop folder rather than
    // the distribution folder.
    EXPECT_EQ(Run("installer", "yes", elsewhere),
              (std::vector<Box>{
                  {"Lensfolio: Installer", InstallPrompt("Ada"), kPromptStyle, kYes},
                  {"Lensfolio: Copy Error",
                   "Could not copy Lenfol.dll from " + elsewhere.string() +
                       ". Start the installer from the folder that holds Lenfol.dll and Lenfol.prc.",
                   "16", kOk}}));
    // Nothing is registered and nothing is copied when the library is not found.
    EXPECT_EQ(Registration().find("[LnFo]"), std::string::npos);
    EXPECT_FALSE(fs::exists(AppDir("Ada") / "Conduit" / "Lenfol.dll"));
}

// The release zip holds no Lenfol.prc: the conduit is installed, nothing is
// queued, and the box says so.
TEST_F(SetupProgram, WithoutLenfolPrcTheBoxSaysItWasNotQueued) {
    AddUsers({"Ada"});
    // The prompt is answered yes, but there is no application to queue.
    ASSERT_TRUE(fs::remove(Distribution() / "Lenfol.prc"));
    EXPECT_EQ(Run("installer", "yes"),
              (std::vector<Box>{
                  {"Lensfolio: Installer", InstallPrompt("Ada"), kPromptStyle, kYes},
                  {"Lensfolio: Handheld Install Error",
                   "The conduit is installed, but Lenfol.prc was not queued for the handheld: "
                   "there is no Lenfol.prc in " + Distribution().string() +
                       ". Put Lenfol.prc there and run the installer again.",
                   "48", kOk}}));
    // The conduit is still registered and copied; only the queue file is missing.
    EXPECT_NE(Registration().find("[LnFo]"), std::string::npos);
    EXPECT_TRUE(fs::exists(AppDir("Ada") / "Conduit" / "Lenfol.dll"));
    EXPECT_FALSE(fs::exists(Root() / "Ada" / "install.queue"));
}

TEST_F(SetupProgram, NoUsersMeansNoBoxAtAll) {
    // With no users there is nothing to ask about. Run still checks that both programs exit with
    // 0.
    EXPECT_TRUE(Run("installer", "yes").empty());
    EXPECT_TRUE(Run("uninstaller", "yes").empty());
}

TEST_F(SetupProgram, UninstallWithoutRegistrationLeavesTheFiles) {
    AddUsers({"Ada"});
    fs::create_directories(AppDir("Ada"));
    WriteAll(AppDir("Ada") / "Cameras.txt", "camera\n");
    // With no [LnFo] section to remove, the uninstaller shows the error box and deletes nothing
    // from the user's folder.
    EXPECT_EQ(Run("uninstaller", "yes"),
              (std::vector<Box>{
                  {"Lensfolio: Uninstaller", RemovePrompt("Ada"), kPromptStyle, kYes},
                  {"Lensfolio: Conduit Error", "Could not remove conduit!", "16", kOk}}));
    EXPECT_TRUE(fs::exists(AppDir("Ada") / "Cameras.txt"));
}

}  // namespace
