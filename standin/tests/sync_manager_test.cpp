// The stand-in sync manager on a scratch handheld folder: every operation,
// its failure statuses, what thousands of records keep through replacements
// and purges, injected faults, write-back and limits.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "handheld.h"
#include "records.h"
#include "standin.h"
#include "standin/pdb.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Every open here asks for read and write plus show-secret. Show-secret on its own is refused as
// an open mode.
constexpr uint8_t kReadWrite = kOpenRead | kOpenWrite | kOpenShowSecret;
// The tests tell fault injection to return this status, then compare each call's result against
// it.
constexpr int32_t kInjected = 0x7E57;

// How many of this process's descriptors are open on `path`.
int OpenDescriptors(const std::string &path) {
    // The path is made canonical so that it matches the fully resolved targets of the
    // /proc/self/fd links. Reading with an error_code turns an entry that disappears mid-listing
    // into an empty path instead of an exception.
    const fs::path file = fs::canonical(path);
    int count = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == file) ++count;
    }
    return count;
}

// The helpers build on HandheldTest. Its conduit_ is registered at the start of each test, as the
// unregister call in OpeningNeedsARegisteredConduitButHandlesOutliveIt shows.
class SyncManagerTest : public HandheldTest {
protected:
    void TearDown() override {
        // Each conduit the fault tests kept is unregistered before the base teardown runs; the
        // statuses are ignored.
        for (ConduitHandle c : extraConduits_) SyncUnRegisterConduit(c);
        HandheldTest::TearDown();
    }

    uint8_t Create(const std::string &name = "TestDB") {
        uint8_t handle = 0;
        EXPECT_EQ(CreateDatabase(name, &handle), 0);
        return handle;
    }

    uint16_t Count(uint8_t db) {
        // The count starts at a value no test expects, so a call that succeeds without writing the
        // count fails the comparison.
        uint16_t count = 0xBEEF;
        EXPECT_EQ(SyncGetDBRecordCount(db, &count), 0);
        return count;
    }

    // On failure the handle stays 0, which every call refuses as a handle.
    uint8_t Open(const std::string &name, uint8_t mode = kReadWrite) {
        uint8_t handle = 0;
        EXPECT_EQ(SyncOpenDB(name.c_str(), 0, &handle, mode), 0);
        return handle;
    }

    // These are conduits registered during a test and left registered, released in TearDown.
    std::vector<ConduitHandle> extraConduits_;
};

// ---- Registration -----------------------------------------------------------

TEST_F(SyncManagerTest, RegistrationHandsOutDistinctHandles) {
    // Handles are non-zero and distinct from the fixture's conduit. Unregistering one twice,
    // unregistering 0, or registering with a null out-pointer is a bad argument.
    ConduitHandle second = 0;
    ASSERT_EQ(SyncRegisterConduit(&second), 0);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, conduit_);
    EXPECT_EQ(SyncUnRegisterConduit(second), 0);
    EXPECT_EQ(SyncUnRegisterConduit(second), kStandinErrBadArgument);
    EXPECT_EQ(SyncUnRegisterConduit(0), kStandinErrBadArgument);
    EXPECT_EQ(SyncRegisterConduit(nullptr), kStandinErrBadArgument);
}

// An open handle keeps working after the last conduit is unregistered, but a new open or create is
// refused and leaves no file.
TEST_F(SyncManagerTest, OpeningNeedsARegisteredConduitButHandlesOutliveIt) {
    uint8_t db = Create();
    ASSERT_EQ(SyncUnRegisterConduit(conduit_), 0);
    uint8_t other = 0;
    EXPECT_EQ(SyncOpenDB("TestDB", 0, &other, kReadWrite), kStandinErrNotRegistered);
    EXPECT_EQ(CreateDatabase("Second", &other), kStandinErrNotRegistered);
    EXPECT_FALSE(fs::exists(Path("Second")));
    EXPECT_EQ(WriteRecord(db, 0, 0, "still usable"), 0);
    EXPECT_EQ(SyncCloseDB(db), 0);
    // The conduit is registered again so the fixture's teardown finds it registered.
    ASSERT_EQ(SyncRegisterConduit(&conduit_), 0);
}

// ---- Open and create --------------------------------------------------------

TEST_F(SyncManagerTest, OpeningAMissingDatabaseAnswers16387) {
    // The handle is preset to check that a failed open leaves the out-parameter as it was.
    uint8_t db = 0x55;
    EXPECT_EQ(SyncOpenDB("LenfolDB", 0, &db, kReadWrite), 16387);
    EXPECT_EQ(db, 0x55);
    EXPECT_EQ(StandinOpenDatabaseCount(), 0);
}

TEST_F(SyncManagerTest, OpeningACorruptDatabaseAnswersCorrupt) {
    // A file that is not a database is refused. It leaves no handle open and no descriptor on the
    // file.
    WriteAll(Path("Broken"), "not a palm database");
    uint8_t db = 0;
    EXPECT_EQ(SyncOpenDB("Broken", 0, &db, kReadWrite), kStandinErrCorrupt);
    EXPECT_EQ(StandinOpenDatabaseCount(), 0);
    EXPECT_EQ(OpenDescriptors(Path("Broken")), 0);
}

TEST_F(SyncManagerTest, OpenRefusesBadArguments) {
    ASSERT_EQ(SyncCloseDB(Create("Fine")), 0);
    uint8_t db = 0;
    // 32 characters is already too long for a name. The "../Fine" and ".." forms are refused so a
    // name stays inside the handheld folder.
    const std::string tooLong(32, 'n');
    EXPECT_EQ(SyncOpenDB(nullptr, 0, &db, kReadWrite), kStandinErrBadArgument);
    EXPECT_EQ(SyncOpenDB("Fine", 0, nullptr, kReadWrite), kStandinErrBadArgument);
    EXPECT_EQ(SyncOpenDB("Fine", 0, &db, kOpenShowSecret), kStandinErrBadArgument);
    EXPECT_EQ(SyncOpenDB("", 0, &db, kReadWrite), kStandinErrBadArgument);
    EXPECT_EQ(SyncOpenDB(tooLong.c_str(), 0, &db, kReadWrite), kStandinErrBadArgument);
    EXPECT_EQ(SyncOpenDB("../Fine", 0, &db, kReadWrite), kStandinErrBadArgument);
    EXPECT_EQ(SyncOpenDB("..", 0, &db, kReadWrite), kStandinErrBadArgument);
    EXPECT_EQ(StandinOpenDatabaseCount(), 0);
}

