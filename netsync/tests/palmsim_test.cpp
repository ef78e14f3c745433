// The simulated handheld against the desktop's client, in one process: a
// session that creates, writes, reads, purges and resets a database, judged
// by the .pdb bytes it leaves; an install judged by the .prc bytes; the user
// data and log it keeps; and each misbehaviour surfacing as its own client
// error.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "dlp_client.h"
#include "records.h"
#include "test_files.h"
#include "standin/pdb.h"
#include "support.h"

namespace {

// Fixed device clock; every date the simulator stamps below equals it.
constexpr uint32_t kClock = 3034672496u;  // 2000-02-29 12:34:56
const uint32_t kLnFo = dlp::Code("LnFo"), kData = dlp::Code("DATA");

// The string's bytes, with no terminating NUL.
Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }

class PalmsimTest : public ::testing::Test {
protected:
    // The simulator keeps its files in a scratch folder, starts with the given user name and reads
    // the fixed clock.
    void SetUp() override {
        client_.link.fd = pair_.desktop;
        client_.link.timeoutMs = 5000;
        options_.folder = folder_.Path();
        options_.user = "Ada Lovelace";
        options_.clock = kClock;
    }
    void Connect() {
        // The simulator must be running on the device end before Start runs the ritual from the
        // desktop end.
        sim_ = std::make_unique<SimulatorThread>(&pair_, options_);
        ASSERT_EQ(0, dlp::Start(&client_)) << client_.message;
    }
    std::string File(const std::string &name) { return ReadAll(folder_.Path() + "/" + name); }
    // Serializes an expected database so it can be compared with File() as one string of bytes.
    std::string Pdb(const PdbDatabase &db) {
        Bytes bytes;
        EXPECT_EQ(0, PdbSerialize(db, &bytes));
        return std::string(bytes.begin(), bytes.end());
    }
    // The header a fresh LenfolDB gets from CreateLenfol: the same name, backup attribute,
    // version, type and creator, with both dates at kClock.
    PdbDatabase Lenfol() {
        PdbDatabase db;
        strcpy(db.name, "LenfolDB");
        db.attributes = dlp::kDbBackup;
        db.version = 1;
        db.creationDate = db.modificationDate = kClock;
        db.type = kData;
        db.creator = kLnFo;
        return db;
    }
    uint8_t CreateLenfol() {
        uint8_t db = 0;
        EXPECT_EQ(0, dlp::CreateDb(&client_, {kLnFo, kData, 0, dlp::kDbBackup, 1, "LenfolDB"}, &db))
            << client_.message;
        return db;
    }
    // Writes one record and checks the ID the device kept; passing id 0 makes the device choose
    // one, as the tests below show.
    void Write(uint8_t db, uint32_t id, uint8_t attributes, uint8_t category,
               const std::string &body, uint32_t expectedId) {
        uint32_t kept = 0;
        ASSERT_EQ(0,
                  dlp::WriteRecord(&client_, db, {id, 0, 0, attributes, category, B(body)}, &kept));
        EXPECT_EQ(expectedId, kept);
    }

    ScratchDir folder_{"palmsim"};
    SocketPair pair_;
    dlp::Client client_;
    palmsim::Options options_;
    std::unique_ptr<SimulatorThread> sim_;
};

