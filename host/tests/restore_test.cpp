// restore: a HotSync in the wrong direction undone on both sides, the list,
// the dry run, what a HotSync keeps, and the errors that change nothing.
#include <filesystem>

#include "host_fixture.h"

namespace fs = std::filesystem;

namespace {

// The fixture writes both sides in SetUp and then keeps their exact bytes in desktop_ and
// handheld_, so each test can check a restore byte for byte and not just record by record.
class HotsyncRestore : public HostTest {
protected:
    // A week of work on each side: the list edited on the desktop; on the
    // handheld a camera changed (dirty) and one deleted.
    void SetUp() override {
        HostTest::SetUp();
        InitUser();
        RegisterConduit();
        WriteCameras({Camera("Nikon F"), Camera("Leica M3", "Y", "12")});
        SaveHandheld({Record(Camera("Olympus OM-1", "N", "2"), kPdbRecDirty | 2, 1),
                      Record(Camera("Praktica MTL 5"), kPdbRecDeleted, 2),
                      Record(Camera("Ricoh GR1"), kPdbRecSecret | 4, 3)});
        // The snapshots are taken only after both files are written, so they hold the state that
        // every restore in these tests must bring back.
        desktop_ = ReadAll(CamerasPath());
        handheld_ = ReadAll(HandheldDb());
    }