// While a database is open, opening or creating it again answers Exists. Once it is closed, it
// opens normally.
TEST_F(SyncManagerTest, ADatabaseOpensOnlyOnce) {
    uint8_t db = Create();
    uint8_t again = 0;
    EXPECT_EQ(SyncOpenDB("TestDB", 0, &again, kReadWrite), kStandinErrExists);
    EXPECT_EQ(CreateDatabase("TestDB", &again), kStandinErrExists);
    EXPECT_EQ(StandinOpenDatabaseCount(), 1);
    EXPECT_EQ(SyncCloseDB(db), 0);
    EXPECT_EQ(SyncCloseDB(Open("TestDB")), 0);
}

// The file is on disk straight after the create, before any close. It carries the name, the
// creator and type codes, the 0x0008 attributes passed in, no records and a non-zero creation
// date.
TEST_F(SyncManagerTest, CreateWritesAnEmptyDatabaseAtOnce) {
    uint8_t db = 0;
    ASSERT_EQ(CreateDatabase("LenfolDB", &db, 0x0008), 0);
    EXPECT_GE(db, 1);
    PdbDatabase file;
    ASSERT_EQ(PdbLoad(Path("LenfolDB"), &file), 0);
    EXPECT_EQ(PdbName(file), "LenfolDB");
    EXPECT_EQ(file.creator, 0x4C6E466Fu);
    EXPECT_EQ(file.type, 0x4974656Du);
    EXPECT_EQ(file.attributes, 0x0008);
    EXPECT_TRUE(file.records.empty());
    EXPECT_NE(file.creationDate, 0u);
    EXPECT_EQ(Count(db), 0);
    EXPECT_EQ(SyncCloseDB(db), 0);
}

// In turn this checks an existing file, left untouched, the resource-database attribute, an
// attribute value wider than 16 bits, a name filling its whole array with no terminator, and a
// null request. None of them opens a handle or creates a file.
TEST_F(SyncManagerTest, CreateRefusesAnExistingFileAndBadRequests) {
    WriteAll(Path("Taken"), "anything");
    uint8_t db = 0;
    EXPECT_EQ(CreateDatabase("Taken", &db), kStandinErrExists);
    EXPECT_EQ(ReadAll(Path("Taken")), "anything");
    EXPECT_EQ(CreateDatabase("Res", &db, kPdbAttrResourceDb), kStandinErrBadArgument);
    EXPECT_EQ(CreateDatabase("Wide", &db, 0x10000), kStandinErrBadArgument);
    SyncCreateRequest unterminated{};
    memset(unterminated.name, 'x', sizeof unterminated.name);
    EXPECT_EQ(SyncCreateDB(&unterminated), kStandinErrBadArgument);
    EXPECT_EQ(SyncCreateDB(nullptr), kStandinErrBadArgument);
    EXPECT_EQ(StandinOpenDatabaseCount(), 0);
    EXPECT_FALSE(fs::exists(Path("Res")));
}

// Handles are one byte and 0 is never handed out, so 255 databases take 1 through 255. The 256th
// create fails with TooMany and creates no file. Opening the still-open Db0 answers Exists rather
// than TooMany, so the duplicate check comes first.
TEST_F(SyncManagerTest, HandlesRunOutAfter255) {
    std::set<int> handles;
    for (int i = 0; i < 255; ++i) handles.insert(Create("Db" + std::to_string(i)));
    EXPECT_EQ(handles.size(), 255u);
    EXPECT_EQ(*handles.begin(), 1);
    EXPECT_EQ(*handles.rbegin(), 255);
    uint8_t db = 0;
    EXPECT_EQ(CreateDatabase("OneTooMany", &db), kStandinErrTooMany);
    EXPECT_EQ(SyncOpenDB("Db0", 0, &db, kReadWrite), kStandinErrExists);
    EXPECT_FALSE(fs::exists(Path("OneTooMany")));
    for (int h : handles) EXPECT_EQ(SyncCloseDB(static_cast<uint8_t>(h)), 0);
}

// ---- Records ------------------------------------------------------------------

struct AttributeCase {
    // attributesIn and categoryIn go to the write, stored is the byte PdbLoad finds, and
    // attributesOut and categoryOut are what a read reports.
    uint8_t attributesIn;
    int16_t categoryIn;
    uint8_t stored;  // attribute byte in the file
    uint8_t attributesOut;
    int16_t categoryOut;
};

// Names each case in the test output by its input attributes and category.
void PrintTo(const AttributeCase &c, std::ostream *os) {
    *os << "attributes 0x" << std::hex << int{c.attributesIn} << std::dec << " category "
        << c.categoryIn;
}

class SyncManagerAttributeTest : public SyncManagerTest,
                                 public ::testing::WithParamInterface<AttributeCase> {};

// The raw byte is checked in the closed file, then the database is reopened to check what a read
// reports.
TEST_P(SyncManagerAttributeTest, StoresAndReportsAttributesAndCategory) {
    const AttributeCase &c = GetParam();
    uint8_t db = Create();
    ASSERT_EQ(WriteRecord(db, c.attributesIn, c.categoryIn, "body"), 0);
    ASSERT_EQ(SyncCloseDB(db), 0);
    PdbDatabase file;
    ASSERT_EQ(PdbLoad(Path("TestDB"), &file), 0);
    ASSERT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.records[0].attributes, c.stored);
    db = Open("TestDB");
    ReadResult r = ReadRecord(db, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.attributes, c.attributesOut);
    EXPECT_EQ(r.category, c.categoryOut);
    EXPECT_EQ(r.body, "body");
    EXPECT_EQ(SyncCloseDB(db), 0);
}

// The high nibble holds flags and the low nibble the category: 0x50 with category 12 is stored as
// 0x5C. A deleted record keeps no category, so 0x80 with 9 is stored as 0x80 and reads back
// category 0. Without deleted, archive (0x08) is dropped, so category 2 gives 0x02. Low input bits
// are replaced by the category, so 0x17 with 1 gives 0x11 and reads back as 0x10.
INSTANTIATE_TEST_SUITE_P(
    Bits, SyncManagerAttributeTest,
    ::testing::Values(AttributeCase{0x00, 0, 0x00, 0x00, 0},
                      AttributeCase{0x10, 3, 0x13, 0x10, 3},      // secret
                      AttributeCase{0x40, 15, 0x4F, 0x40, 15},    // dirty
                      AttributeCase{0x20, 7, 0x27, 0x20, 7},      // busy
                      AttributeCase{0x50, 12, 0x5C, 0x50, 12},    // secret and dirty
                      AttributeCase{0x80, 9, 0x80, 0x80, 0},      // deleted: no category
                      AttributeCase{0x88, 4, 0x88, 0x88, 0},      // deleted and archived
                      AttributeCase{0xD8, 0, 0xD8, 0xD8, 0},      // all of it
                      AttributeCase{0x08, 2, 0x02, 0x00, 2},      // archive alone means nothing
                      AttributeCase{0x17, 1, 0x11, 0x10, 1}));    // stray low bits dropped

