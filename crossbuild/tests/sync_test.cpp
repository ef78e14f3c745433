// A whole HotSync of the Windows conduit under Wine: Lenfol.dll loaded as a
// HotSync Manager loads it, its imports answered by the stand-in DLLs, run
// desktop to handheld and back. The handheld database and Cameras.txt are
// read back record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "camera_record.h"
#include "desktop.h"
#include "lenfol.h"
#include "platform.h"
#include "process.h"
#include "standin.h"
#include "standin/pdb.h"
#include "test_files.h"
#include "workshop/conduit_library.h"

namespace {

namespace fs = std::filesystem;

struct Conduit : workshop::ConduitExports {
    int initCallsAtLoad = -1;
};

const Conduit &Lenfol() {
    static Conduit conduit = [] {
        Conduit c;
        std::string error;
        if (workshop::LoadConduitLibrary(std::string(LENFOL_DLL_DIR) + "\\Lenfol.dll", &c, &error) == 0)
            c.initCallsAtLoad = StandinCallCount("InitPdcmn5DLL");
        return c;
    }();
    return conduit;
}

struct Camera {
    std::vector<std::string> columns;  // 1 to 11, then private flag and category
    bool operator==(const Camera &o) const { return columns == o.columns; }
};

std::ostream &operator<<(std::ostream &out, const Camera &camera) {
    return out << (camera.columns.empty() ? "(empty)" : camera.columns[0]);
}

Camera FromRecord(const CameraRecord &record) {
    Camera camera;
    for (int i = 0; i < kBodyColumnCount; ++i) camera.columns.push_back(record.*kCameraColumns[i]);
    camera.columns.push_back(record.privateFlag);
    camera.columns.push_back(record.category);
    return camera;
}

// The cameras of a desktop file, read with the conduit's own line reader.
std::vector<Camera> CamerasOfFile(const std::string &path) {
    std::vector<Camera> cameras;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return cameras;
    while (CameraRecord *record = ReadCameraFromFile(file)) {
        if (std::string(record->deletedFlag) != "Y") cameras.push_back(FromRecord(*record));
        FreeCameraRecord(record);
    }
    std::fclose(file);
    return cameras;
}

// The cameras of the handheld database, unpacked from the record bodies.
std::vector<Camera> CamerasOfDatabase(const PdbDatabase &db) {
    std::vector<Camera> cameras;
    for (const PdbRecord &r : db.records) {
        const std::string body(r.body.begin(), r.body.end());
        CameraRecord *record = UnpackCameraRecord(body.data(), body.size());
        if (record == nullptr) continue;
        SetCategoryText(static_cast<int16_t>(r.attributes & 0x0F), record);
        Camera camera = FromRecord(*record);
        camera.columns[kBodyColumnCount] = (r.attributes & kRecAttrSecret) != 0 ? "Y" : "N";
        cameras.push_back(camera);
        FreeCameraRecord(record);
    }
    return cameras;
}

class WholeHotSync : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Lenfol().openConduit, nullptr) << "Lenfol.dll did not load with the stand-in DLLs";
        ASSERT_FALSE(scratch_.empty());
        ASSERT_TRUE(fs::create_directories(Handheld()));
        ASSERT_TRUE(fs::create_directories(Desktop()));
        StandinReset();
        StandinSetHandheldDir(Handheld().c_str());
    }

    std::string Handheld() const { return scratch_ + "\\handheld"; }
    std::string Desktop() const { return scratch_ + "\\Lenfol"; }
    std::string Cameras() const { return Desktop() + "\\Cameras.txt"; }
    std::string Database() const { return Handheld() + "\\LenfolDB.pdb"; }

    // A HotSync with `desktop` (ending in a backslash) as the desktop directory.
    int32_t Sync(int32_t syncType, const std::string &desktop = std::string()) {
        SyncProperties properties{};
        properties.syncType = syncType;
        std::snprintf(properties.pathName, sizeof properties.pathName, "%s",
                      desktop.empty() ? (Desktop() + "\\").c_str() : desktop.c_str());
        return Lenfol().openConduit(nullptr, &properties);
    }

    // LenfolDB made from these lines, through the conduit; the log cleared.
    void MakeDatabase(const std::string &lines) {
        WriteAll(Cameras(), lines);
        ASSERT_EQ(Sync(kSyncTypeDesktopToHandheld), 0);
        StandinClearLog();
    }

    ScratchDir scratchDir_{"sync-scratch", fs::current_path()};
    const std::string scratch_ = scratchDir_.Path();
};

