// Scratch folders that do not meet, listings, and copies that either land
// whole or say which side failed.
#include <gtest/gtest.h>

#include "workshop/files.h"

namespace {

// Each test runs in its own fresh scratch folder under the system temp directory, which is removed
// whole afterwards.
class WorkshopFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_EQ(workshop::MakeScratchDirectory("", "workshop-test-", &dir_, &error), 0) << error;
    }
    void TearDown() override { workshop::RemoveTree(dir_); }

    std::string dir_;
};

TEST_F(WorkshopFiles, ScratchFoldersAreFreshAndBelowTheirParent) {
    std::string first;
    std::string second;
    std::string error;
    // The parent does not exist yet, so MakeScratchDirectory must create made/here first; two
    // calls with the same prefix must still claim different names.
    ASSERT_EQ(workshop::MakeScratchDirectory(dir_ + "/made/here", "s-", &first, &error), 0) << error;
    ASSERT_EQ(workshop::MakeScratchDirectory(dir_ + "/made/here", "s-", &second, &error), 0) << error;
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(dir_ + "/made/here/s-", 0), 0u) << first;
    EXPECT_TRUE(workshop::IsDirectory(first));
    // ListFiles lists regular files only, so the two scratch folders do not show.
    EXPECT_EQ(workshop::ListFiles(dir_ + "/made/here"), std::vector<std::string>{});
}

TEST_F(WorkshopFiles, ListingsAreSortedAndRelative) {
    std::string error;
    ASSERT_EQ(workshop::MakeDirectories(dir_ + "/b/c", &error), 0) << error;
    ASSERT_EQ(workshop::WriteAll(dir_ + "/z.txt", "z"), 0);
    ASSERT_EQ(workshop::WriteAll(dir_ + "/b/c/a.txt", "a"), 0);
    EXPECT_EQ(workshop::ListFiles(dir_), std::vector<std::string>{"z.txt"});
    // ListTree gives paths relative to the top in sorted order, with directories included;
    // ListFiles stays at one level and skips the directory b.
    EXPECT_EQ(workshop::ListTree(dir_), (std::vector<std::string>{"b", "b/c", "b/c/a.txt", "z.txt"}));
    EXPECT_EQ(workshop::BaseName(dir_ + "/b/c/a.txt"), "a.txt");
}

TEST_F(WorkshopFiles, CopyReplacesTheTargetWholeOrSaysWhichSideFailed) {
    // 100000 bytes is more than the 65536-byte write buffer, so this body goes out through the
    // large-piece branch of Replacement::Write.
    ASSERT_EQ(workshop::WriteAll(dir_ + "/from", std::string(100000, 'x')), 0);
    ASSERT_EQ(workshop::WriteAll(dir_ + "/to", "old"), 0);
    std::string error;
    ASSERT_EQ(workshop::CopyFile(dir_ + "/from", dir_ + "/to", &error), 0) << error;
    EXPECT_TRUE(workshop::SameContent(dir_ + "/from", dir_ + "/to"));
    // A missing source gives kFileFailed, not kFileMissing, because CopyFile folds every read
    // failure into one code.
    EXPECT_EQ(workshop::CopyFile(dir_ + "/none", dir_ + "/to", &error), workshop::kFileFailed);
    EXPECT_EQ(error, "cannot copy " + dir_ + "/none to " + dir_ + "/to: cannot read the file");
    // The target's folder does not exist, so the temporary file cannot be opened and the error
    // names the write side.
    EXPECT_NE(workshop::CopyFile(dir_ + "/from", dir_ + "/gone/to", &error), 0);
    EXPECT_EQ(error, "cannot copy " + dir_ + "/from to " + dir_ + "/gone/to: cannot write the copy");
    // Neither failed copy left a .tmp file or a partial target behind.
    EXPECT_EQ(workshop::ListFiles(dir_), (std::vector<std::string>{"from", "to"}));
}

TEST_F(WorkshopFiles, MissingFileIsToldApart) {
    std::string bytes = "stale";
    EXPECT_EQ(workshop::ReadAll(dir_ + "/none", &bytes), workshop::kFileMissing);
    // ReadAll clears its output before opening the file, so the stale text does not survive a
    // missing file.
    EXPECT_EQ(bytes, "");
    // Equal content needs both reads to succeed, so two missing files do not count as the same.
    EXPECT_FALSE(workshop::SameContent(dir_ + "/none", dir_ + "/none"));
    std::string error;
    ASSERT_EQ(workshop::WriteAll(dir_ + "/file", "x"), 0);
    // A plain file in the way makes the directory creation fail, and the error begins with the
    // path it was given.
    EXPECT_EQ(workshop::MakeDirectories(dir_ + "/file", &error), workshop::kFileFailed);
    EXPECT_EQ(error.rfind("cannot create directory " + dir_ + "/file: ", 0), 0u) << error;
}

}  // namespace