// The category must fit the low four bits (0 to 15). -1, 16 and 300 are refused and add no record.
TEST_F(SyncManagerTest, WriteRefusesCategoriesOutsideTheNibble) {
    uint8_t db = Create();
    for (int16_t category : {int16_t{-1}, int16_t{16}, int16_t{300}}) {
        SCOPED_TRACE(category);
        EXPECT_EQ(WriteRecord(db, 0, category, "x"), kStandinErrBadArgument);
    }
    EXPECT_EQ(Count(db), 0);
    EXPECT_EQ(SyncCloseDB(db), 0);
}

// A non-zero size with no buffer is refused. 0x1000000, one past the 24-bit ID range, is refused
// as a chosen ID. A zero size needs no buffer and appends an empty record.
TEST_F(SyncManagerTest, WriteRefusesBadRequests) {
    uint8_t db = Create();
    EXPECT_EQ(SyncWriteRec(nullptr), kStandinErrBadArgument);
    SyncRecordRequest request{};
    request.dbHandle = db;
    request.recordSize = 4;
    EXPECT_EQ(SyncWriteRec(&request), kStandinErrBadArgument);  // no buffer
    EXPECT_EQ(WriteRecord(db, 0, 0, "x", nullptr, 0x1000000), kStandinErrBadArgument);
    EXPECT_EQ(Count(db), 0);
    request.recordSize = 0;
    EXPECT_EQ(SyncWriteRec(&request), 0);  // an empty body needs no buffer
    EXPECT_EQ(ReadRecord(db, 0).size, 0u);
    EXPECT_EQ(SyncCloseDB(db), 0);
}

// After IDs 1 to 40 are chosen explicitly, each of 20 fresh IDs lies in 1..0xFFFFFF and repeats
// none of them. Every one of the 60 records then reads back an ID from that set.
TEST_F(SyncManagerTest, NewRecordsGetFreshIdsThatAvoidTakenOnes) {
    uint8_t db = Create();
    std::set<uint32_t> taken;
    for (uint32_t id = 1; id <= 40; ++id) {
        uint32_t written = 0;
        ASSERT_EQ(WriteRecord(db, 0, 0, "explicit", &written, id), 0);
        EXPECT_EQ(written, id);
        taken.insert(id);
    }
    for (int i = 0; i < 20; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(WriteRecord(db, 0, 0, "fresh", &id), 0);
        EXPECT_NE(id, 0u);
        EXPECT_LE(id, 0xFFFFFFu);
        EXPECT_TRUE(taken.insert(id).second) << "id " << id << " handed out twice";
    }
    EXPECT_EQ(Count(db), 60);
    for (uint16_t i = 0; i < 60; ++i) EXPECT_EQ(taken.count(ReadRecord(db, i).id), 1u);
    EXPECT_EQ(SyncCloseDB(db), 0);
}

// IDs chosen by the caller below the highest in use, after fresh ones were
// handed out, are stepped over like any other.
TEST_F(SyncManagerTest, FreshIdsAvoidIdsChosenLaterOutOfOrder) {
    // The chosen IDs (first+9, then first+4, +6, +2, +1) fall in the range the fresh IDs will
    // cross next. Each of the 12 fresh IDs that follow must step over all of them.
    uint8_t db = Create();
    uint32_t first = 0;
    ASSERT_EQ(WriteRecord(db, 0, 0, "fresh", &first), 0);
    std::set<uint32_t> taken{first};
    for (uint32_t id : {first + 9, first + 4, first + 6, first + 2, first + 1}) {
        ASSERT_EQ(WriteRecord(db, 0, 0, "chosen", nullptr, id), 0);
        taken.insert(id);
    }
    for (int i = 0; i < 12; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(WriteRecord(db, 0, 0, "fresh", &id), 0);
        EXPECT_TRUE(taken.insert(id).second) << "id " << id << " handed out twice";
    }
    EXPECT_EQ(SyncCloseDB(db), 0);
}

TEST_F(SyncManagerTest, FreshIdsWrapPastTheTopWithoutZero) {
    // The seed just below the top; the file takes 1, and the top itself or not.
    const std::set<uint32_t> kTaken[] = {{1}, {0xFFFFFF, 1}};
    // The file is built directly with its seed at 0xFFFFFE. Each of three fresh IDs must be
    // non-zero, at most 0xFFFFFF and new, whether 0xFFFFFF is already taken or not.
    for (const std::set<uint32_t> &taken : kTaken) {
        SCOPED_TRACE(taken.size() == 1 ? "the top free" : "the top taken");
        PdbDatabase file;
        strcpy(file.name, "Wrap");
        file.uniqueIdSeed = 0xFFFFFE;
        // Each record here has attributes 0, the given ID and a one-byte body.
        for (uint32_t id : taken) file.records.push_back(PdbRecord{0, id, {'a'}});
        ASSERT_EQ(PdbSave(Path("Wrap"), file), 0);
        uint8_t db = Open("Wrap");
        std::set<uint32_t> ids = taken;
        for (int i = 0; i < 3; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(WriteRecord(db, 0, 0, "b", &id), 0);
            EXPECT_NE(id, 0u);
            EXPECT_LE(id, 0xFFFFFFu);
            EXPECT_TRUE(ids.insert(id).second) << id;
        }
        EXPECT_EQ(SyncCloseDB(db), 0);
    }
}

// A write with an existing ID replaces that record in place: index 1 keeps the ID and takes the
// new body, attributes and category. A chosen ID not in use (0xABCDEF) appends at the end and is
// reported back as the ID.
TEST_F(SyncManagerTest, AKnownIdReplacesThatRecordAnUnknownOneAppends) {
    uint8_t db = Create();
    uint32_t first = 0, second = 0;
    ASSERT_EQ(WriteRecord(db, 0x40, 1, "one", &first), 0);
    ASSERT_EQ(WriteRecord(db, 0x40, 2, "two", &second), 0);
    ASSERT_EQ(WriteRecord(db, 0x10, 7, "TWO!", nullptr, second), 0);
    EXPECT_EQ(Count(db), 2);
    ReadResult r = ReadRecord(db, 1);
    EXPECT_EQ(r.id, second);
    EXPECT_EQ(r.body, "TWO!");
    EXPECT_EQ(r.attributes, 0x10);
    EXPECT_EQ(r.category, 7);
    uint32_t chosen = 0;
    ASSERT_EQ(WriteRecord(db, 0, 0, "three", &chosen, 0xABCDEF), 0);
    EXPECT_EQ(chosen, 0xABCDEFu);
    EXPECT_EQ(Count(db), 3);
    EXPECT_EQ(ReadRecord(db, 2).id, 0xABCDEFu);
    EXPECT_EQ(ReadRecord(db, 0).body, "one");
    EXPECT_EQ(SyncCloseDB(db), 0);
}

