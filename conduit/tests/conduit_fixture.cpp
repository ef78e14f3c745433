#include "conduit_fixture.h"

#include <cstring>
#include <filesystem>

#include "standin.h"

namespace fs = std::filesystem;

// Returns false in two cases: the loader reports an error, which becomes the failure message, or
// the library loads but any of the five function pointers is null.
bool LoadLenfol(LenfolExports *e) {
    std::string error;
    if (workshop::LoadConduitLibrary(LENFOL_DLL_PATH, e, &error) != 0) {
        ADD_FAILURE() << error;
        return false;
    }
    bool all = e->openConduit && e->configureConduit && e->getConduitInfo && e->getConduitName &&
               e->getConduitVersion;
    EXPECT_TRUE(all) << "an export is missing from Lenfol.dll";
    return all;
}

void UnloadLenfol(LenfolExports *e) { workshop::UnloadConduitLibrary(e); }

const LenfolExports &Lenfol() {
    // Never unloaded. If a load leaves library null, the next call tries again, and SetUp's
    // assertion stops each such test.
    static LenfolExports exports;
    if (exports.library == nullptr) LoadLenfol(&exports);
    return exports;
}

std::ostream &operator<<(std::ostream &out, const HandheldRecord &r) {
    // The category would otherwise also print in hex, so std::dec restores decimal output after
    // the attributes.
    return out << "{attr 0x" << std::hex << int(r.attributes) << std::dec << ", cat " << r.category
               << ", " << r.body.size() << " bytes}";
}

void ConduitTest::SetUp() {
    StandinReset();
    ASSERT_FALSE(root_.empty());
    fs::create_directories(root_ + "/handheld");
    fs::create_directories(DesktopDir());
    StandinSetHandheldDir((root_ + "/handheld").c_str());
    ASSERT_NE(Lenfol().library, nullptr);
}

void ConduitTest::TearDown() {
    StandinClearFaults();
    EXPECT_EQ(StandinOpenDatabaseCount(), 0) << "a database handle was left open";
}

namespace {

// The test builds and reads back the handheld through a kind sync manager,
// whose record sizes it can trust; hostile mode, if on, resumes afterwards
// from its seed.
struct KindStandin {
    const int hostile = StandinHostile();
    const uint32_t seed = StandinHostileSeed();
    // The default member initialisers run before this body, so the current flag and seed are
    // captured before hostile mode is switched off.
    KindStandin() { StandinSetHostile(0, seed); }
    ~KindStandin() { StandinSetHostile(hostile, seed); }
};

}  // namespace

void ConduitTest::MakeDatabase(const std::vector<HandheldRecord> &records) {
    // Lives to the end of the function, so hostile mode is restored even when an ASSERT returns
    // early.
    KindStandin kind;
    ConduitHandle handle = 0;
    ASSERT_EQ(SyncRegisterConduit(&handle), 0);
    uint8_t db = 0;
    ASSERT_EQ(CreateDatabase("LenfolDB", &db), 0);
    for (const HandheldRecord &r : records) ASSERT_EQ(WriteRecord(db, r.attributes, r.category, r.body), 0);
    ASSERT_EQ(SyncCloseDB(db), 0);
    SyncUnRegisterConduit(handle);
    // Faults are cleared so that nothing the setup armed or used carries into the sync under test.
    StandinClearFaults();
}

// Uses EXPECT, not ASSERT, because gtest's ASSERT macros need a function that returns void.
std::vector<HandheldRecord> ConduitTest::ReadDatabase() {
    std::vector<HandheldRecord> records;
    KindStandin kind;
    ConduitHandle handle = 0;
    EXPECT_EQ(SyncRegisterConduit(&handle), 0);
    uint8_t db = 0;
    // kOpenShowSecret makes secret records (attribute 0x10 in these tests) readable as well.
    EXPECT_EQ(SyncOpenDB("LenfolDB", 0, &db, kOpenRead | kOpenShowSecret), 0);
    uint16_t count = 0;
    EXPECT_EQ(SyncGetDBRecordCount(db, &count), 0);
    for (uint16_t i = 0; i < count; ++i) {
        // A body longer than one read arrives cut to the buffer.
        const ReadResult read = ReadRecord(db, i);
        EXPECT_EQ(read.status, 0);
        records.push_back({read.attributes, read.category, read.body});
    }
    EXPECT_EQ(SyncCloseDB(db), 0);
    SyncUnRegisterConduit(handle);
    StandinClearFaults();
    return records;
}

int32_t ConduitTest::Sync(int32_t syncType) {
    SyncProperties properties{};
    properties.syncType = syncType;
    // properties is value-initialised, so copying at most size minus one bytes leaves the last
    // byte zero and the path terminated.
    std::strncpy(properties.pathName, DesktopDir().c_str(), sizeof properties.pathName - 1);
    // A null progress callback is passed.
    return Lenfol().openConduit(nullptr, &properties);
}