// The ritual, the device and its user; then a database written with new and
// given IDs, read back by index and ID with the attributes and category as
// sent (busy dropped), then purged, reset and emptied, each step judged by
// the file.
TEST_F(PalmsimTest, KeepsWhatASessionDoesToADatabase) {
    Connect();
    dlp::SysInfo sys;
    ASSERT_EQ(0, dlp::ReadSysInfo(&client_, &sys));
    EXPECT_EQ(std::make_tuple(true, 1, 2, 0xFFE1u),
              std::make_tuple(sys.hasVersions, sys.dlpMajor, sys.dlpMinor, sys.maxRecordSize));
    dlp::UserInfo user;
    ASSERT_EQ(0, dlp::ReadUserInfo(&client_, &user));
    EXPECT_EQ("Ada Lovelace", user.name);
    ASSERT_EQ(0, dlp::OpenConduit(&client_));
    const uint8_t first = CreateLenfol();
    ASSERT_EQ(0, dlp::WriteAppBlock(&client_, first, B("cats")));
    Write(first, 0, dlp::kAttrDirty | dlp::kAttrBusy, 3, "one", 1);
    Write(first, 0x123456, dlp::kAttrSecret, 15, "two", 0x123456);
    // A new ID after a given one goes one above it: 0x123456 + 1.
    Write(first, 0, dlp::kAttrDeleted | dlp::kAttrArchived, 5, "gone", 0x123457);
    ASSERT_EQ(0, dlp::CloseDb(&client_, first));
    PdbDatabase expected = Lenfol();
    // One open-to-close session raises the modification number by one, not by one per write: three
    // writes still give 1.
    expected.modificationNumber = 1;
    expected.appInfo = B("cats");
    expected.records = {PdbRecordOf(0x43, 1, "one"), PdbRecordOf(0x1F, 0x123456, "two"),
                        PdbRecordOf(0x88, 0x123457, "gone")};
    EXPECT_EQ(Pdb(expected), File("LenfolDB.pdb"));

    uint8_t db = 0;
    ASSERT_EQ(0, dlp::OpenDb(&client_, "LenfolDB", dlp::kModeRead | dlp::kModeWrite, &db));
    // The device hands out the next handle number rather than the one just closed.
    EXPECT_EQ(first + 1, db);
    uint16_t count = 0;
    ASSERT_EQ(0, dlp::ReadOpenDbInfo(&client_, db, &count));
    EXPECT_EQ(3, count);
    dlp::Record r;
    ASSERT_EQ(0, dlp::ReadRecordByIndex(&client_, db, 2, &r));
    // Read back, the deleted and archived record reports attributes 0x88, as in the file, but
    // category 0, though it was written with 5.
    EXPECT_EQ(std::make_tuple(0x123457u, 2, 4, 0x88, 0, B("gone")),
              std::make_tuple(r.id, r.index, r.size, r.attributes, r.category, r.data));
    ASSERT_EQ(0, dlp::ReadRecordById(&client_, db, 0x123456, &r));
    // By ID the attributes come back as 0x10 though the file holds 0x1F for this record, while
    // category 15 is kept.
    EXPECT_EQ(std::make_tuple(1, 0x10, 15, B("two")),
              std::make_tuple(r.index, r.attributes, r.category, r.data));
    // One past the last index: a DLP error that the session survives, as the following calls show.
    EXPECT_EQ(netsync::kErrDlp, dlp::ReadRecordByIndex(&client_, db, 3, &r));
    EXPECT_EQ(dlp::kErrNotFound, client_.dlpError);
    // Clean-up drops the deleted record and ResetSyncFlags turns record 1's file attributes from
    // 0x43 into 0x03; with the delete below, one record is left.
    ASSERT_EQ(0, dlp::CleanUpDatabase(&client_, db));
    ASSERT_EQ(0, dlp::ResetSyncFlags(&client_, db));
    ASSERT_EQ(0, dlp::DeleteRecord(&client_, db, 0x123456));
    ASSERT_EQ(0, dlp::CloseDb(&client_, db));
    expected.modificationNumber = 2;
    // Only this second session's file carries a backup date.
    expected.backupDate = kClock;
    expected.records = {PdbRecordOf(0x03, 1, "one")};
    EXPECT_EQ(Pdb(expected), File("LenfolDB.pdb"));

    ASSERT_EQ(0, dlp::OpenDb(&client_, "LenfolDB", dlp::kModeRead | dlp::kModeWrite, &db));
    ASSERT_EQ(0, dlp::DeleteAllRecords(&client_, db));
    ASSERT_EQ(0, dlp::CloseDb(&client_, db));
    // DeleteAllRecords alone still counts as one modification.
    expected.modificationNumber = 3;
    expected.records.clear();
    EXPECT_EQ(Pdb(expected), File("LenfolDB.pdb"));
    ASSERT_EQ(0, dlp::EndOfSync(&client_, dlp::kEndNormal));
    EXPECT_EQ(0, sim_->Join().status);
}