// A 4-byte buffer gets "0123" while the size reported is the full 10. The 70000-byte record
// reports 70000, more than a 16-bit size could hold, while only the 65535 bytes the buffer holds
// are copied.
TEST_F(SyncManagerTest, ReadCopiesAtMostTheBufferAndReportsTheFullSize) {
    uint8_t db = Create();
    const std::string big(70000, 'b');
    ASSERT_EQ(WriteRecord(db, 0, 0, "0123456789"), 0);
    ASSERT_EQ(WriteRecord(db, 0, 0, big), 0);
    ReadResult r = ReadRecord(db, 0, 4);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.size, 10u);
    EXPECT_EQ(r.body, "0123");
    r = ReadRecord(db, 1, 65535);
    EXPECT_EQ(r.size, 70000u);
    EXPECT_EQ(r.body, big.substr(0, 65535));
    // With no buffer and a buffer size of 0, only the size is reported. A buffer size given
    // without a buffer is refused.
    SyncRecordRequest sizeOnly{};
    sizeOnly.dbHandle = db;
    EXPECT_EQ(SyncReadRecordByIndex(&sizeOnly), 0);
    EXPECT_EQ(uint32_t{sizeOnly.recordSize}, 10u);  // packed: copy, not a reference
    sizeOnly.bufferSize = 5;
    EXPECT_EQ(SyncReadRecordByIndex(&sizeOnly), kStandinErrBadArgument);
    // Index 2, one past the last record, and 65535 both answer NotFound.
    EXPECT_EQ(ReadRecord(db, 2).status, kStandinErrNotFound);
    EXPECT_EQ(ReadRecord(db, 65535).status, kStandinErrNotFound);
    EXPECT_EQ(SyncReadRecordByIndex(nullptr), kStandinErrBadArgument);
    EXPECT_EQ(SyncCloseDB(db), 0);
}

// In read-only mode, writing, both purges and the flag reset are refused. The record stays
// readable, and the file's bytes are unchanged after the close.
TEST_F(SyncManagerTest, ADatabaseOpenedForReadingRefusesChanges) {
    uint8_t db = Create();
    ASSERT_EQ(WriteRecord(db, 0xC0, 0, "deleted and dirty"), 0);
    ASSERT_EQ(SyncCloseDB(db), 0);
    const std::string before = ReadAll(Path("TestDB"));
    db = Open("TestDB", kOpenRead | kOpenShowSecret);
    EXPECT_EQ(WriteRecord(db, 0, 0, "x"), kStandinErrReadOnly);
    EXPECT_EQ(SyncPurgeDeletedRecs(db), kStandinErrReadOnly);
    EXPECT_EQ(SyncPurgeAllRecs(db), kStandinErrReadOnly);
    EXPECT_EQ(SyncResetSyncFlags(db), kStandinErrReadOnly);
    EXPECT_EQ(Count(db), 1);
    EXPECT_EQ(ReadRecord(db, 0).body, "deleted and dirty");
    EXPECT_EQ(SyncCloseDB(db), 0);
    EXPECT_EQ(ReadAll(Path("TestDB")), before);
}

// Records: live is 0x40 with category 3, then one deleted record (0xC0), one deleted and archived
// (0x88), and secret is 0x50 with category 9. The purge drops both deleted records, archived or
// not, and keeps live then secret in order. The reset clears the dirty bit: secret goes 0x50→0x10
// and keeps category 9, while live goes 0x40→0x00.
TEST_F(SyncManagerTest, PurgesAndResetKeepWhatTheyShould) {
    uint8_t db = Create();
    uint32_t liveId = 0, secretId = 0;
    ASSERT_EQ(WriteRecord(db, 0x40, 3, "live", &liveId), 0);
    ASSERT_EQ(WriteRecord(db, 0xC0, 0, "deleted"), 0);
    ASSERT_EQ(WriteRecord(db, 0x88, 0, "archived"), 0);
    ASSERT_EQ(WriteRecord(db, 0x50, 9, "secret", &secretId), 0);
    EXPECT_EQ(Count(db), 4);
    ASSERT_EQ(SyncPurgeDeletedRecs(db), 0);
    ASSERT_EQ(Count(db), 2);
    EXPECT_EQ(ReadRecord(db, 0).id, liveId);
    EXPECT_EQ(ReadRecord(db, 1).id, secretId);
    ASSERT_EQ(SyncResetSyncFlags(db), 0);
    ReadResult r = ReadRecord(db, 1);
    EXPECT_EQ(r.attributes, 0x10);
    EXPECT_EQ(r.category, 9);
    EXPECT_EQ(ReadRecord(db, 0).attributes, 0x00);
    ASSERT_EQ(SyncCloseDB(db), 0);

    PdbDatabase file;
    ASSERT_EQ(PdbLoad(Path("TestDB"), &file), 0);
    EXPECT_EQ(file.records.size(), 2u);
    // The file written back after these changes carries a non-zero backup date.
    EXPECT_NE(file.backupDate, 0u);
    db = Open("TestDB");
    ASSERT_EQ(SyncPurgeAllRecs(db), 0);
    EXPECT_EQ(Count(db), 0);
    EXPECT_EQ(ReadRecord(db, 0).status, kStandinErrNotFound);
    uint32_t id = 0;
    ASSERT_EQ(WriteRecord(db, 0, 0, "after purge", &id), 0);
    EXPECT_NE(id, liveId);  // the seed moves on: no ID comes back
    EXPECT_NE(id, secretId);
    ASSERT_EQ(SyncCloseDB(db), 0);
    ASSERT_EQ(PdbLoad(Path("TestDB"), &file), 0);
    EXPECT_EQ(file.records.size(), 1u);
}

// ---- What the handle and the file hold -------------------------------------------

// Thousands of records with bodies up to the largest size, some read from the
// file and some written since: each keeps its ID, its body and its place, in
// the handle and in the file written back, however often records are
// replaced or purged.
class SyncManagerContentsTest : public SyncManagerTest {
protected:
    using Records = std::vector<std::pair<uint32_t, std::string>>;  // (ID, body)