using Log = std::vector<LogLine>;

TEST(ConduitLoad, ApplicationObjectInitialisesTheDialogLibraryOnceAtLoad) {
    ASSERT_NE(Lenfol().library, nullptr);
    EXPECT_EQ(Lenfol().initCallsAtLoad, 1);
}

TEST_F(WholeHotSync, DesktopToHandheldThenBackKeepsEveryCamera) {
    const std::string sample = ReadAll(LENSFOLIO_SAMPLE_CAMERAS);
    ASSERT_FALSE(sample.empty());
    WriteAll(Cameras(), sample);
    const std::vector<Camera> original = CamerasOfFile(Cameras());
    ASSERT_GT(original.size(), 1u);

    // The database is missing at first: the failed open is logged, then it is created.
    ASSERT_EQ(Sync(kSyncTypeDesktopToHandheld), 0);
    EXPECT_EQ(LogLines(), (Log{{kLogActivityStart, ""},
                               {kLogActivityError, "SyncOpenDB failed"},
                               {kLogActivityEndSuccess, "Lenfol"}}));
    PdbDatabase db;
    ASSERT_EQ(PdbLoad(Handheld() + "\\LenfolDB.pdb", &db), 0);
    EXPECT_EQ(PdbName(db), "LenfolDB");
    EXPECT_EQ(db.creator, 0x4C6E466Fu) << "creator LnFo";
    EXPECT_EQ(CamerasOfDatabase(db), original);

    ASSERT_TRUE(fs::remove(Cameras()));
    StandinClearLog();
    ASSERT_EQ(Sync(kSyncTypeHandheldToDesktop), 0);
    EXPECT_EQ(LogLines(), (Log{{kLogActivityStart, ""}, {kLogActivityEndSuccess, "Lenfol"}}));
    EXPECT_EQ(CamerasOfFile(Cameras()), original);
    EXPECT_EQ(StandinOpenDatabaseCount(), 0);
}

// A text stream of the Windows C runtime reads Ctrl-Z as the end of the file;
// the list must not end there.
TEST_F(WholeHotSync, CtrlZInsideALineDoesNotEndTheList) {
    WriteAll(Cameras(), "Nikon F3\tNikon\r\n"
                        "Ctrl\x1AZ\tMaker\x1A\r\n"
                        "Leica M6\tLeica\r\n\x1A");
    ASSERT_EQ(Sync(kSyncTypeDesktopToHandheld), 0);
    PdbDatabase db;
    ASSERT_EQ(PdbLoad(Handheld() + "\\LenfolDB.pdb", &db), 0);
    const std::vector<Camera> cameras = CamerasOfDatabase(db);
    ASSERT_EQ(cameras.size(), 3u) << "the import stopped at the Ctrl-Z byte";
    EXPECT_EQ(cameras[1].columns[0], "Ctrl\x1AZ");
    EXPECT_EQ(cameras[1].columns[1], "Maker\x1A");
    EXPECT_EQ(cameras[2].columns[0], "Leica M6");
    EXPECT_EQ(cameras[2].columns[1], "Leica") << "the final Ctrl-Z is an end mark";
}

TEST_F(WholeHotSync, DoNothingWritesOneLineAndTouchesNothing) {
    ASSERT_EQ(Sync(kSyncTypeDoNothing), 0);
    EXPECT_EQ(LogLines(), (Log{{kLogActivityDoNothing, "Lensfolio - sync configured to Do Nothing"}}));
    EXPECT_EQ(StandinCallCount("SyncRegisterConduit"), 0);
    EXPECT_FALSE(fs::exists(Handheld() + "\\LenfolDB.pdb"));
}

const std::string kTwoCameras = "Nikon F3\tNikon\r\nLeica M6\tLeica\r\n";
const std::string kThreeCameras = kTwoCameras + "Pentax K1000\tPentax\r\n";

// Another program holds Cameras.txt with share mode 0, as an editor or a
// spreadsheet may: desktop to handheld must not take it for a missing list,
// and neither direction may change either side.
class HeldList : public WholeHotSync, public ::testing::WithParamInterface<int32_t> {};