    // Runs "sync --type TYPE" followed by any extra arguments, and fails on a non-zero exit with
    // both output streams attached; the ASSERT returns from this helper only, so the calling test
    // carries on after a failed sync.
    void Sync(const std::string &type, const std::vector<std::string> &more = {}) {
        std::vector<std::string> args{"sync", "--type", type};
        args.insert(args.end(), more.begin(), more.end());
        ProcessResult r = Hotsync(args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    std::string desktop_;
    std::string handheld_;
};

TEST_F(HotsyncRestore, ToDesktopByMistakeIsUndoneOnBothSides) {
    // Type 2 lets the handheld overwrite the desktop, so Cameras.txt changes and the three
    // handheld records become two; the two ASSERTs make sure there is something to undo.
    Sync("2");
    ASSERT_NE(ReadAll(CamerasPath()), desktop_);
    ASSERT_EQ(LoadHandheld().records.size(), 2u);

    ProcessResult r = Hotsync({"restore"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadAll(CamerasPath()), desktop_);
    EXPECT_EQ(ReadAll(HandheldDb()), handheld_);
    PdbDatabase db = LoadHandheld();
    ASSERT_EQ(db.records.size(), 3u);
    // The attribute bytes saved in SetUp come back exactly, including the dirty mark with its low
    // bits of 2 and the deleted mark.
    EXPECT_EQ(db.records[0].attributes, kPdbRecDirty | 2);
    EXPECT_EQ(db.records[1].attributes, kPdbRecDeleted);

    // A restore uses up the only backup, so a second restore finds nothing and exits with 2.
    ProcessResult again = Hotsync({"restore"});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("nothing to restore"), std::string::npos) << again.err;
}

TEST_F(HotsyncRestore, ListShowsNewestFirstAndEachRestoreGoesOneHotSyncBack) {
    // The handheld in a folder of its own, as --handheld gives it to both verbs.
    const std::string palm = scratch_ + "/palm";
    fs::create_directories(palm);
    fs::rename(HandheldDb(), palm + "/LenfolDB.pdb");
    const std::vector<std::string> handheld{"--handheld", palm};
    Sync("3", handheld);
    // Kept so the first restore can be compared with the handheld as the type 3 import left it.
    const std::string imported = ReadAll(palm + "/LenfolDB.pdb");
    WriteCameras({Camera("Canon AE-1")});
    // This is what the type 2 sync overwrites, so it is the Cameras.txt that the newest backup
    // holds and that the first restore must bring back.
    const std::string edited = ReadAll(CamerasPath());
    Sync("2", handheld);  // the import left no dirty marks: only Cameras.txt changes

    ProcessResult list = Hotsync({"restore", "--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> lines = Lines(list.out);
    // One line (index 0, not checked) plus two lines for each backup: the newest backup (type 2)
    // comes first, then the older one (type 3).
    ASSERT_EQ(lines.size(), 5u) << list.out;
    EXPECT_NE(lines[1].find("LnFo: handheld overwrites desktop (type 2)"), std::string::npos);
    EXPECT_NE(lines[2].find("Lenfol/Cameras.txt"), std::string::npos);
    EXPECT_NE(lines[2].find(" " + std::to_string(edited.size()) + " bytes"), std::string::npos);
    EXPECT_NE(lines[3].find("LnFo: desktop overwrites handheld (type 3)"), std::string::npos);
    EXPECT_NE(lines[4].find("handheld/LenfolDB.pdb"), std::string::npos);
    EXPECT_NE(lines[4].find(" " + std::to_string(handheld_.size()) + " bytes"), std::string::npos);

    // Restore is given the same --handheld folder as the syncs, so the handheld copy is written
    // back there.
    ASSERT_EQ(Hotsync({"restore", "--handheld", palm}).exitCode, 0);
    EXPECT_EQ(ReadAll(CamerasPath()), edited);
    // As the import left it but for the header's dates, which the export set.
    EXPECT_EQ(ReadAll(palm + "/LenfolDB.pdb").substr(52), imported.substr(52));
    ProcessResult r = Hotsync({"restore", "--handheld", palm});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The second restore goes back to before the import, so the whole file matches, header
    // included.
    EXPECT_EQ(ReadAll(palm + "/LenfolDB.pdb"), handheld_);
    EXPECT_EQ(ReadAll(CamerasPath()), edited);
    // Both backups are used up, so only the single leading line is left.
    EXPECT_EQ(Lines(Hotsync({"restore", "--list"}).out).size(), 1u);
}

TEST_F(HotsyncRestore, AHotSyncKeepsOnlyWhatItChanges) {
    Sync("6");
    // A type 6 sync here changes no file, so it does not even create the backup directory.
    EXPECT_FALSE(fs::exists(BackupDir()));
    Sync("2");
    ASSERT_EQ(BackupStamps().size(), 1u);
    EXPECT_EQ(ListTree(BackupDir() + "/" + BackupStamps()[0]),
              (std::vector<std::string>{"Cameras.txt", "LenfolDB.pdb", "manifest.ini"}));
    // Once more: the same Cameras.txt, and a handheld with nothing left to tidy.
    Sync("2");
    EXPECT_EQ(BackupStamps().size(), 1u);
}

// A HotSync killed while it wrote a copy (a device's database is kept only
// when a conduit is about to change it, after Cameras.txt may have changed)
// leaves that copy's temporary file; the next HotSync finishes the backup
// without it.
TEST_F(HotsyncRestore, TheNextHotSyncDropsTheTemporaryFileOfABackupCutShort) {
    Sync("2");
    ASSERT_EQ(BackupStamps().size(), 1u);
    const std::string dir = BackupDir() + "/" + BackupStamps()[0];
    const std::string manifest = ReadAll(dir + "/manifest.ini");
    // "finished = yes" is 14 characters (8 + 1 + 1 + 1 + 3), which is why replace() takes 14; the
    // string is copied because manifest is const.
    const size_t finished = manifest.find("finished = yes");
    ASSERT_NE(finished, std::string::npos) << manifest;
    WriteAll(dir + "/manifest.ini", std::string(manifest).replace(finished, 14, "finished = no"));
    WriteAll(dir + "/LenfolDB.pdb.tmpA1b2C3", "half a copy");

    // The next sync finishes the interrupted backup: the stray .tmp file is removed, the three
    // real files stay, and restore still works from them.
    Sync("6");
    EXPECT_EQ(ListTree(dir), (std::vector<std::string>{"Cameras.txt", "LenfolDB.pdb", "manifest.ini"}));
    ProcessResult r = Hotsync({"restore"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(CamerasPath()), desktop_);
}

TEST_F(HotsyncRestore, QueuedFileReplacingAHandheldFileIsKept) {
    const std::string installed = UserDir() + "/handheld/Lenfol.prc";
    WriteAll(installed, "the version before");
    const std::string queued = scratch_ + "/Lenfol.prc";
    fs::copy_file(LENFOL_PRC, queued);
    // The user entry is the one InitUser creates; a return of 0 means the file was queued.
    ASSERT_EQ(standin::AppendQueue(root_, {"Ada Lovelace", 1, "AdaLovelace"}, queued), 0);
    Sync("6");
    // The type 6 sync installs the queued file over the old one in the handheld folder.
    ASSERT_EQ(ReadAll(installed), ReadAll(queued));
    ProcessResult r = Hotsync({"restore"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The replaced file's earlier contents come back from the backup.
    EXPECT_EQ(ReadAll(installed), "the version before");
}

TEST_F(HotsyncRestore, DryRunShowsWhatComesBackAndChangesNothing) {
    Sync("2");
    const auto before = Snapshot();
    ProcessResult r = Hotsync({"restore", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Snapshot(), before);
    EXPECT_NE(r.out.find("+ line 1: Nikon F"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("- line 1: Olympus OM-1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("+ #1 deleted: Praktica MTL 5"), std::string::npos) << r.out;
    // One mark would be set, to match the single dirty record that SetUp saved.
    EXPECT_NE(r.out.find("1 modified mark(s) would be set"), std::string::npos) << r.out;
}

// ---- Errors: exit 2, and every file as it was

struct Breakage {
    // Used by the name generator in the instantiation, so it must be a valid gtest name of letters
    // and digits only.
    const char *name;
    // Damages either the user directory or the stamped backup directory; each case uses one of the
    // two.
    void (*apply)(const std::string &userDir, const std::string &backup);
    // A substring that must appear in restore's stderr.
    const char *message;
};

class HotsyncRestoreError : public HotsyncRestore, public ::testing::WithParamInterface<Breakage> {};

TEST_P(HotsyncRestoreError, SaysWhyAndChangesNothing) {
    Sync("2");
    ASSERT_EQ(BackupStamps().size(), 1u);
    GetParam().apply(UserDir(), BackupDir() + "/" + BackupStamps()[0]);
    // The snapshot is taken after the damage, so only changes made by restore itself count.
    const auto before = Snapshot();
    ProcessResult r = Hotsync({"restore"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotsyncRestoreError,
    ::testing::Values(
        Breakage{"NothingKept", [](const std::string &, const std::string &b) { fs::remove_all(b); },
                 "nothing to restore"},
        Breakage{"CopyMissing",
                 [](const std::string &, const std::string &b) { fs::remove(b + "/Cameras.txt"); },
                 "the copy Cameras.txt of Lenfol/Cameras.txt is missing"},
        Breakage{"CopyCut", [](const std::string &, const std::string &b) { WriteAll(b + "/Cameras.txt", "N"); },
                 "the copy Cameras.txt holds 1 bytes"},
        Breakage{"PdbGarbled",
                 [](const std::string &, const std::string &b) {
                     // Keeps the copy at its original size, so a size check alone cannot catch it;
                     // only parsing it as a Palm database does, unlike CopyCut, whose single byte
                     // gives "holds 1 bytes".
                     WriteAll(b + "/LenfolDB.pdb", std::string(ReadAll(b + "/LenfolDB.pdb").size(), 'x'));
                 },
                 "the copy LenfolDB.pdb is not a valid Palm database file"},
        Breakage{"ManifestGarbled",
                 [](const std::string &, const std::string &b) { WriteAll(b + "/manifest.ini", "[file]\n"); },
                 "is damaged: manifest.ini does not start with the [HotSync] time"},
        Breakage{"DesktopGone", [](const std::string &u, const std::string &) { fs::remove_all(u + "/Lenfol"); },
                 "/Lenfol is gone"},
        Breakage{"HandheldGone",
                 [](const std::string &u, const std::string &) { fs::remove_all(u + "/handheld"); },
                 "the handheld directory"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