    // TestDB as a file of `count` records of `size` bytes, IDs 1..count, opened.
    uint8_t OpenFile(size_t count, size_t size) {
        // Record i gets ID i+1, and the seed is set to count, at the last ID in use.
        PdbDatabase file;
        strcpy(file.name, "TestDB");
        file.uniqueIdSeed = static_cast<uint32_t>(count);
        for (size_t i = 0; i < count; ++i) {
            const std::string body = Pattern(size, static_cast<uint32_t>(i));
            file.records.push_back(
                PdbRecord{0, static_cast<uint32_t>(i + 1), {body.begin(), body.end()}});
        }
        EXPECT_EQ(PdbSave(Path("TestDB"), file), 0);
        return Open("TestDB");
    }

    // Writes `body` as record `id` (0: a new one) and returns its ID.
    uint32_t Write(uint8_t db, uint32_t id, const std::string &body, uint8_t attributes = 0) {
        // The ID is both the chosen ID and the out-parameter: 0 asks for a fresh one, which then
        // overwrites it.
        EXPECT_EQ(WriteRecord(db, attributes, 0, body, &id, id), 0);
        return id;
    }

    Records Contents(uint8_t db) {
        Records contents;
        // The count is taken once, before the loop.
        for (uint16_t i = 0, count = Count(db); i < count; ++i) {
            const ReadResult read = ReadRecord(db, i);
            EXPECT_EQ(read.status, 0);
            contents.emplace_back(read.id, read.body);
        }
        return contents;
    }

    // Reads the closed file directly with PdbLoad, bypassing the handle.
    Records FileContents() {
        PdbDatabase file;
        EXPECT_EQ(PdbLoad(Path("TestDB"), &file), 0);
        Records contents;
        for (const PdbRecord &r : file.records)
            contents.emplace_back(r.uniqueId, std::string(r.body.begin(), r.body.end()));
        return contents;
    }

    // 3000 new records: small bodies, now and then an empty one or one of the
    // largest size.
    Records Fill(uint8_t db, uint32_t seed) {
        Records written;
        for (uint32_t i = 0; i < 3000; ++i) {
            // Every 500th body (i = 499, 999, …) has 65535 bytes. The rest have (i*53) % 700
            // bytes, which is 0 at i = 0 and i = 700, so an empty body turns up now and then.
            const std::string body = Pattern(i % 500 == 499 ? 65535 : (i * 53) % 700, seed + i);
            written.emplace_back(Write(db, 0, body), body);
        }
        return written;
    }

    // Deletes every record but each `every`th (from `first`) and purges;
    // answers the records kept, checked against what the handle holds.
    Records PurgeAllBut(uint8_t db, const Records &all, size_t every, size_t first) {
        // Records not kept are rewritten with their own body and the deleted flag, then purged
        // together. With every 3 from 0, indexes 0, 3, 6, … survive.
        Records kept;
        for (size_t i = 0; i < all.size(); ++i) {
            if (i % every == first)
                kept.push_back(all[i]);
            else
                Write(db, all[i].first, all[i].second, kPdbRecDeleted);
        }
        EXPECT_EQ(SyncPurgeDeletedRecs(db), 0);
        EXPECT_EQ(Contents(db), kept);
        return kept;
    }

    // What the handle holds, then (after the close) what the file holds.
    void ExpectKept(uint8_t db, const Records &expected) {
        // The close happens here, so the caller must not close the handle again.
        ASSERT_EQ(Contents(db), expected);
        ASSERT_EQ(SyncCloseDB(db), 0);
        EXPECT_EQ(FileContents(), expected);
    }

    static void Append(Records *records, const Records &more) {
        records->insert(records->end(), more.begin(), more.end());
    }
};

// An empty body grows the file by exactly one record entry and adds no body bytes.
TEST_F(SyncManagerContentsTest, AnEmptyRecordAddsOnlyItsEntryToTheFile) {
    uint8_t db = OpenFile(0, 0);
    const uintmax_t before = fs::file_size(Path("TestDB"));
    const uint32_t id = Write(db, 0, "");
    ExpectKept(db, {{id, ""}});
    EXPECT_EQ(fs::file_size(Path("TestDB")), before + kPdbEntrySize);
}

// New records after the file's own, then a purge of all and new records
// again, more bytes than the file held: each kept in order, with an ID of its
// own.
TEST_F(SyncManagerContentsTest, KeepsEveryNewRecordBeforeAndAfterAPurgeOfAll) {
    // 200 file records of 500 bytes, then 3000 new records: this checks that new records follow
    // the file's own. After the purge of all, 3000 more are written, and their IDs must still not
    // repeat.
    uint8_t db = OpenFile(200, 500);
    Records expected = Contents(db);
    ASSERT_EQ(expected.size(), 200u);
    Append(&expected, Fill(db, 0));
    ASSERT_EQ(Contents(db), expected);
    ASSERT_EQ(SyncPurgeAllRecs(db), 0);
    EXPECT_EQ(Count(db), 0);
    expected = Fill(db, 7);
    std::set<uint32_t> ids;
    for (const auto &record : expected)
        EXPECT_TRUE(ids.insert(record.first).second) << "id " << record.first << " twice";
    ExpectKept(db, expected);
}

// Records of the file and records written since purged together, the first
// one purged or kept.
TEST_F(SyncManagerContentsTest, PurgingDeletedRecordsKeepsTheOthersInOrderAndTakesNewOnes) {
    // {3, 0} keeps the first record and {10, 3} purges it. Each round reopens a fresh 100-record
    // file with 30000-byte bodies.
    const struct {
        size_t every, first;
    } kKept[] = {{3, 0}, {10, 3}};
    for (const auto &kept : kKept) {
        SCOPED_TRACE("every " + std::to_string(kept.every) + "th from " +
                     std::to_string(kept.first));
        uint8_t db = OpenFile(100, 30000);
        Records all = Contents(db);
        Append(&all, Fill(db, 3));
        Records expected = PurgeAllBut(db, all, kept.every, kept.first);
        Append(&expected, Fill(db, 11));
        ExpectKept(db, expected);
    }
}

// Bodies replaced many times, growing and shrinking, must not lose or mix up
// a body, the replaced record's or a neighbour's.
TEST_F(SyncManagerContentsTest, ReplacingRecordsOverAndOverKeepsEveryBody) {
    // Rounds where round % 3 is 0 replace index 0, and the others replace index 3 or 4 (2 + round
    // % 3). Indexes 1 and 2 are never replaced, so they check that neighbours survive. Sizes
    // alternate between 20000 and 65535 bytes.
    uint8_t db = OpenFile(5, 1000);
    Records expected = Contents(db);
    ASSERT_EQ(expected.size(), 5u);
    for (uint32_t round = 0; round < 200; ++round) {
        size_t which = round % 3 == 0 ? 0 : 2 + round % 3;
        const std::string body = Pattern(round % 2 == 0 ? 20000 : 65535, round + 100);
        EXPECT_EQ(Write(db, expected[which].first, body), expected[which].first);
        expected[which].second = body;
        // The whole handle is compared every 40th round (39, 79, …) as well as at the end.
        if (round % 40 == 39) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_EQ(Contents(db), expected);
        }
    }
    ExpectKept(db, expected);
}

