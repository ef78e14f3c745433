// The stand-in HotSync log: entries in memory, the one-line-per-entry file,
// and injected faults.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "standin.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// The status the injected faults return.
constexpr int32_t kInjected = 0x10C;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // HOTSYNC_LOG picks the log file when none is chosen, so it is cleared around each test.
        unsetenv("HOTSYNC_LOG");
        StandinReset();
    }
    void TearDown() override {
        unsetenv("HOTSYNC_LOG");
        StandinSetLogFile(nullptr);
        StandinClearLog();
        StandinClearFaults();
    }

    ScratchDir scratch_{"log_test"};
    // Declared after scratch_, so the scratch directory exists before its path is read.
    const std::string dir_ = scratch_.Path();
};

TEST_F(LogTest, KeepsEntriesInOrder) {
    EXPECT_EQ(LogAddEntry("", kLogActivityStart, 0), 0);
    EXPECT_EQ(LogAddEntry("SyncOpenDB failed", kLogActivityError, 0), 0);
    EXPECT_EQ(LogAddFormattedEntry(kLogActivityError, 0, "fopen(%s) failed", "C:\\u\\Cameras.txt"), 0);
    EXPECT_EQ(LogAddEntry("Lensfolio - sync configured to Do Nothing", kLogActivityDoNothing, 0), 0);
    ASSERT_EQ(StandinLogCount(), 4u);
    // Activities read back as numbers: start 19, error 22, do nothing -1. Index 4 is past the end
    // and gives a null text with activity 0.
    EXPECT_EQ(StandinLogActivity(0), 19);
    EXPECT_STREQ(StandinLogText(0), "");
    EXPECT_EQ(StandinLogActivity(1), 22);
    EXPECT_STREQ(StandinLogText(1), "SyncOpenDB failed");
    EXPECT_STREQ(StandinLogText(2), "fopen(C:\\u\\Cameras.txt) failed");
    EXPECT_EQ(StandinLogActivity(3), -1);
    EXPECT_EQ(StandinLogText(4), nullptr);
    EXPECT_EQ(StandinLogActivity(4), 0);
    StandinClearLog();
    EXPECT_EQ(StandinLogCount(), 0u);
}

TEST_F(LogTest, FormatsEntriesOfAnyLength) {
    const std::string path(5000, 'p');
    // A 5000-character argument shows the formatted text has no fixed length limit.
    EXPECT_EQ(LogAddFormattedEntry(22, 0, "%s was not there: Synced Stopped (%d)", path.c_str(), -7), 0);
    ASSERT_EQ(StandinLogCount(), 1u);
    EXPECT_EQ(std::string(StandinLogText(0)), path + " was not there: Synced Stopped (-7)");
    // An empty result is stored as "", not dropped.
    EXPECT_EQ(LogAddFormattedEntry(22, 0, "%s", ""), 0);
    EXPECT_STREQ(StandinLogText(1), "");
}

TEST_F(LogTest, RefusesMissingText) {
    const char *none = nullptr;
    // A null text or format is refused, and nothing is stored.
    EXPECT_EQ(LogAddEntry(none, 22, 0), kStandinErrBadArgument);
    EXPECT_EQ(LogAddFormattedEntry(22, 0, none, 1), kStandinErrBadArgument);
    EXPECT_EQ(StandinLogCount(), 0u);
}

TEST_F(LogTest, WritesOneEscapedLinePerEntry) {
    const std::string path = dir_ + "/HotSync.log";
    // Existing lines are kept: entries are appended.
    WriteAll(path, "earlier\n");
    StandinSetLogFile(path.c_str());
    EXPECT_EQ(LogAddEntry("", 19, 0), 0);
    EXPECT_EQ(LogAddEntry("tab\there", 22, 0), 0);
    EXPECT_EQ(LogAddFormattedEntry(22, 0, "two%clines", '\n'), 0);
    EXPECT_EQ(LogAddEntry("C:\\dir\\n", 20, 0), 0);
    // Each line is the activity, a tab, then the text with tab, newline and backslash escaped. For
    // example, "C:\dir\n" becomes "C:\\dir\\n".
    EXPECT_EQ(ReadAll(path),
              "earlier\n19\t\n22\ttab\\there\n22\ttwo\\nlines\n20\tC:\\\\dir\\\\n\n");
    EXPECT_STREQ(StandinLogText(1), "tab\there");  // memory keeps the text as given
}

TEST_F(LogTest, TheFileComesFromTheEnvironmentUnlessChosen) {
    const std::string fromEnv = dir_ + "/env.log";
    const std::string chosen = dir_ + "/chosen.log";
    setenv("HOTSYNC_LOG", fromEnv.c_str(), 1);
    // With no file chosen, HOTSYNC_LOG names it.
    StandinSetLogFile(nullptr);
    EXPECT_EQ(LogAddEntry("to env", 22, 0), 0);
    StandinSetLogFile(chosen.c_str());
    EXPECT_EQ(LogAddEntry("to chosen", 22, 0), 0);
    EXPECT_EQ(ReadAll(fromEnv), "22\tto env\n");
    EXPECT_EQ(ReadAll(chosen), "22\tto chosen\n");
    unsetenv("HOTSYNC_LOG");
    // "" means memory only, even when the variable is unset.
    StandinSetLogFile("");
    EXPECT_EQ(LogAddEntry("memory only", 22, 0), 0);
    // Only env.log and chosen.log exist: the memory-only entry made no file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);
    EXPECT_EQ(StandinLogCount(), 3u);
}

TEST_F(LogTest, AnUnwritableFileStillKeepsTheEntry) {
    StandinSetLogFile((dir_ + "/missing/HotSync.log").c_str());
    // The write fails with kStandinErrIo, yet the entry is still kept in memory.
    EXPECT_EQ(LogAddEntry("kept", 22, 0), kStandinErrIo);
    ASSERT_EQ(StandinLogCount(), 1u);
    EXPECT_STREQ(StandinLogText(0), "kept");
}

// One way of adding an entry, with the call name that faults and counts use.
struct LogOp {
    const char *name;
    std::function<int32_t(const char *)> add;
};

// gtest prints the parameter by this name.
void PrintTo(const LogOp &op, std::ostream *os) { *os << op.name; }

class LogFaultTest : public LogTest, public ::testing::WithParamInterface<LogOp> {};

TEST_P(LogFaultTest, AFiredFaultDropsTheEntry) {
    const std::string path = dir_ + "/HotSync.log";
    StandinSetLogFile(path.c_str());
    StandinFailCall(GetParam().name, 1, kInjected, 0);
    // A fired fault keeps the entry out of both memory and the file.
    EXPECT_EQ(GetParam().add("first"), kInjected);
    EXPECT_EQ(GetParam().add("second"), 0);
    // Armed this way, the next two calls both fail.
    StandinFailCall(GetParam().name, 3, kInjected, 1);
    EXPECT_EQ(GetParam().add("third"), kInjected);
    EXPECT_EQ(GetParam().add("fourth"), kInjected);
    ASSERT_EQ(StandinLogCount(), 1u);
    EXPECT_STREQ(StandinLogText(0), "second");
    EXPECT_EQ(ReadAll(path), "22\tsecond\n");
    // Failed calls are counted too: four calls, one stored.
    EXPECT_EQ(StandinCallCount(GetParam().name), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, LogFaultTest,
    ::testing::Values(LogOp{"LogAddEntry", [](const char *t) { return LogAddEntry(t, 22, 0); }},
                      LogOp{"LogAddFormattedEntry",
                            [](const char *t) { return LogAddFormattedEntry(22, 0, "%s", t); }}));

}  // namespace