// A new record's ID is one above the highest in the database as it is at
// that moment: in the file it was opened from, after a given ID, and after
// the highest records were deleted one way or another.
TEST_F(PalmsimTest, GivesANewRecordTheIdAboveTheHighest) {
    PdbDatabase start = Lenfol();
    // IDs out of order in the file: the highest, 9, not the last, 7, decides the first new ID, 10.
    start.records = {PdbRecordOf(0, 5, "a"), PdbRecordOf(0, 9, "b"), PdbRecordOf(0, 7, "c")};
    ASSERT_EQ(0, PdbSave(folder_.Path() + "/LenfolDB.pdb", start));
    Connect();
    uint8_t db = 0;
    ASSERT_EQ(0, dlp::OpenDb(&client_, "LenfolDB", dlp::kModeRead | dlp::kModeWrite, &db));
    Write(db, 0, 0, 0, "d", 10);
    Write(db, 20, 0, 0, "e", 20);
    // 20 is now the highest, so the new record gets 21.
    Write(db, 0, 0, 0, "f", 21);
    ASSERT_EQ(0, dlp::DeleteRecord(&client_, db, 21));
    // Deleting 21 brings the highest back to 20, so 21 is given out again.
    Write(db, 0, 0, 0, "g", 21);
    Write(db, 21, dlp::kAttrDeleted, 0, "g", 21);
    Write(db, 20, dlp::kAttrDeleted, 0, "e", 20);
    // The two records marked deleted by the rewrites go; the highest left is 10 from "d", so "h"
    // gets 11.
    ASSERT_EQ(0, dlp::CleanUpDatabase(&client_, db));
    Write(db, 0, 0, 0, "h", 11);
    ASSERT_EQ(0, dlp::CloseDb(&client_, db));
    ASSERT_EQ(0, dlp::OpenDb(&client_, "LenfolDB", dlp::kModeRead | dlp::kModeWrite, &db));
    // Reopened from the file, the count goes on from its records: 11 was saved, so 12.
    Write(db, 0, 0, 0, "i", 12);
    ASSERT_EQ(0, dlp::DeleteAllRecords(&client_, db));
    // After DeleteAllRecords the empty database starts again at 1.
    Write(db, 0, 0, 0, "j", 1);
    ASSERT_EQ(0, dlp::CloseDb(&client_, db));
    PdbDatabase expected = Lenfol();
    // Two open-to-close sessions with changes, so 2.
    expected.modificationNumber = 2;
    expected.records = {PdbRecordOf(0, 1, "j")};
    EXPECT_EQ(Pdb(expected), File("LenfolDB.pdb"));
}

TEST_F(PalmsimTest, RefusesWhatADeviceRefuses) {
    Connect();
    uint8_t db = 0;
    const std::pair<int, uint16_t> missing = {netsync::kErrDlp, dlp::kErrNotFound};
    EXPECT_EQ(missing, std::make_pair(dlp::OpenDb(&client_, "LenfolDB", dlp::kModeRead, &db),
                                      client_.dlpError));
    EXPECT_EQ(missing, std::make_pair(dlp::DeleteDb(&client_, "LenfolDB"), client_.dlpError));
    db = CreateLenfol();
    uint8_t again = 0;
    EXPECT_EQ(netsync::kErrDlp,
              dlp::CreateDb(&client_, {kLnFo, kData, 0, 0, 1, "LenfolDB"}, &again));
    EXPECT_EQ(dlp::kErrAlreadyExists, client_.dlpError);
    ASSERT_EQ(0, dlp::CloseDb(&client_, db));
    ASSERT_EQ(0, dlp::OpenDb(&client_, "LenfolDB", dlp::kModeRead, &db));
    uint32_t id;
    // The database was opened read-only, so the write is refused.
    EXPECT_EQ(netsync::kErrDlp, dlp::WriteRecord(&client_, db, {0, 0, 0, 0, 0, B("x")}, &id));
    EXPECT_EQ(dlp::kErrReadOnly, client_.dlpError);
    // db + 1 names no open database.
    EXPECT_EQ(netsync::kErrDlp, dlp::CloseDb(&client_, db + 1));
    EXPECT_EQ(dlp::kErrNoneOpen, client_.dlpError);
    dlp::Response response;
    // A raw ReadDBList request with no arguments, sent through Exchange, is refused as illegal.
    EXPECT_EQ(netsync::kErrDlp,
              dlp::Exchange(&client_, dlp::Request{dlp::kReadDBList, {}}, &response));
    EXPECT_EQ(dlp::kErrIllegalRequest, client_.dlpError);
}

// A queued application goes on as a resource database, as a .prc file.
TEST_F(PalmsimTest, InstallsAResourceDatabase) {
    Connect();
    uint8_t db = 0;
    ASSERT_EQ(0, dlp::CreateDb(&client_,
                               {kLnFo, dlp::Code("appl"), 0, dlp::kDbResource, 1, "Lenfol"}, &db));
    ASSERT_EQ(0, dlp::WriteResource(&client_, db, dlp::Code("code"), 1, {1, 2, 3}));
    ASSERT_EQ(0, dlp::WriteResource(&client_, db, dlp::Code("tAIN"), 1000, B("Lensfolio")));
    ASSERT_EQ(0, dlp::CloseDb(&client_, db));
    const Bytes prc = FromHex(
        "4C656E666F6C0000000000000000000000000000000000000000000000000000"  // name
        "00010001B4E16D70B4E16D7000000000000000010000000000000000"          // attrs .. sortInfo
        "6170706C4C6E466F00000000000000000002"                              // type .. count
        "636F6465000100000064"
        "7441494E03E800000067"
        "0000"  // entries, filler
        "010203"
        "4C656E73666F6C696F");
    EXPECT_EQ(std::string(prc.begin(), prc.end()), File("Lenfol.prc"));
    ASSERT_EQ(0, dlp::DeleteDb(&client_, "Lenfol"));
    EXPECT_EQ("", File("Lenfol.prc"));
}