// The bodies stay in the file while the database is open: read in any
// order, across the file's read buffer, each is the one written, and the
// file is held open once, until the close or a purge of every record.
TEST_F(SyncManagerContentsTest, BodiesInTheFileReadInAnyOrderWhileItIsOpen) {
    uint8_t db = OpenFile(300, 700);
    // Bodies are read from the file while it is open, through one descriptor.
    EXPECT_EQ(OpenDescriptors(Path("TestDB")), 1);
    const Records expected = Contents(db);
    // Over 300 records, a step of 299 walks backwards one at a time, and 7, coprime to 300, visits
    // every index. A step of 150 alternates between 0 and 150 only.
    for (size_t step : {299, 7, 150}) {
        SCOPED_TRACE("every " + std::to_string(step) + "th");
        for (size_t n = 0, i = 0; n < expected.size(); ++n, i = (i + step) % expected.size())
            EXPECT_EQ(ReadRecord(db, static_cast<uint16_t>(i)).body, expected[i].second) << i;
    }
    ASSERT_EQ(SyncResetSyncFlags(db), 0);
    ExpectKept(db, expected);
    EXPECT_EQ(OpenDescriptors(Path("TestDB")), 0);

    // A purge of every record releases the file at once, before the close.
    db = Open("TestDB");
    ASSERT_EQ(SyncPurgeAllRecs(db), 0);
    EXPECT_EQ(OpenDescriptors(Path("TestDB")), 0);
    ExpectKept(db, {});
}

// A file cut short under an open database: the bodies it lost cannot be
// read or written back, and the file stays as it is.
TEST_F(SyncManagerContentsTest, ABodyTheFileNoLongerHoldsFailsItsReadAndTheWriteBack) {
    uint8_t db = OpenFile(10, 1000);
    // 1500 bytes go from the end, more than one 1000-byte body. Record 8 can no longer be read in
    // full, while record 0 still can.
    const uintmax_t cut = fs::file_size(Path("TestDB")) - 1500;
    fs::resize_file(Path("TestDB"), cut);
    EXPECT_EQ(ReadRecord(db, 0).status, 0);
    char buffer[1000];
    SyncRecordRequest read{};
    read.dbHandle = db;
    read.recordIndex = 8;
    read.buffer = buffer;
    read.bufferSize = sizeof buffer;
    EXPECT_EQ(SyncReadRecordByIndex(&read), kStandinErrIo);
    // After the reset, the close tries to write the file back and fails with Io. The cut file
    // stays at its size and no temporary file is left beside it.
    ASSERT_EQ(SyncResetSyncFlags(db), 0);
    EXPECT_EQ(SyncCloseDB(db), kStandinErrIo);
    EXPECT_EQ(fs::file_size(Path("TestDB")), cut);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "temporary file left";
}

// ---- Write-back ---------------------------------------------------------------

struct FileIdentity {
    // The inode tells a file rewritten through a new file apart from one left in place, even when
    // the bytes match.
    ino_t inode;
    std::string bytes;
};

FileIdentity Identify(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return FileIdentity{st.st_ino, ReadAll(path)};
}

// A read, a count and a purge with nothing to purge leave the same inode and bytes. A real change
// writes a new file and raises modificationNumber by exactly one.
TEST_F(SyncManagerTest, CloseRewritesTheFileOnlyAfterAChange) {
    uint8_t db = Create();
    ASSERT_EQ(WriteRecord(db, 0, 2, "kept"), 0);
    ASSERT_EQ(SyncCloseDB(db), 0);
    PdbDatabase file;
    ASSERT_EQ(PdbLoad(Path("TestDB"), &file), 0);
    const uint32_t number = file.modificationNumber;
    FileIdentity before = Identify(Path("TestDB"));

    db = Open("TestDB");
    ReadRecord(db, 0);
    Count(db);
    ASSERT_EQ(SyncPurgeDeletedRecs(db), 0);  // nothing to purge
    ASSERT_EQ(SyncCloseDB(db), 0);
    FileIdentity unchanged = Identify(Path("TestDB"));
    EXPECT_EQ(unchanged.inode, before.inode);
    EXPECT_EQ(unchanged.bytes, before.bytes);

    db = Open("TestDB");
    ASSERT_EQ(WriteRecord(db, 0, 3, "added"), 0);
    ASSERT_EQ(SyncCloseDB(db), 0);
    EXPECT_NE(Identify(Path("TestDB")).inode, before.inode);
    ASSERT_EQ(PdbLoad(Path("TestDB"), &file), 0);
    EXPECT_EQ(file.modificationNumber, number + 1);
    EXPECT_EQ(file.records.size(), 2u);
}

// Root ignores directory permissions, so a file-size limit makes the write fail.
class FileSizeLimit {
public:
    // With SIGXFSZ ignored, going over the limit makes the write fail with an error instead of
    // ending the process. The destructor restores both the old limit and the old handler.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    struct rlimit saved_ {};
    sighandler_t oldHandler_;
};

TEST_F(SyncManagerTest, AFailedWriteBackKeepsTheOldFileAndFreesTheHandle) {
    uint8_t db = Create();
    ASSERT_EQ(WriteRecord(db, 0, 1, "original"), 0);
    ASSERT_EQ(SyncCloseDB(db), 0);
    FileIdentity before = Identify(Path("TestDB"));

    db = Open("TestDB");
    ASSERT_EQ(WriteRecord(db, 0, 1, std::string(4096, 'n')), 0);
    int32_t status = 0;
    {
        // The limit is the old size plus 100, too small for the new 4096-byte body.
        FileSizeLimit limit(before.bytes.size() + 100);
        status = SyncCloseDB(db);
    }
    EXPECT_EQ(status, kStandinErrIo);
    // The handle is freed even though the write failed, so closing it again is a bad argument. The
    // old file keeps its inode and bytes.
    EXPECT_EQ(StandinOpenDatabaseCount(), 0);
    EXPECT_EQ(SyncCloseDB(db), kStandinErrBadArgument);
    FileIdentity after = Identify(Path("TestDB"));
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "temporary file left";
}

