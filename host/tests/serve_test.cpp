// serve: network HotSyncs between `hotsync serve --once --port 0`, a child
// process, and the simulated handheld (palmsim) in this process. Both
// directions end as the same HotSync of a folder handheld would; installs,
// undo on both sides, refused devices, the cancel, every misbehaviour of a
// device, two HotSyncs of one user, and the stand-in's faults below the device.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "dlp.h"
#include "host_fixture.h"
#include "palmsim.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kClock = 3034672496u;  // 2000-02-29 12:34:56, every date the device stamps
const char kServeLine[] = "Listening for network HotSyncs on 127.0.0.1:";

// A record as the tests compare them: ID (when it counts), attribute byte, body.
std::vector<std::string> Rows(const PdbDatabase &db, bool ids = true) {
    std::vector<std::string> rows;
    for (const PdbRecord &r : db.records) {
        char head[32];
        std::snprintf(head, sizeof head, "#%06X %02X ", ids ? r.uniqueId : 0u, r.attributes);
        rows.push_back(head + std::string(r.body.begin(), r.body.end()));
    }
    return rows;
}

std::string TypeName(const ::testing::TestParamInfo<const char *> &info) {
    return std::string(info.param) == "2" ? "HandheldToDesktop" : "DesktopToHandheld";
}

std::string DescribeType(const std::string &type) {
    return (type == "2" ? "handheld overwrites desktop (type " : "desktop overwrites handheld (type ") +
           type + ")";
}

// A .pdb as a device gives it: DLP has no way to read the unique ID seed of
// its header, which a pulled copy leaves 0.
std::string WithoutSeed(std::string pdb) {
    if (pdb.size() >= 72) pdb.replace(68, 4, 4, '\0');
    return pdb;
}

// A .prc as the device writes it, but for the header's dates and
// modification number, which the device sets.
std::string WithoutDates(std::string prc) {
    if (prc.size() >= 52) prc.replace(36, 16, 16, '\0');
    return prc;
}