// The user data a HotSync writes stays for the next one; the log lines too.
TEST_F(PalmsimTest, KeepsUserDataAndLogAcrossHotSyncs) {
    Connect();
    dlp::UserInfo user;
    ASSERT_EQ(0, dlp::ReadUserInfo(&client_, &user));
    EXPECT_EQ("Ada Lovelace", user.name);
    // Before any WriteUserInfo the last sync date comes back with year 0.
    EXPECT_EQ(0, user.lastSync.year);
    dlp::WriteUserInfoRequest update;
    update.userId = 4242;
    update.lastSyncPc = 0xC0FFEE;
    update.lastSync = dlp::DateFromPalmSeconds(kClock - 60);
    update.modify = dlp::kModifyUserId | dlp::kModifySyncPc | dlp::kModifySyncDate;
    // The modify flags leave the name out, so this value must not replace the stored one, as the
    // second session shows.
    update.name = "ignored";
    ASSERT_EQ(0, dlp::WriteUserInfo(&client_, update));
    ASSERT_EQ(0, dlp::AddSyncLogEntry(&client_, "Lensfolio: 32 cameras\n"));
    ASSERT_EQ(0, dlp::EndOfSync(&client_, dlp::kEndNormal));
    ASSERT_EQ(0, sim_->Join().status);

    SocketPair again;
    dlp::Client second;
    second.link.fd = again.desktop;
    // The second simulator gets no user name, so the name it reports comes from what the first one
    // stored in the same folder.
    options_.user.reset();
    SimulatorThread next(&again, options_);
    ASSERT_EQ(0, dlp::Start(&second));
    ASSERT_EQ(0, dlp::ReadUserInfo(&second, &user));
    EXPECT_EQ(
        std::make_tuple(std::string("Ada Lovelace"), 4242u, 0xC0FFEEu, kClock - 60, kClock - 60),
        std::make_tuple(user.name, user.userId, user.lastSyncPc,
                        dlp::PalmSecondsFromDate(user.lastSync),
                        dlp::PalmSecondsFromDate(user.lastGoodSync)));
    ASSERT_EQ(0, dlp::AddSyncLogEntry(&second, "second\n"));
    // Log lines from both sessions are appended to one file, in order.
    EXPECT_EQ("Lensfolio: 32 cameras\nsecond\n", File("synclog.txt"));
}

TEST_F(PalmsimTest, CanHaveNoUserName) {
    options_.user = "";
    Connect();
    dlp::UserInfo user;
    // A value that must be overwritten, so an empty name is seen to arrive rather than being left
    // as it was.
    user.name = "x";
    ASSERT_EQ(0, dlp::ReadUserInfo(&client_, &user));
    EXPECT_EQ("", user.name);
}

// ---- Misbehaviours: a fixed session runs until the first call that fails.

struct Misbehaving {
    const char *name;
    palmsim::Misbehaviour misbehaviour;
    uint8_t onFunction;
    int atRequest;
    // -1 in every row but the first two, where 1 and 4 make the ritual and ReadUserInfo fail.
    int disconnectAfter;
    // The name RunSession reports for the first call that fails.
    const char *failingCall;
    int status;
};

class MisbehaviourTest : public PalmsimTest, public ::testing::WithParamInterface<Misbehaving> {};

// The calls of the session, in order; the first that fails, and how.
std::pair<std::string, int> RunSession(dlp::Client *c) {
    // Each call builds its own output struct; only the status is kept.
    const std::pair<const char *, std::function<int()>> calls[] = {
        {"ritual", [c] { return dlp::Start(c); }},
        {"ReadSysInfo",
         [c] {
             dlp::SysInfo s;
             return dlp::ReadSysInfo(c, &s);
         }},
        {"ReadUserInfo",
         [c] {
             dlp::UserInfo u;
             return dlp::ReadUserInfo(c, &u);
         }},
        {"OpenConduit", [c] { return dlp::OpenConduit(c); }},
        {"OpenDB",
         [c] {
             uint8_t db;
             return dlp::OpenDb(c, "LenfolDB", dlp::kModeRead, &db);
         }},
        {"ReadRecord",
         [c] {
             dlp::Record r;
             // Handle 1 is used without OpenDB's result; if OpenDB had failed, the loop would have
             // stopped before this call.
             return dlp::ReadRecordByIndex(c, 1, 0, &r);
         }},
        {"CloseDB", [c] { return dlp::CloseDb(c, 1); }},
        {"EndOfSync", [c] { return dlp::EndOfSync(c, dlp::kEndNormal); }},
    };
    for (const auto &[name, call] : calls)
        if (int status = call()) return {name, status};
    // An empty name with status 0 means every call succeeded.
    return {"", 0};
}