TEST_F(SyncManagerTest, AnInjectedCloseFailureDropsTheChangesAndFreesTheHandle) {
    uint8_t db = Create();
    ASSERT_EQ(SyncCloseDB(db), 0);
    const std::string before = ReadAll(Path("TestDB"));
    db = Open("TestDB");
    ASSERT_EQ(WriteRecord(db, 0, 0, "lost"), 0);
    StandinClearFaults();
    // The arguments are the call name, which call fails (1 is the next one), the status to return
    // and whether the failure persists. The fault tests below show 2 failing the second call, and
    // 1 in the last place repeating.
    StandinFailCall("SyncCloseDB", 1, kInjected, 0);
    EXPECT_EQ(SyncCloseDB(db), kInjected);
    EXPECT_EQ(StandinOpenDatabaseCount(), 0);
    EXPECT_EQ(ReadAll(Path("TestDB")), before);
}

// Up to 65535 records are allowed. At the limit, a new record is refused whether its ID is fresh
// or chosen, but replacing an existing record still succeeds and survives a reopen.
TEST_F(SyncManagerTest, HoldsAtMost65535Records) {
    uint8_t db = Create();
    for (int i = 0; i < kPdbMaxRecords; ++i) ASSERT_EQ(WriteRecord(db, 0, 0, "r"), 0) << i;
    EXPECT_EQ(Count(db), 65535);
    EXPECT_EQ(WriteRecord(db, 0, 0, "one too many"), kStandinErrTooMany);
    EXPECT_EQ(WriteRecord(db, 0, 0, "nor with a new id", nullptr, 0xFEDCBA), kStandinErrTooMany);
    uint32_t lastId = ReadRecord(db, 65534).id;
    EXPECT_EQ(WriteRecord(db, 0, 5, "replacing is fine", nullptr, lastId), 0);
    ASSERT_EQ(SyncCloseDB(db), 0);
    db = Open("TestDB");
    EXPECT_EQ(Count(db), 65535);
    EXPECT_EQ(ReadRecord(db, 65534).body, "replacing is fine");
    EXPECT_EQ(SyncCloseDB(db), 0);
}

// The file's offsets are 32-bit: a body that would take it past 4 GiB is
// refused before a byte of it is read (the buffer here holds one).
TEST_F(SyncManagerTest, RefusesABodyThatWouldOutgrowTheFile) {
    uint8_t db = Create();
    ASSERT_EQ(WriteRecord(db, 0, 0, "kept"), 0);
    char one = 'x';
    SyncRecordRequest request{};
    request.dbHandle = db;
    request.buffer = &one;
    // With the 4-byte "kept" body and a second entry, the file would end 4 bytes past 0xFFFFFFFF.
    // It must be refused before the one-byte buffer is read past its end.
    request.recordSize = 0xFFFFFFFFu - kPdbHeaderSize - 2 * kPdbEntrySize;
    EXPECT_EQ(SyncWriteRec(&request), kStandinErrTooMany);
    EXPECT_EQ(Count(db), 1);
    ASSERT_EQ(SyncCloseDB(db), 0);
}

// Null takes HOTSYNC_HANDHELD. With the variable unset, an empty string gives ".". The last line
// restores the fixture's folder.
TEST_F(SyncManagerTest, TheHandheldFolderDefaultsToTheEnvironment) {
    setenv("HOTSYNC_HANDHELD", dir_.c_str(), 1);
    StandinSetHandheldDir(nullptr);
    EXPECT_EQ(std::string(StandinHandheldDir()), dir_);
    unsetenv("HOTSYNC_HANDHELD");
    StandinSetHandheldDir("");
    EXPECT_EQ(std::string(StandinHandheldDir()), ".");
    StandinSetHandheldDir(dir_.c_str());
}

// ---- Bad handles --------------------------------------------------------------

struct HandleOp {
    // Each call takes only a handle and returns the status, so one table covers every call that
    // takes a handle.
    const char *name;
    std::function<int32_t(uint8_t)> call;
};

void PrintTo(const HandleOp &op, std::ostream *os) { *os << op.name; }

// Reads index 0 into an 8-byte buffer.
int32_t ReadWith(uint8_t db) {
    char buffer[8];
    SyncRecordRequest request{};
    request.dbHandle = db;
    request.bufferSize = sizeof buffer;
    request.buffer = buffer;
    return SyncReadRecordByIndex(&request);
}

// Appends a new one-byte record.
int32_t WriteWith(uint8_t db) {
    char body[] = "b";
    SyncRecordRequest request{};
    request.dbHandle = db;
    request.recordSize = 1;
    request.buffer = body;
    return SyncWriteRec(&request);
}

const HandleOp kHandleOps[] = {
    {"SyncCloseDB", SyncCloseDB},
    {"SyncResetSyncFlags", SyncResetSyncFlags},
    {"SyncPurgeDeletedRecs", SyncPurgeDeletedRecs},
    {"SyncPurgeAllRecs", SyncPurgeAllRecs},
    {"SyncGetDBRecordCount", [](uint8_t db) {
         uint16_t count = 0;
         return SyncGetDBRecordCount(db, &count);
     }},
    {"SyncReadRecordByIndex", ReadWith},
    {"SyncWriteRec", WriteWith},
};

class SyncManagerHandleTest : public SyncManagerTest,
                              public ::testing::WithParamInterface<HandleOp> {};