TEST_P(HeldList, FailsTheHotSyncAndChangesNothing) {
    const int32_t syncType = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(kTwoCameras));
    WriteAll(Cameras(), kThreeCameras);
    const std::string database = ReadAll(Database());
    {
        HeldFile held(fs::current_path().string() + "\\test_helper.exe", Cameras());
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(Sync(syncType), kConduitErrDesktopFile);
    }
    const std::string failed = syncType == kSyncTypeDesktopToHandheld ? "fopen(" : "MoveFileExA(";
    EXPECT_EQ(LogLines(), (Log{{kLogActivityStart, ""},
                               {kLogActivityError, failed + Cameras() + ") failed"},
                               {kLogActivityEndFailure, "Lenfol"}}));
    EXPECT_EQ(ReadAll(Database()), database);
    EXPECT_EQ(ReadAll(Cameras()), kThreeCameras);
    EXPECT_FALSE(fs::exists(Desktop() + "\\Temp.txt"));
}

std::string DirectionName(int32_t syncType) {
    return syncType == kSyncTypeDesktopToHandheld ? "DesktopToHandheld" : "HandheldToDesktop";
}

INSTANTIATE_TEST_SUITE_P(Directions, HeldList,
                         ::testing::Values(kSyncTypeDesktopToHandheld, kSyncTypeHandheldToDesktop),
                         [](const auto &info) { return DirectionName(info.param); });

// The ANSI file calls reach a path of at most 259 characters: a desktop
// directory that makes Cameras.txt's path longer is refused up front in both
// directions and nothing is left behind (under Wine fopen would reach it, but
// the export could neither move nor remove its Temp.txt).
class DesktopPathLength
    : public WholeHotSync,
      public ::testing::WithParamInterface<std::tuple<int32_t, size_t>> {};

TEST_P(DesktopPathLength, BeyondTheAnsiLimitIsRefusedAndLeavesNothing) {
    const auto [syncType, length] = GetParam();  // the directory's, its last backslash included
    std::string desktop = scratch_;
    while (desktop.size() + 1 < length) {
        desktop += "\\" + std::string(std::min<size_t>(200, length - desktop.size() - 2), 'd');
    }
    desktop += "\\";
    ASSERT_EQ(desktop.size(), length);
    ASSERT_TRUE(fs::create_directories(desktop));
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(kTwoCameras));
    WriteAll(desktop + "Cameras.txt", kThreeCameras);
    const std::string database = ReadAll(Database());
    const bool refused = length + 11 > 259;  // "Cameras.txt"
    const int32_t status = Sync(syncType, desktop);
    if (!refused) {  // the list went across
        EXPECT_EQ(status, 0);
        PdbDatabase db;
        ASSERT_EQ(PdbLoad(Database(), &db), 0);
        EXPECT_EQ(CamerasOfDatabase(db), CamerasOfFile(desktop + "Cameras.txt"));
        EXPECT_EQ(db.records.size(), syncType == kSyncTypeDesktopToHandheld ? 3u : 2u);
        return;
    }
    EXPECT_EQ(status, kConduitErrDesktopFile);
    EXPECT_EQ(LogLines(), (Log{{kLogActivityStart, ""},
                               {kLogActivityError, "Path too long for Cameras.txt: " + desktop},
                               {kLogActivityEndFailure, "Lenfol"}}));
    EXPECT_EQ(ReadAll(Database()), database);
    EXPECT_EQ(ReadAll(desktop + "Cameras.txt"), kThreeCameras);
    EXPECT_FALSE(fs::exists(desktop + "Temp.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, DesktopPathLength,
    ::testing::Combine(::testing::Values(kSyncTypeDesktopToHandheld, kSyncTypeHandheldToDesktop),
                       ::testing::Values(248, 249, 260)),
    [](const auto &info) {
        return DirectionName(std::get<0>(info.param)) + "_Directory" +
               std::to_string(std::get<1>(info.param));
    });

TEST_F(WholeHotSync, FailedRegistrationIsReturnedWithoutALogLine) {
    StandinFailCall("SyncRegisterConduit", 1, 0x4444, 0);
    const int32_t status = Sync(kSyncTypeDesktopToHandheld);
    EXPECT_EQ(status, AnsweredStatus(0x4444));
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