TEST_P(MisbehaviourTest, EndsTheSessionWithItsOwnError) {
    const Misbehaving &m = GetParam();
    PdbDatabase db = Lenfol();
    db.records = {PdbRecordOf(0x40, 1, "one")};
    // One record on file, so OpenDB and ReadRecord succeed unless the misbehaviour hits them.
    ASSERT_EQ(0, PdbSave(folder_.Path() + "/LenfolDB.pdb", db));
    options_.misbehaviour = m.misbehaviour;
    options_.onFunction = m.onFunction;
    options_.atRequest = m.atRequest;
    options_.disconnectAfter = m.disconnectAfter;
    // A shorter timeout so the Silence row ends after one second.
    client_.link.timeoutMs = 1000;
    SimulatorThread sim(&pair_, options_);
    const auto [call, status] = RunSession(&client_);
    EXPECT_EQ(m.failingCall, call) << client_.message;
    EXPECT_EQ(m.status, status) << netsync::StatusName(status);
    if (m.misbehaviour == palmsim::kCancel) {
        EXPECT_EQ(dlp::kErrCancelSync, client_.dlpError);
    }
    EXPECT_NE(std::string::npos, client_.message.find(call == "ritual" ? "ritual" : call))
        << client_.message;
    // After a bad answer, as after a cancel, the session can still end well.
    const bool protocol = status == netsync::kErrDlp || status == netsync::kErrMalformed ||
                          status == netsync::kErrWrongXid || status == netsync::kErrWrongFunction;
    // A DLP error ends the session with the cancelled code, and any other protocol failure with
    // the other code.
    const uint16_t code = status == netsync::kErrDlp ? dlp::kEndCancelled : dlp::kEndOther;
    // After a protocol failure EndOfSync still returns 0; after a disconnect, an oversize or a
    // timeout it returns that same status, and nothing more is checked.
    EXPECT_EQ(protocol ? 0 : status, dlp::EndOfSync(&client_, code));
    if (!protocol) return;
    // Joined only after protocol failures, where the simulator must finish cleanly and must have
    // received the end code that was sent.
    const palmsim::Outcome &outcome = sim.Join();
    EXPECT_EQ(0, outcome.status) << outcome.message;
    EXPECT_EQ(code, outcome.endCode);
}

// The lambda at the end turns each row's name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(
    Each, MisbehaviourTest,
    ::testing::Values(Misbehaving{"DisconnectInTheRitual", palmsim::kBehave, 0, 1, 1, "ritual",
                                  netsync::kErrDisconnected},
                      Misbehaving{"DisconnectAfterReadSysInfo", palmsim::kBehave, 0, 1, 4,
                                  "ReadUserInfo", netsync::kErrDisconnected},
                      Misbehaving{"DisconnectOnReadRecord", palmsim::kDisconnect, dlp::kReadRecord,
                                  1, -1, "ReadRecord", netsync::kErrDisconnected},
                      Misbehaving{"Oversize", palmsim::kOversize, dlp::kReadRecord, 1, -1,
                                  "ReadRecord", netsync::kErrOversize},
                      Misbehaving{"ArgumentPastEnd", palmsim::kArgumentPastEnd, dlp::kReadRecord, 1,
                                  -1, "ReadRecord", netsync::kErrMalformed},
                      Misbehaving{"WrongFunction", palmsim::kWrongFunction, dlp::kOpenDB, 1, -1,
                                  "OpenDB", netsync::kErrWrongFunction},
                      Misbehaving{"WrongXid", palmsim::kWrongXid, 0, 2, -1, "ReadUserInfo",
                                  netsync::kErrWrongXid},
                      Misbehaving{"Silence", palmsim::kSilence, dlp::kReadRecord, 1, -1,
                                  "ReadRecord", netsync::kErrTimeout},
                      Misbehaving{"Cancel", palmsim::kCancel, 0, 1, -1, "OpenConduit",
                                  netsync::kErrDlp}),
    [](const ::testing::TestParamInfo<Misbehaving> &info) { return std::string(info.param.name); });

}  // namespace