TEST_P(SyncManagerHandleTest, UnknownHandlesAreRefused) {
    uint8_t db = Create();
    ASSERT_EQ(WriteRecord(db, 0, 0, "x"), 0);
    uint8_t closed = Create("Closed");
    ASSERT_EQ(SyncCloseDB(closed), 0);
    // 0, a closed handle, and 200 and 255 (never opened) are all refused, and none of them
    // disturbs the open database.
    for (uint8_t bad : {uint8_t{0}, closed, uint8_t{200}, uint8_t{255}}) {
        SCOPED_TRACE("handle " + std::to_string(bad));
        EXPECT_EQ(GetParam().call(bad), kStandinErrBadArgument);
    }
    EXPECT_EQ(Count(db), 1);
    EXPECT_EQ(StandinOpenDatabaseCount(), 1);
    // The same call on the real handle succeeds. For SyncCloseDB that closes it, so the final
    // close runs only when the database is still open.
    EXPECT_EQ(GetParam().call(db), 0);
    if (StandinOpenDatabaseCount() == 1) {
        EXPECT_EQ(SyncCloseDB(db), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, SyncManagerHandleTest, ::testing::ValuesIn(kHandleOps));

TEST_F(SyncManagerTest, CountNeedsSomewhereToPutIt) {
    uint8_t db = Create();
    EXPECT_EQ(SyncGetDBRecordCount(db, nullptr), kStandinErrBadArgument);
    EXPECT_EQ(SyncCloseDB(db), 0);
}

// ---- Fault injection ----------------------------------------------------------

class SyncManagerFaultTest;

struct FaultOp {
    const char *name;
    // Runs the operation once on the fixture's database "Main" (open as db)
    // and undoes whatever it opened or registered.
    std::function<int32_t(SyncManagerFaultTest &, uint8_t db)> call;
};

void PrintTo(const FaultOp &op, std::ostream *os) { *os << op.name; }

class SyncManagerFaultTest : public SyncManagerTest,
                             public ::testing::WithParamInterface<FaultOp> {
public:
    // Each helper undoes its effect only when the call succeeded, so the next of the three runs
    // starts the same way.
    int32_t OpenAndClose() {
        uint8_t db = 0;
        int32_t status = SyncOpenDB("Other", 0, &db, kReadWrite);
        if (status == 0) {
            EXPECT_EQ(SyncCloseDB(db), 0);
        }
        return status;
    }
    int32_t CreateAndClose() {
        uint8_t db = 0;
        // Each create takes a new name (New1, New2, …), because a create refuses an existing file.
        int32_t status = CreateDatabase("New" + std::to_string(++created_), &db);
        if (status == 0) {
            EXPECT_EQ(SyncCloseDB(db), 0);
        }
        return status;
    }
    int32_t CloseOther() {
        uint8_t db = 0;
        // Other is opened first, so the fault lands on the close.
        EXPECT_EQ(SyncOpenDB("Other", 0, &db, kReadWrite), 0);
        return SyncCloseDB(db);
    }
    int32_t Register() {
        ConduitHandle c = 0;
        int32_t status = SyncRegisterConduit(&c);
        if (status == 0) extraConduits_.push_back(c);
        return status;
    }
    int32_t Unregister() {
        ConduitHandle c = 0;
        EXPECT_EQ(SyncRegisterConduit(&c), 0);
        int32_t status = SyncUnRegisterConduit(c);
        // When the unregister fails, the conduit is kept for TearDown to release.
        if (status != 0) extraConduits_.push_back(c);
        return status;
    }

protected:
    void SetUp() override {
        SyncManagerTest::SetUp();
        uint8_t other = Create("Other");
        ASSERT_EQ(SyncCloseDB(other), 0);
        db_ = Create("Main");
        ASSERT_EQ(WriteRecord(db_, 0x40, 1, "live"), 0);
        ASSERT_EQ(WriteRecord(db_, 0x80, 0, "deleted"), 0);
        // Clearing here also resets the call counts: SyncCloseDB was already called in SetUp, yet
        // AOneShotFaultFailsOnlyThatCall sees a count of 3.
        StandinClearFaults();
    }
    void TearDown() override {
        StandinClearFaults();
        // Faults are cleared first so this close is not injected.
        EXPECT_EQ(SyncCloseDB(db_), 0);
        SyncManagerTest::TearDown();
    }

    // Runs the operation three times and returns the three statuses.
    std::vector<int32_t> RunThrice() {
        std::vector<int32_t> statuses;
        // Each run calls the operation again; the first status is always expected to be 0.
        for (int i = 0; i < 3; ++i) statuses.push_back(GetParam().call(*this, db_));
        return statuses;
    }

    uint8_t db_ = 0;
    int created_ = 0;
};

const FaultOp kFaultOps[] = {
    {"SyncRegisterConduit", [](SyncManagerFaultTest &t, uint8_t) { return t.Register(); }},
    {"SyncUnRegisterConduit", [](SyncManagerFaultTest &t, uint8_t) { return t.Unregister(); }},
    {"SyncOpenDB", [](SyncManagerFaultTest &t, uint8_t) { return t.OpenAndClose(); }},
    {"SyncCreateDB", [](SyncManagerFaultTest &t, uint8_t) { return t.CreateAndClose(); }},
    {"SyncCloseDB", [](SyncManagerFaultTest &t, uint8_t) { return t.CloseOther(); }},
    {"SyncResetSyncFlags", [](SyncManagerFaultTest &, uint8_t db) { return SyncResetSyncFlags(db); }},
    {"SyncWriteRec", [](SyncManagerFaultTest &, uint8_t db) { return WriteWith(db); }},
    {"SyncReadRecordByIndex", [](SyncManagerFaultTest &, uint8_t db) { return ReadWith(db); }},
    {"SyncPurgeDeletedRecs", [](SyncManagerFaultTest &, uint8_t db) { return SyncPurgeDeletedRecs(db); }},
    {"SyncPurgeAllRecs", [](SyncManagerFaultTest &, uint8_t db) { return SyncPurgeAllRecs(db); }},
    {"SyncGetDBRecordCount", [](SyncManagerFaultTest &, uint8_t db) {
         uint16_t count = 0;
         return SyncGetDBRecordCount(db, &count);
     }},
};

TEST_P(SyncManagerFaultTest, AOneShotFaultFailsOnlyThatCall) {
    // A one-shot fault on the second call gives 0, kInjected, 0. All three calls are counted,
    // including the failed one.
    StandinFailCall(GetParam().name, 2, kInjected, 0);
    EXPECT_EQ(RunThrice(), (std::vector<int32_t>{0, kInjected, 0}));
    EXPECT_EQ(StandinCallCount(GetParam().name), 3);
    EXPECT_EQ(StandinInjectedCount(), 1);
    EXPECT_EQ(StandinOpenDatabaseCount(), 1);
}

TEST_P(SyncManagerFaultTest, APersistentFaultFailsEveryLaterCall) {
    // A persistent fault from the second call fails that call and every later one, so two
    // injections are counted.
    StandinFailCall(GetParam().name, 2, kInjected, 1);
    EXPECT_EQ(RunThrice(), (std::vector<int32_t>{0, kInjected, kInjected}));
    EXPECT_EQ(StandinInjectedCount(), 2);
    EXPECT_EQ(StandinOpenDatabaseCount(), 1);
}

TEST_P(SyncManagerFaultTest, AFiredFaultChangesNothing) {
    // The first call fails. Afterwards Main still has both records with their original attributes
    // and New1 was never created, so a faulted call returns before changing anything.
    StandinFailCall(GetParam().name, 1, kInjected, 1);
    GetParam().call(*this, db_);
    StandinClearFaults();
    EXPECT_EQ(Count(db_), 2);
    EXPECT_EQ(ReadRecord(db_, 0).attributes, 0x40);
    EXPECT_EQ(ReadRecord(db_, 1).attributes, 0x80);
    EXPECT_FALSE(fs::exists(Path("New1")));
}

INSTANTIATE_TEST_SUITE_P(Operations, SyncManagerFaultTest, ::testing::ValuesIn(kFaultOps));

}  // namespace