// Lenfol.prc as an application is: a resource database of two resources.
std::string ApplicationPrc() {
    const std::string code("\x4E\x75\x4E\x56", 4);
    const std::string title = "Lensfolio";
    std::string prc(78, '\0');
    prc.replace(0, 6, "Lenfol");
    prc[33] = 1;  // a resource database
    prc[35] = 1;  // version 1
    prc.replace(60, 8, "applLnFo");
    prc[77] = 2;
    const size_t first = 78 + 2 * 10 + 2;
    auto entry = [](const char *type, uint16_t id, size_t offset) {
        std::string e(type, 4);
        e += static_cast<char>(id >> 8);
        e += static_cast<char>(id & 0xFF);
        for (int shift = 24; shift >= 0; shift -= 8) e += static_cast<char>(offset >> shift);
        return e;
    };
    prc += entry("code", 1, first) + entry("tAIN", 1000, first + code.size());
    return prc + std::string(2, '\0') + code + title;
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class ServeTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        InitUser();
        RegisterConduit();
        WriteAll(CamerasPath(), ReadAll(SAMPLES_DIR "/Cameras.txt"));
        oldCameras_ = ReadAll(CamerasPath());
        // The sample as a handheld leaves it: the Leica M6 edited (dirty,
        // private, category 1), the Voigtlaender deleted and not yet purged.
        PdbDatabase sample;
        ASSERT_EQ(PdbLoad(SAMPLES_DIR "/LenfolDB.pdb", &sample), 0);
        sample.records.at(1).attributes = kPdbRecDirty | kPdbRecSecret | 1;
        sample.records.at(3).attributes = kPdbRecDeleted | kPdbRecDirty;
        fs::create_directories(device_);
        ASSERT_EQ(PdbSave(DevicePdb(), sample), 0);
        oldDevice_ = ReadAll(DevicePdb());
        deviceOptions_.folder = device_;
        deviceOptions_.user = "Ada Lovelace";
        deviceOptions_.clock = kClock;
        deviceOptions_.timeoutMs = 20000;
    }

    struct Served {
        ProcessResult host;
        palmsim::Outcome device;
    };

    // One HotSync: hotsync serve --once --port 0 ARGS, and the device of
    // `options` connecting to the port it prints.
    Served Serve(const std::vector<std::string> &args, const palmsim::Options &options,
                 const Environment &env = {}) {
        std::vector<std::string> all{"serve", "--once", "--port", "0"};
        all.insert(all.end(), args.begin(), args.end());
        std::unique_ptr<BackgroundProcess> host = StartHotsync(all, env);
        Served served;
        served.device = RunDevice(host.get(), options);
        served.host = host->Finish(60000);
        return served;
    }
    // A connection to the serve process `host`, on the port it prints; -1
    // (and a failure) when there is none.
    static int ConnectDevice(BackgroundProcess *host) {
        const std::string line = host->Line(0, 20000);
        if (line.rfind(kServeLine, 0) != 0) {
            ADD_FAILURE() << "serve printed no port: " << line;
            return -1;
        }
        int fd = -1;
        std::string problem;
        const auto port = static_cast<uint16_t>(std::stoi(line.substr(sizeof kServeLine - 1)));
        if (palmsim::Connect("127.0.0.1", port, &fd, &problem) != 0) {
            ADD_FAILURE() << "cannot connect: " << problem;
            return -1;
        }
        return fd;
    }
    // A HotSync of the device of `options` with the serve process `host`.
    static palmsim::Outcome RunDevice(BackgroundProcess *host, const palmsim::Options &options) {
        palmsim::Outcome outcome;
        const int fd = ConnectDevice(host);
        if (fd < 0) return outcome;
        palmsim::Run(fd, options, &outcome);
        close(fd);
        return outcome;
    }
    Served Serve(const std::vector<std::string> &args) { return Serve(args, deviceOptions_); }

    // What the same HotSync does with a folder handheld holding the device's
    // database: the root copied as it is, synced with `hotsync sync`.
    struct Reference {
        std::string cameras;
        PdbDatabase handheld;
        std::vector<LogLine> log;
    };
    Reference FolderHotSync(const std::string &type, const Environment &env = {}) {
        const std::string root = scratch_ + "/folder-root";
        fs::copy(root_, root, fs::copy_options::recursive);
        fs::copy_file(DevicePdb(), root + "/AdaLovelace/handheld/LenfolDB.pdb");
        Hotsync({"--root", root, "sync", "--type", type}, env);
        Reference reference;
        reference.cameras = ReadAll(root + "/AdaLovelace/Lenfol/Cameras.txt");
        EXPECT_EQ(PdbLoad(root + "/AdaLovelace/handheld/LenfolDB.pdb", &reference.handheld), 0);
        reference.log = LogFileLines(root + "/AdaLovelace/hotsync.log");
        return reference;
    }

    std::string DevicePdb() const { return device_ + "/LenfolDB.pdb"; }
    PdbDatabase LoadDevice() const {
        PdbDatabase db;
        EXPECT_EQ(PdbLoad(DevicePdb(), &db), 0);
        return db;
    }
    std::string QueuePath() const {
        return standin::QueuePath(root_, ada_);
    }
    std::vector<std::string> Queued() const {
        std::vector<std::string> queued;
        EXPECT_EQ(standin::ReadQueue(root_, ada_, &queued), 0);
        return queued;
    }
    void Queue(const std::string &path) {
        ASSERT_EQ(standin::AppendQueue(root_, ada_, path), 0);
    }
    nlohmann::json DeviceUser() const {
        return nlohmann::json::parse(ReadAll(device_ + "/user.json"), nullptr, false);
    }
    // The log's lines of the conduit (the host's own are 100 and above).
    static std::vector<LogLine> ConduitLines(const std::vector<LogLine> &log) {
        std::vector<LogLine> lines;
        for (const LogLine &line : log) {
            if (line.activity < 100) lines.push_back(line);
        }
        return lines;
    }

    const standin::UserEntry ada_{"Ada Lovelace", 1, "AdaLovelace"};  // as InitUser makes her
    const std::string device_ = scratch_ + "/device";
    palmsim::Options deviceOptions_;
    std::string oldCameras_;
    std::string oldDevice_;
};

// ---- A HotSync each way

class ServeEachWay : public ServeTest, public ::testing::WithParamInterface<const char *> {};

