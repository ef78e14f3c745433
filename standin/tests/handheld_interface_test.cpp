// A second handheld behind the sync manager, kept in memory by the test:
// the conduits' calls reach it in its own terms, with the handles, faults,
// trace, hostile mode and progress of the sync manager applied above it.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "handheld.h"
#include "standin.h"
#include "call_trace.h"

namespace {

// The trace prints this open mode as 192 (see the SyncOpenDB check in the trace test).
constexpr uint8_t kReadWrite = kOpenRead | kOpenWrite;
// The status armed through StandinFailCall. It differs from kDeviceError, so a test can tell
// whether the sync manager or the handheld answered.
constexpr int32_t kInjected = 0x7E57;
// The status the memory handheld itself returns when `fail` is set.
constexpr int32_t kDeviceError = 0x7777;

// "LnFo" for the creator 0x4C6E466F.
std::string FourChars(uint32_t code) {
    // The high byte comes first, so the characters read in the same order as the hex digits of the
    // code.
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// The header and body are kept apart, so Read can copy a prefix of the body while still reporting
// the header's full size.
struct Record {
    StandinRecord record;
    std::string body;
};

// Every call it gets, in its words; `fail`, when set, answers the next one.
struct MemoryHandheld {
    // Open and Create hand out the address of a vector in this map as the handheld's db handle.
    // std::map never moves its elements on insert, so earlier handles stay valid when Create adds
    // a database.
    std::map<std::string, std::vector<Record>> databases;
    std::vector<std::string> calls;
    // Note hands this status to exactly one call and then resets it to 0, so a single failure is
    // injected per setting.
    int32_t fail = 0;

    static MemoryHandheld &Of(void *context) { return *static_cast<MemoryHandheld *>(context); }
    static std::vector<Record> &Db(void *db) { return *static_cast<std::vector<Record> *>(db); }
    // Records the call and returns the pending failure. Most callbacks return at once on a nonzero
    // status. Count and PurgeAll do their work first, so they still act on a failing call.
    static int32_t Note(void *context, const std::string &call) {
        MemoryHandheld &self = Of(context);
        self.calls.push_back(call);
        return std::exchange(self.fail, 0);
    }

    // A name not in the map gives kSyncErrDatabaseMissing, the status the mode test expects to
    // pass through unchanged.
    static int32_t Open(void *c, const char *name, uint8_t mode, void **db) {
        if (int32_t status = Note(c, "open " + std::string(name) + " " + std::to_string(mode)))
            return status;
        auto it = Of(c).databases.find(name);
        if (it == Of(c).databases.end()) return kSyncErrDatabaseMissing;
        *db = &it->second;
        return 0;
    }
    // operator[] creates an empty database, or reuses one of the same name. The creator and type
    // are logged as four characters and the flags and version in decimal.
    static int32_t Create(void *c, const char *name, uint32_t creator, uint32_t type,
                          uint16_t flags, uint16_t version, void **db) {
        if (int32_t status = Note(c, "create " + std::string(name) + " " + FourChars(creator) + " " +
                                         FourChars(type) + " " + std::to_string(flags) + " " +
                                         std::to_string(version)))
            return status;
        *db = &Of(c).databases[name];
        return 0;
    }
    // `keep` is logged as given: a normal SyncCloseDB shows "close 1", and one whose fault fired
    // shows "close 0".
    static int32_t Close(void *c, void *, int keep) { return Note(c, "close " + std::to_string(keep)); }
    static int32_t Count(void *c, void *db, uint16_t *count) {
        *count = static_cast<uint16_t>(Db(db).size());
        return Note(c, "count");
    }
    // Copies at most `capacity` bytes but sets the record's full size. A 10-byte body read into 4
    // bytes therefore still reports 10.
    static int32_t Read(void *c, void *db, uint16_t index, StandinRecord *record, void *body,
                        uint32_t capacity) {
        if (int32_t status = Note(c, "read " + std::to_string(index) + " " + std::to_string(capacity)))
            return status;
        if (index >= Db(db).size()) return kStandinErrNotFound;
        const Record &r = Db(db)[index];
        *record = r.record;
        memcpy(body, r.body.data(), std::min<size_t>(r.body.size(), capacity));
        return 0;
    }
    static int32_t Write(void *c, void *db, StandinRecord *record, const void *body) {
        if (int32_t status = Note(c, "write " + std::to_string(record->id) + " " +
                                         std::to_string(record->attributes) + " " +
                                         std::to_string(record->category) + " " +
                                         std::string(static_cast<const char *>(body), record->size)))
            return status;
        // An id of 0 asks for a new one: 0x100 plus the current count. The first record in an
        // empty database gets 0x100, which goes back to the caller through `record`.
        if (record->id == 0) record->id = 0x100 + static_cast<uint32_t>(Db(db).size());
        Db(db).push_back({*record, std::string(static_cast<const char *>(body), record->size)});
        return 0;
    }
    // Only logs: deleted records stay in the vector.
    static int32_t PurgeDeleted(void *c, void *) { return Note(c, "purge deleted"); }
    static int32_t PurgeAll(void *c, void *db) {
        // Clears before Note, so even a failing call empties the database.
        Db(db).clear();
        return Note(c, "purge all");
    }
    // Only logs; attributes are left as they were.
    static int32_t ResetSyncFlags(void *c, void *) { return Note(c, "reset sync flags"); }

    StandinHandheld Face() {
        // `this` becomes the context for every callback. The memory handheld must stay alive while
        // registered, and TearDown unregisters it.
        return {this, Open, Create, Close, Count, Read, Write, PurgeDeleted, PurgeAll, ResetSyncFlags};
    }
};

// Serves calls from memory_ instead of .pdb files.
class HandheldInterfaceTest : public HandheldTest {
protected:
    void SetUp() override {
        HandheldTest::SetUp();
        const StandinHandheld face = memory_.Face();
        ASSERT_EQ(StandinSetHandheld(&face), 0);
        // "Db" holds two records (id, attributes, category, size): a 10-byte secret body in
        // category 3 and a 1-byte deleted, archived one. The first is longer than the 4-byte
        // buffer used in LongBodiesAreCutOrRefused.
        memory_.databases["Db"] = {{{0x10, kRecAttrSecret, 3, 10}, "0123456789"},
                                   {{0x11, kRecAttrDeleted | kRecAttrArchived, 0, 1}, "x"}};
    }
    void TearDown() override {
        HandheldTest::TearDown();
        EXPECT_EQ(StandinSetHandheld(nullptr), 0);
        // dir_ must stay empty, which shows that no .pdb file was written while the memory
        // handheld served the calls.
        EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "the folder of .pdb files was used";
    }

    uint8_t OpenDb() {
        uint8_t db = 0;
        EXPECT_EQ(SyncOpenDB("Db", 0, &db, kReadWrite), 0);
        // The open's own call is dropped, so each test's expected list starts after it.
        memory_.calls.clear();
        return db;
    }

    static SyncRecordRequest ReadRequest(uint8_t db, uint16_t index, char *buffer, uint16_t size) {
        SyncRecordRequest request{};
        request.dbHandle = db;
        request.recordIndex = index;
        request.buffer = buffer;
        request.bufferSize = size;
        return request;
    }

    MemoryHandheld memory_;
};

TEST_F(HandheldInterfaceTest, GetsEachCallInItsOwnTerms) {
    SyncCreateRequest create{};
    create.creator = 0x4C6E466F;
    create.dbType = 0x4974656D;
    create.dbFlags = 8;
    memcpy(create.name, "New", 4);
    ASSERT_EQ(SyncCreateDB(&create), 0);
    // The handle comes from the sync manager's numbering, not from the vector address that Create
    // gave back.
    EXPECT_EQ(create.dbHandle, 1) << "the sync manager's handle, not the handheld's";
    char body[] = "abc";
    SyncRecordRequest write{};
    write.dbHandle = create.dbHandle;
    write.attributes = kRecAttrSecret | kRecAttrDirty;
    write.category = 3;
    write.buffer = body;
    write.recordSize = 3;
    ASSERT_EQ(SyncWriteRec(&write), 0);
    // Assigned by MemoryHandheld::Write, since the request's id was 0.
    EXPECT_EQ(uint32_t{write.recordId}, 0x100u);
    uint16_t count = 0;
    ASSERT_EQ(SyncGetDBRecordCount(create.dbHandle, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(SyncPurgeDeletedRecs(create.dbHandle), 0);
    EXPECT_EQ(SyncResetSyncFlags(create.dbHandle), 0);
    EXPECT_EQ(SyncPurgeAllRecs(create.dbHandle), 0);
    EXPECT_EQ(SyncCloseDB(create.dbHandle), 0);
    EXPECT_EQ(memory_.calls,
              (std::vector<std::string>{"create New LnFo Item 8 0", "write 0 80 3 abc",
                                        "count", "purge deleted", "reset sync flags", "purge all",
                                        "close 1"}));

    const uint8_t db = OpenDb();
    char buffer[16];
    // Index 1 is the deleted, archived record seeded in SetUp.
    SyncRecordRequest read = ReadRequest(db, 1, buffer, sizeof buffer);
    ASSERT_EQ(SyncReadRecordByIndex(&read), 0);
    EXPECT_EQ(std::make_tuple(uint32_t{read.recordId}, read.attributes, int16_t{read.category},
                              uint32_t{read.recordSize}),
              std::make_tuple(0x11u, uint8_t{kRecAttrDeleted | kRecAttrArchived}, int16_t{0}, 1u));
    EXPECT_EQ(SyncCloseDB(db), 0);
    EXPECT_EQ(memory_.calls, (std::vector<std::string>{"read 1 16", "close 1"}));
}

// What the sync manager refuses never reaches the handheld.
TEST_F(HandheldInterfaceTest, FaultsAndChecksStopCallsAboveIt) {
    const uint8_t db = OpenDb();
    // Arms a fault for the next SyncWriteRec. It fires before the handheld is called, so nothing
    // is logged.
    StandinFailCall("SyncWriteRec", 1, kInjected, 0);
    SyncRecordRequest write{};
    write.dbHandle = db;
    EXPECT_EQ(SyncWriteRec(&write), kInjected);
    // Category 16 is rejected by the sync manager's own check.
    write.category = 16;
    EXPECT_EQ(SyncWriteRec(&write), kStandinErrBadArgument);
    uint8_t again = 0;
    // A database that is already open cannot be opened a second time.
    EXPECT_EQ(SyncOpenDB("Db", 0, &again, kReadWrite), kStandinErrExists);
    const StandinHandheld face = memory_.Face();
    EXPECT_EQ(StandinSetHandheld(&face), kStandinErrBadArgument) << "a database is open";
    // The injected close still releases the handle: the open count drops to 0 and the handheld
    // sees "close 0".
    StandinFailCall("SyncCloseDB", 1, kInjected, 0);
    EXPECT_EQ(SyncCloseDB(db), kInjected);
    EXPECT_EQ(StandinOpenDatabaseCount(), 0);
    EXPECT_EQ(memory_.calls, std::vector<std::string>{"close 0"}) << "a failed close drops the rest";
    StandinHandheld partial = face;
    // A table with a null entry is refused.
    partial.purgeAll = nullptr;
    EXPECT_EQ(StandinSetHandheld(&partial), kStandinErrBadArgument);
}

TEST_F(HandheldInterfaceTest, TheTraceAndTheProgressHookSeeItsCalls) {
    // Static, so the capture-less lambda below can reach it.
    static std::vector<std::string> progress;
    progress.clear();
    StandinSetProgressHook([](const char *db, const char *operation, unsigned done, unsigned total) {
        progress.push_back(std::string(db) + " " + operation + " " + std::to_string(done) + "/" +
                           std::to_string(total));
    });
    ScratchDir traceDir("handheld-trace");
    ScopedTrace trace(traceDir.Path() + "/calls.trace");
    const uint8_t db = OpenDb();
    char buffer[16];
    for (uint16_t index = 0; index < 2; ++index) {
        SyncRecordRequest read = ReadRequest(db, index, buffer, sizeof buffer);
        EXPECT_EQ(SyncReadRecordByIndex(&read), 0);
    }
    EXPECT_EQ(SyncCloseDB(db), 0);
    StandinSetProgressHook(nullptr);
    // The total of 2 comes from one count asked after the first read. The log below shows "count"
    // only once.
    EXPECT_EQ(progress, (std::vector<std::string>{"Db read 1/2", "Db read 2/2"}));
    EXPECT_EQ(memory_.calls, (std::vector<std::string>{"read 0 16", "count", "read 1 16", "close 1"}))
        << "the count is asked once";
    const std::vector<PlatformCall> reads = trace.Calls("SyncReadRecordByIndex");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].arguments, (std::vector<std::string>{std::to_string(db), "1"}));
    // The trace records the open's name and its mode, 192.
    EXPECT_EQ(trace.Calls("SyncOpenDB").at(0).arguments, (std::vector<std::string>{"Db", "192"}));
}

class HandheldInterfaceModeTest : public HandheldInterfaceTest,
                                  public ::testing::WithParamInterface<bool> {};

// The one status a conduit tells apart stays; hostile mode picks others.
TEST_P(HandheldInterfaceModeTest, StatusesComeThroughTheSyncManager) {
    // The second argument seeds hostile mode's choices, so each run repeats the same picks.
    StandinSetHostile(GetParam(), 7);
    uint8_t missing = 0;
    // The missing-database status survives both modes.
    EXPECT_EQ(SyncOpenDB("Missing", 0, &missing, kReadWrite), kSyncErrDatabaseMissing);
    const uint8_t db = OpenDb();
    // Fails the next handheld call, which is the read below.
    memory_.fail = kDeviceError;
    char buffer[4];
    SyncRecordRequest read = ReadRequest(db, 0, buffer, sizeof buffer);
    const int32_t status = SyncReadRecordByIndex(&read);
    // Whatever status reached the conduit is also what StandinLastFailure reports.
    EXPECT_EQ(StandinLastFailure(), status);
    if (GetParam()) {
        EXPECT_NE(status, 0);
    } else {
        EXPECT_EQ(status, kDeviceError);
    }
    // The fault was used up by the read, so the close succeeds.
    EXPECT_EQ(SyncCloseDB(db), 0);
    StandinSetHostile(0, 0);
}

// A body longer than the buffer: the kind sync manager cuts it, the hostile
// one refuses the read one time in two and fills what the body left.
TEST_P(HandheldInterfaceModeTest, LongBodiesAreCutOrRefused) {
    StandinSetHostile(GetParam(), 11);
    const uint8_t db = OpenDb();
    int refused = 0;
    for (int i = 0; i < 16; ++i) {
        // Six bytes with bufferSize 4: buffer[4] shows any write past the stated size.
        char buffer[6] = "#####";
        SyncRecordRequest read = ReadRequest(db, 0, buffer, 4);
        const int32_t status = SyncReadRecordByIndex(&read);
        SCOPED_TRACE(i);
        refused += status != 0;
        if (status == 0) {
            EXPECT_EQ(std::string(buffer, 4), "0123");
        }
        if (status == 0 && !GetParam()) {
            // Only the kind sync manager is held to reporting the full 10-byte size after a cut.
            EXPECT_EQ(uint32_t{read.recordSize}, 10u);
        }
        EXPECT_EQ(buffer[4], '#') << "nothing past the stated size";
    }
    EXPECT_EQ(SyncCloseDB(db), 0);
    StandinSetHostile(0, 0);
    if (GetParam()) {
        // The seed of 11 should give some refusals but not all 16.
        EXPECT_GT(refused, 0);
        EXPECT_LT(refused, 16);
    } else {
        EXPECT_EQ(refused, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HandheldInterfaceModeTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Hostile" : "Kind"; });

}  // namespace