// The device ends as the folder's .pdb does, record for record, with the
// same Cameras.txt and the same conduit log; the device keeps the summary
// and the stamp, and the backup holds the device's database exactly as it was.
TEST_P(ServeEachWay, EndsAsTheSameHotSyncOfAFolderHandheld) {
    const std::string type = GetParam();
    const Reference reference = FolderHotSync(type);
    Served served = Serve({"--type", type});
    SCOPED_TRACE("hotsync serve wrote:\n" + served.host.out + served.host.err);
    ASSERT_EQ(served.host.exitCode, 0);
    EXPECT_EQ(served.device.status, 0) << served.device.message;
    EXPECT_EQ(served.device.endCode, dlp::kEndNormal);

    EXPECT_EQ(ReadAll(CamerasPath()), reference.cameras);
    const PdbDatabase device = LoadDevice();
    // An import hands out new IDs, which each handheld chooses its own way.
    EXPECT_EQ(Rows(device, type == "2"), Rows(reference.handheld, type == "2"));
    EXPECT_EQ(device.appInfo, reference.handheld.appInfo);
    EXPECT_EQ(ConduitLines(LogEntries()), ConduitLines(reference.log));
    ASSERT_FALSE(LogEntries().empty());
    EXPECT_EQ(LogEntries().back(), (LogLine{101, "HotSync completed"}));

    const std::vector<std::string> out = Lines(served.host.out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(Contains(out[1], "HotSync of \"Ada Lovelace\" from 127.0.0.1:"));
    EXPECT_TRUE(Contains(out[1], "device/LenfolDB.pdb"));
    const std::vector<std::string> synclog = Lines(ReadAll(device_ + "/synclog.txt"));
    ASSERT_FALSE(synclog.empty());
    EXPECT_TRUE(Contains(synclog.front(), "Lenfol (LnFo): " + DescribeType(type) + ", set by --type ... OK"))
        << synclog.front();
    EXPECT_EQ(synclog.back(), "HotSync completed");

    const nlohmann::json user = DeviceUser();
    EXPECT_EQ(user.value("name", ""), "Ada Lovelace");
    EXPECT_EQ(user.value("userId", 0u), 1u);  // the HotSync user's, on this first HotSync
    EXPECT_NE(user.value("lastSyncPc", 0u), 0u);
    EXPECT_NE(user.value("lastSync", 0u), 0u);
    EXPECT_EQ(user.value("lastGoodSync", 1u), user.value("lastSync", 0u));

    ASSERT_EQ(BackupStamps().size(), 1u);
    EXPECT_TRUE(ReadAll(BackupDir() + "/" + BackupStamps()[0] + "/LenfolDB.pdb") == WithoutSeed(oldDevice_))
        << "the backup is not the device's LenfolDB.pdb as it was";
    EXPECT_EQ(TempFiles(root_), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Types, ServeEachWay, ::testing::Values("2", "3"), TypeName);

// ---- Installs

class ServeInstall : public ServeTest {
protected:
    void SetUp() override {
        ServeTest::SetUp();
        WriteAll(prc_, ApplicationPrc());
    }
    const std::string prc_ = scratch_ + "/Lenfol.prc";
};

TEST_F(ServeInstall, PutsTheQueuedApplicationOnTheDeviceAndEmptiesTheQueue) {
    Queue(prc_);
    Served served = Serve({"--type", "6"});
    ASSERT_EQ(served.host.exitCode, 0) << served.host.out << served.host.err;
    EXPECT_EQ(WithoutDates(ReadAll(device_ + "/Lenfol.prc")), ApplicationPrc());
    EXPECT_FALSE(fs::exists(QueuePath()));
    const auto log = LogEntries();
    EXPECT_NE(std::find(log.begin(), log.end(), LogLine{102, "Installed Lenfol.prc"}), log.end());
    EXPECT_EQ(Lines(ReadAll(device_ + "/synclog.txt")).front(), "Installed Lenfol.prc");
    EXPECT_EQ(ReadAll(DevicePdb()), oldDevice_);
}

// A file that is no database, and an install the device cut short, stay
// queued; the next HotSync installs what it can, whole.
TEST_F(ServeInstall, WhatFailsToInstallStaysQueued) {
    const std::string broken = scratch_ + "/Broken.prc";
    WriteAll(broken, "not a Palm database");
    Queue(broken);
    Queue(prc_);
    palmsim::Options cut = deviceOptions_;
    cut.misbehaviour = palmsim::kDisconnect;
    cut.onFunction = dlp::kWriteResource;
    Served first = Serve({"--type", "6"}, cut);
    EXPECT_EQ(first.host.exitCode, 1) << first.host.out << first.host.err;
    EXPECT_EQ(Queued(), (std::vector<std::string>{broken, prc_}));

    Served second = Serve({"--type", "6"});
    EXPECT_EQ(second.host.exitCode, 1) << second.host.out << second.host.err;
    EXPECT_TRUE(Contains(second.host.err, "not installed Broken.prc: " + broken +
                                              " is not a Palm database (.pdb) or application (.prc) file"))
        << second.host.err;
    EXPECT_EQ(Queued(), std::vector<std::string>{broken});
    EXPECT_EQ(WithoutDates(ReadAll(device_ + "/Lenfol.prc")), ApplicationPrc());
    EXPECT_FALSE(fs::exists(device_ + "/Broken.prc"));
}

// ---- Undo on both sides

class ServeUndo : public ServeTest, public ::testing::WithParamInterface<const char *> {};

// A HotSync in the wrong direction, then restore: Cameras.txt is back at
// once, the device's LenfolDB.pdb is queued, and the next HotSync puts it
// back on the device with its records, IDs and marks.
TEST_P(ServeUndo, RestorePutsBothSidesBack) {
    const PdbDatabase before = LoadDevice();
    Served wrong = Serve({"--type", GetParam()});
    ASSERT_EQ(wrong.host.exitCode, 0) << wrong.host.out << wrong.host.err;
    ASSERT_NE(Rows(LoadDevice()), Rows(before));

    ProcessResult list = Hotsync({"restore", "--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "device/LenfolDB.pdb")) << list.out;
    EXPECT_FALSE(Contains(list.out, "cannot be restored")) << list.out;
    ProcessResult restored = Hotsync({"restore"});
    ASSERT_EQ(restored.exitCode, 0) << restored.out << restored.err;
    const std::string kept = UserDir() + "/restore/LenfolDB.pdb";
    EXPECT_TRUE(Contains(restored.out, "queued " + kept)) << restored.out;
    EXPECT_EQ(ReadAll(CamerasPath()), oldCameras_);
    EXPECT_EQ(Queued(), std::vector<std::string>{kept});

    Served back = Serve({"--type", "6"});
    ASSERT_EQ(back.host.exitCode, 0) << back.host.out << back.host.err;
    const PdbDatabase device = LoadDevice();
    EXPECT_EQ(Rows(device), Rows(before));
    EXPECT_EQ(device.appInfo, before.appInfo);
    EXPECT_EQ(std::make_tuple(PdbName(device), device.type, device.creator, device.version),
              std::make_tuple(PdbName(before), before.type, before.creator, before.version));
    EXPECT_FALSE(fs::exists(QueuePath()));
    EXPECT_EQ(ReadAll(CamerasPath()), oldCameras_);
}

INSTANTIATE_TEST_SUITE_P(Types, ServeUndo, ::testing::Values("2", "3"), TypeName);

// ---- Devices the host refuses

struct Refusal {
    const char *name;
    const char *user;  // the device's user name
    const char *message;
};
void PrintTo(const Refusal &p, std::ostream *out) { *out << p.name; }

class ServeRefused : public ServeTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ServeRefused, SaysWhyOnBothSidesAndWritesNothing) {
    const auto before = Snapshot();
    palmsim::Options options = deviceOptions_;
    options.user = GetParam().user;
    Served served = Serve({"--type", "3"}, options);
    SCOPED_TRACE("hotsync serve wrote:\n" + served.host.out + served.host.err);
    EXPECT_EQ(served.host.exitCode, 1);
    EXPECT_TRUE(Contains(served.host.err, std::string("hotsync: error: ") + GetParam().message));
    EXPECT_TRUE(Contains(ReadAll(device_ + "/synclog.txt"), GetParam().message));
    EXPECT_EQ(served.device.status, 0) << served.device.message;
    EXPECT_EQ(served.device.endCode, dlp::kEndOther);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ReadAll(DevicePdb()), oldDevice_);
    EXPECT_FALSE(fs::exists(device_ + "/user.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Users, ServeRefused,
    ::testing::Values(Refusal{"NoUserName", "", "this handheld has no user name"},
                      Refusal{"NoSuchHotSyncUser", "Charles Babbage",
                              "no HotSync user \"Charles Babbage\" on this PC; create one with: "
                              "hotsync init --user \"Charles Babbage\""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Cancel on the device

struct Cancel {
    const char *name;
    int at;          // the OpenConduit that the device cancels
    bool installed;  // whether the queued install came before it
};
void PrintTo(const Cancel &p, std::ostream *out) { *out << p.name; }

class ServeCancelled : public ServeInstall, public ::testing::WithParamInterface<Cancel> {};

TEST_P(ServeCancelled, EndsWithCode2AndLeavesTheListsAlone) {
    Queue(prc_);
    palmsim::Options options = deviceOptions_;
    options.misbehaviour = palmsim::kCancel;
    options.atRequest = GetParam().at;
    Served served = Serve({"--type", "3"}, options);
    SCOPED_TRACE("hotsync serve wrote:\n" + served.host.out + served.host.err);
    EXPECT_EQ(served.host.exitCode, 1);
    EXPECT_EQ(served.device.endCode, dlp::kEndCancelled);
    EXPECT_TRUE(Contains(served.host.out, "cancelled on the handheld"));
    EXPECT_EQ(ReadAll(CamerasPath()), oldCameras_);
    EXPECT_EQ(ReadAll(DevicePdb()), oldDevice_);
    EXPECT_EQ(fs::exists(device_ + "/Lenfol.prc"), GetParam().installed);
    EXPECT_EQ(Queued().empty(), GetParam().installed);
    ASSERT_FALSE(LogEntries().empty());
    EXPECT_EQ(LogEntries().back(), (LogLine{101, "HotSync cancelled on the handheld"}));
}

INSTANTIATE_TEST_SUITE_P(Points, ServeCancelled,
                         ::testing::Values(Cancel{"BeforeTheInstalls", 1, false},
                                           Cancel{"BeforeTheConduit", 2, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- A device that misbehaves

struct Misbehaving {
    const char *name;
    const char *type;
    palmsim::Misbehaviour kind;
    uint8_t on;  // the function; 0: by disconnectAfter
    int at;
    int disconnectAfter;
    const char *message;  // what the host says
};
void PrintTo(const Misbehaving &p, std::ostream *out) { *out << p.name; }

class ServeMisbehaving : public ServeTest, public ::testing::WithParamInterface<Misbehaving> {};

// A clear message, exit 1 and no crash; Cameras.txt old or new, byte for
// byte; no temporary file left; the user free for the next HotSync.
TEST_P(ServeMisbehaving, FailsTheHotSyncAndLeavesTheFilesWhole) {
    const Misbehaving &m = GetParam();
    const std::string newCameras = FolderHotSync(m.type).cameras;
    palmsim::Options options = deviceOptions_;
    options.misbehaviour = m.kind;
    options.onFunction = m.on;
    options.atRequest = m.at;
    options.disconnectAfter = m.disconnectAfter;
    Served served = Serve({"--type", m.type, "--timeout", "1"}, options);
    SCOPED_TRACE("hotsync serve wrote:\n" + served.host.out + served.host.err);
    EXPECT_EQ(served.host.exitCode, 1);
    EXPECT_TRUE(Contains(served.host.err, "hotsync: error: the handheld at 127.0.0.1:"));
    EXPECT_TRUE(Contains(served.host.err, m.message));
    const std::vector<std::string> out = Lines(served.host.out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(Contains(out[1], "failed: "));
    const std::string cameras = ReadAll(CamerasPath());
    EXPECT_TRUE(cameras == oldCameras_ || cameras == newCameras) << "Cameras.txt is neither";
    EXPECT_EQ(TempFiles(root_), std::vector<std::string>());
    EXPECT_EQ(TempFiles(device_), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(UserDir() + "/hotsync.lock"));
    ProcessResult backups = Hotsync({"restore", "--list"});
    EXPECT_FALSE(Contains(backups.out, "cannot be restored")) << backups.out;
}

constexpr uint8_t kAny = 0;
const char kClosed[] = ": the device closed the connection";

INSTANTIATE_TEST_SUITE_P(
    Device, ServeMisbehaving,
    ::testing::Values(
        // Hanging up: in the ritual, then at each function of a HotSync each way.
        Misbehaving{"RitualStep1", "2", palmsim::kBehave, kAny, 1, 0, "the connection ritual"},
        Misbehaving{"RitualStep3", "2", palmsim::kBehave, kAny, 1, 1, "the connection ritual"},
        Misbehaving{"RitualStep5", "2", palmsim::kBehave, kAny, 1, 2, "the connection ritual"},
        Misbehaving{"AfterTheRitual", "2", palmsim::kBehave, kAny, 1, 3, "ReadSysInfo"},
        Misbehaving{"ReadSysInfo", "2", palmsim::kDisconnect, dlp::kReadSysInfo, 1, -1, kClosed},
        Misbehaving{"ReadUserInfo", "2", palmsim::kDisconnect, dlp::kReadUserInfo, 1, -1, kClosed},
        Misbehaving{"OpenConduit", "2", palmsim::kDisconnect, dlp::kOpenConduit, 1, -1, kClosed},
        Misbehaving{"OpenDB", "2", palmsim::kDisconnect, dlp::kOpenDB, 1, -1, kClosed},
        Misbehaving{"ReadOpenDBInfo", "2", palmsim::kDisconnect, dlp::kReadOpenDBInfo, 1, -1, kClosed},
        Misbehaving{"ReadRecord", "2", palmsim::kDisconnect, dlp::kReadRecord, 20, -1, kClosed},
        Misbehaving{"FindDB", "2", palmsim::kDisconnect, dlp::kFindDB, 1, -1, kClosed},
        Misbehaving{"ReadAppBlock", "2", palmsim::kDisconnect, dlp::kReadAppBlock, 1, -1, kClosed},
        Misbehaving{"PullingRecords", "3", palmsim::kDisconnect, dlp::kReadRecord, 20, -1, kClosed},
        Misbehaving{"CleanUpDatabase", "2", palmsim::kDisconnect, dlp::kCleanUpDatabase, 1, -1, kClosed},
        Misbehaving{"ResetSyncFlags", "2", palmsim::kDisconnect, dlp::kResetSyncFlags, 1, -1, kClosed},
        Misbehaving{"CloseDB", "2", palmsim::kDisconnect, dlp::kCloseDB, 1, -1, kClosed},
        Misbehaving{"AddSyncLogEntry", "2", palmsim::kDisconnect, dlp::kAddSyncLogEntry, 1, -1, kClosed},
        Misbehaving{"WriteUserInfo", "2", palmsim::kDisconnect, dlp::kWriteUserInfo, 1, -1, kClosed},
        Misbehaving{"EndOfSync", "2", palmsim::kDisconnect, dlp::kEndOfSync, 1, -1, kClosed},
        Misbehaving{"DeleteRecord", "3", palmsim::kDisconnect, dlp::kDeleteRecord, 1, -1, kClosed},
        Misbehaving{"WriteRecord", "3", palmsim::kDisconnect, dlp::kWriteRecord, 10, -1, kClosed},
        Misbehaving{"ImportCloseDB", "3", palmsim::kDisconnect, dlp::kCloseDB, 1, -1, kClosed},
        // Answers no desktop can take.
        Misbehaving{"OversizeRead", "2", palmsim::kOversize, dlp::kReadRecord, 3, -1, "over 1 MiB"},
        Misbehaving{"OversizeWrite", "3", palmsim::kOversize, dlp::kWriteRecord, 3, -1, "over 1 MiB"},
        Misbehaving{"PastEndUser", "2", palmsim::kArgumentPastEnd, dlp::kReadUserInfo, 1, -1,
                    "the device's answer to ReadUserInfo is malformed"},
        Misbehaving{"PastEndRead", "2", palmsim::kArgumentPastEnd, dlp::kReadRecord, 5, -1,
                    "the device's answer to ReadRecord is malformed"},
        Misbehaving{"PastEndEnd", "3", palmsim::kArgumentPastEnd, dlp::kEndOfSync, 1, -1,
                    "the device's answer to EndOfSync is malformed"},
        Misbehaving{"WrongFunctionSys", "2", palmsim::kWrongFunction, dlp::kReadSysInfo, 1, -1,
                    "the device answered ReadSysInfo as if it were EndOfSync"},
        Misbehaving{"WrongFunctionWrite", "3", palmsim::kWrongFunction, dlp::kWriteRecord, 7, -1,
                    "the device answered WriteRecord as if it were EndOfSync"},
        Misbehaving{"WrongFunctionEnd", "2", palmsim::kWrongFunction, dlp::kEndOfSync, 1, -1,
                    "the device answered EndOfSync as if it were ReadSysInfo"},
        Misbehaving{"WrongXidUser", "2", palmsim::kWrongXid, dlp::kReadUserInfo, 1, -1,
                    "the device answered ReadUserInfo (transaction"},
        Misbehaving{"WrongXidRead", "2", palmsim::kWrongXid, dlp::kReadRecord, 9, -1,
                    "the device answered ReadRecord (transaction"},
        Misbehaving{"WrongXidStamp", "3", palmsim::kWrongXid, dlp::kWriteUserInfo, 1, -1,
                    "the device answered WriteUserInfo (transaction"},
        // Silence for the host's --timeout 1.
        Misbehaving{"SilentRead", "2", palmsim::kSilence, dlp::kReadRecord, 12, -1,
                    "waiting for the answer to ReadRecord: the device sent nothing in time"},
        Misbehaving{"SilentWrite", "3", palmsim::kSilence, dlp::kWriteRecord, 2, -1,
                    "waiting for the answer to WriteRecord: the device sent nothing in time"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- One HotSync of a user at a time

// A device whose HotSync hangs on, silent, holds the user; a second device
// of that user, and a sync, are refused meanwhile with a clear message, and
// the user is free once the first has ended.
TEST_F(ServeTest, ASecondHotSyncOfTheUserIsRefusedWhileOneRuns) {
    const std::string lock = UserDir() + "/hotsync.lock";
    std::unique_ptr<BackgroundProcess> first =
        StartHotsync({"serve", "--once", "--port", "0", "--type", "2"});
    const int fd = ConnectDevice(first.get());
    ASSERT_GE(fd, 0);
    palmsim::Options silent = deviceOptions_;
    silent.misbehaviour = palmsim::kSilence;
    silent.onFunction = dlp::kReadRecord;
    palmsim::Outcome outcome;
    std::thread device([&] { palmsim::Run(fd, silent, &outcome); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(lock) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(lock));

    const std::string other = scratch_ + "/other-device";
    fs::create_directories(other);
    palmsim::Options second = deviceOptions_;
    second.folder = other;
    Served refused = Serve({"--type", "2"}, second);
    ProcessResult sync = Hotsync({"sync", "--type", "2"});
    // The first device hangs up: its HotSync ends, and frees the user.
    shutdown(fd, SHUT_RDWR);
    device.join();
    close(fd);
    const ProcessResult ended = first->Finish(60000);

    const std::string message = "another HotSync of \"Ada Lovelace\" is running on this PC";
    EXPECT_EQ(refused.host.exitCode, 1) << refused.host.out << refused.host.err;
    EXPECT_TRUE(Contains(refused.host.err, message)) << refused.host.err;
    EXPECT_TRUE(Contains(ReadAll(other + "/synclog.txt"), message));
    EXPECT_EQ(refused.device.endCode, dlp::kEndOther);
    EXPECT_EQ(sync.exitCode, 1) << sync.out << sync.err;
    EXPECT_TRUE(Contains(sync.err, "a HotSync of \"Ada Lovelace\" is running in another process"))
        << sync.err;
    EXPECT_EQ(ended.exitCode, 1) << ended.out << ended.err;
    EXPECT_EQ(ReadAll(CamerasPath()), oldCameras_);

    Served after = Serve({"--type", "2"});
    EXPECT_EQ(after.host.exitCode, 0) << after.host.out << after.host.err;
    EXPECT_NE(ReadAll(CamerasPath()), oldCameras_);
}

// Without --once the host serves one device after the other, a refused one
// included, each with its own line, and keeps listening.
TEST_F(ServeTest, ServesOneHotSyncAfterAnother) {
    std::unique_ptr<BackgroundProcess> host = StartHotsync({"serve", "--port", "0", "--type", "2"});
    palmsim::Options stranger = deviceOptions_;
    stranger.user = "Charles Babbage";
    EXPECT_EQ(RunDevice(host.get(), deviceOptions_).endCode, dlp::kEndNormal);
    EXPECT_EQ(RunDevice(host.get(), stranger).endCode, dlp::kEndOther);
    EXPECT_EQ(RunDevice(host.get(), deviceOptions_).endCode, dlp::kEndNormal);
    host->Line(3, 20000);
    const ProcessResult served = host->Finish(0);
    const std::vector<std::string> out = Lines(served.out);
    ASSERT_EQ(out.size(), 4u) << served.out << served.err;
    EXPECT_TRUE(Contains(out[1], "HotSync completed")) << out[1];
    EXPECT_TRUE(Contains(out[2], "HotSync of \"Charles Babbage\" from 127.0.0.1:")) << out[2];
    EXPECT_TRUE(Contains(out[2], "refused: no HotSync user")) << out[2];
    EXPECT_TRUE(Contains(out[3], "HotSync completed")) << out[3];
    EXPECT_EQ(LoadDevice().records.size(), 30u);  // the deleted one purged by the first
}

TEST_F(ServeTest, APortInUseIsAUsageError) {
    std::unique_ptr<BackgroundProcess> first = StartHotsync({"serve", "--port", "0"});
    const std::string line = first->Line(0, 20000);
    ASSERT_EQ(line.rfind(kServeLine, 0), 0u) << line;
    const std::string port = line.substr(sizeof kServeLine - 1);
    ProcessResult second = Hotsync({"serve", "--once", "--port", port});
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_TRUE(Contains(second.err, "hotsync: error: cannot listen on 127.0.0.1 port " + port))
        << second.err;
}

// ---- The stand-in's faults below the device

struct Fault {
    const char *name;
    const char *type;
    const char *fail;  // HOTSYNC_FAIL
};
void PrintTo(const Fault &p, std::ostream *out) { *out << p.name; }

class ServeFault : public ServeTest, public ::testing::WithParamInterface<Fault> {};

// The conduit fails as it does over a folder handheld, status and log
// lines alike; the device hears it, and keeps what it had in the backup.
TEST_P(ServeFault, FailsTheConduitAsAFolderHotSyncDoes) {
    const Fault &f = GetParam();
    const Environment env{{"HOTSYNC_FAIL", f.fail}};
    const Reference reference = FolderHotSync(f.type, env);
    Served served = Serve({"--type", f.type}, deviceOptions_, env);
    SCOPED_TRACE("hotsync serve wrote:\n" + served.host.out + served.host.err);
    EXPECT_EQ(served.host.exitCode, 1);
    EXPECT_EQ(served.device.endCode, dlp::kEndOther);
    const std::vector<std::string> synclog = Lines(ReadAll(device_ + "/synclog.txt"));
    ASSERT_FALSE(synclog.empty());
    EXPECT_TRUE(Contains(synclog.front(), "failed, status ")) << synclog.front();
    EXPECT_EQ(synclog.back(), "HotSync completed with errors");
    EXPECT_EQ(ConduitLines(LogEntries()), ConduitLines(reference.log));
    EXPECT_EQ(ReadAll(CamerasPath()), reference.cameras);
    if (!BackupStamps().empty()) {
        EXPECT_TRUE(ReadAll(BackupDir() + "/" + BackupStamps()[0] + "/LenfolDB.pdb") ==
                    WithoutSeed(oldDevice_));
    }
}

INSTANTIATE_TEST_SUITE_P(
    SyncManager, ServeFault,
    ::testing::Values(Fault{"OpenDB", "2", "SyncOpenDB:1:0x4002"},
                      Fault{"ReadRecord", "2", "SyncReadRecordByIndex:7:0x4008"},
                      Fault{"PurgeAll", "3", "SyncPurgeAllRecs:1:0x4008"},
                      Fault{"WriteRec", "3", "SyncWriteRec:3:0x4008"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
