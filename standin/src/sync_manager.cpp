// Sync manager of the stand-in: the calls conduits make, with their
// arguments checked, their handles, faults, trace, hostile mode and progress,
// on the handheld behind it (StandinHandheld, by default the folder of .pdb
// files of pdb_folder.cpp). What callers may rely on is in README.md ("The
// sync manager").
#include <string.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "hostile_choices.h"
#include "pdb_folder.h"
#include "standin.h"
#include "os.h"
#include "trace.h"

namespace {

constexpr int kMaxHandles = 255;
constexpr size_t kNameSize = 32;  // a database name and its NUL
constexpr int16_t kMaxCategory = 15;

// One database a conduit opened, by the handle it got.
struct OpenHandle {
    void *db = nullptr;  // the handheld's
    uint8_t mode = 0;
    std::string name;
    unsigned written = 0;           // for the progress line
    std::optional<uint16_t> count;  // for the progress line: asked once until a change
};

struct SyncManager {
    StandinHandheld handheld = standin::PdbFolder();
    std::set<ConduitHandle> conduits;
    std::map<uint8_t, OpenHandle> open;  // by handle
    StandinProgressHook progress = nullptr;
};

// Made when the library loads and never destroyed: what a handheld keeps for
// a database stays reachable to the end, whether or not its conduit closed it.
SyncManager &theManager = *new SyncManager;

SyncManager &Manager() { return theManager; }

const StandinHandheld &Handheld() { return Manager().handheld; }

OpenHandle *Find(uint8_t handle) {
    auto it = Manager().open.find(handle);
    return it == Manager().open.end() ? nullptr : &it->second;
}

uint16_t RecordCount(OpenHandle *open) {
    if (!open->count) {
        uint16_t count = 0;
        if (Handheld().count(Handheld().context, open->db, &count) != 0) count = 0;
        open->count = count;
    }
    return *open->count;
}

void ReportRead(OpenHandle *open, unsigned index) {
    if (Manager().progress)
        Manager().progress(open->name.c_str(), "read", index + 1, RecordCount(open));
}

void ReportWrite(OpenHandle *open) {
    ++open->written;
    open->count.reset();
    if (Manager().progress) Manager().progress(open->name.c_str(), "write", open->written, 0);
}

bool HandleInUse(uint32_t handle) { return Manager().open.count(static_cast<uint8_t>(handle)); }

bool ValidName(const char *name) {
    const size_t length = strnlen(name, kNameSize);
    return length != 0 && length != kNameSize;
}

int32_t CheckWritable(uint8_t handle, OpenHandle **open) {
    *open = Find(handle);
    if (*open == nullptr) return kStandinErrBadArgument;
    return ((*open)->mode & kOpenWrite) == 0 ? kStandinErrReadOnly : 0;
}

// Open and create: the checks, then `start` has the handheld open the
// database, then a handle, of which 1..255 has a free one since fewer than
// kMaxHandles are open.
template <typename Start>
int32_t Open(const char *name, uint8_t mode, uint8_t *handle, Start start) {
    if (Manager().conduits.empty()) return kStandinErrNotRegistered;
    if (!ValidName(name)) return kStandinErrBadArgument;
    auto named = [&](const auto &entry) { return entry.second.name == name; };
    if (std::any_of(Manager().open.begin(), Manager().open.end(), named)) return kStandinErrExists;
    if (Manager().open.size() >= kMaxHandles) return kStandinErrTooMany;
    OpenHandle open;
    open.mode = mode;
    open.name = name;
    if (int32_t status = start(&open.db)) return status;
    *handle = static_cast<uint8_t>(standin::FreeHandle(8, HandleInUse));
    Manager().open[*handle] = std::move(open);
    return 0;
}

int32_t CheckWriteRequest(const SyncRecordRequest *req) {
    const bool valid = req->category >= 0 && req->category <= kMaxCategory &&
                       req->recordId <= kStandinMaxRecordId && (req->buffer || req->recordSize == 0);
    return valid ? 0 : kStandinErrBadArgument;
}

int32_t RegisterConduit(ConduitHandle *handle) {
    if (handle == nullptr) return kStandinErrBadArgument;
    *handle = standin::FreeHandle(32, [](uint32_t h) { return Manager().conduits.count(h) != 0; });
    Manager().conduits.insert(*handle);
    return 0;
}

int32_t OpenDB(const char *name, uint8_t *dbHandle, uint8_t openMode) {
    if (name == nullptr || dbHandle == nullptr || (openMode & (kOpenRead | kOpenWrite)) == 0)
        return kStandinErrBadArgument;
    return Open(name, openMode, dbHandle, [=](void **db) {
        return Handheld().open(Handheld().context, name, openMode, db);
    });
}

int32_t CreateDB(SyncCreateRequest *request) {
    if (request == nullptr) return kStandinErrBadArgument;
    auto start = [request](void **db) -> int32_t {
        if (request->dbFlags > 0xFFFF) return kStandinErrBadArgument;
        return Handheld().create(Handheld().context, request->name, request->creator,
                                 request->dbType, static_cast<uint16_t>(request->dbFlags), 0, db);
    };
    return Open(request->name, kOpenRead | kOpenWrite | kOpenShowSecret, &request->dbHandle, start);
}

// The handle is freed even when the close fails; `keep` 0 when a fault failed it.
int32_t CloseDB(uint8_t dbHandle, int keep) {
    auto node = Manager().open.extract(dbHandle);
    if (node.empty()) return kStandinErrBadArgument;
    return Handheld().close(Handheld().context, node.mapped().db, keep);
}

int32_t ResetSyncFlags(uint8_t dbHandle) {
    OpenHandle *open = nullptr;
    int32_t status = CheckWritable(dbHandle, &open);
    if (status != 0) return status;
    return Handheld().resetSyncFlags(Handheld().context, open->db);
}

int32_t WriteRec(SyncRecordRequest *request) {
    if (request == nullptr) return kStandinErrBadArgument;
    OpenHandle *open = nullptr;
    int32_t status = CheckWritable(request->dbHandle, &open);
    if (status == 0) status = CheckWriteRequest(request);
    if (status != 0) return status;
    StandinRecord record{request->recordId, request->attributes,
                         static_cast<uint8_t>(request->category), request->recordSize};
    status = Handheld().write(Handheld().context, open->db, &record, request->buffer);
    if (status != 0) return status;
    request->recordId = record.id;
    ReportWrite(open);
    return 0;
}

int32_t ReadRecordByIndex(SyncRecordRequest *request) {
    if (request == nullptr) return kStandinErrBadArgument;
    OpenHandle *open = Find(request->dbHandle);
    if (!open || (!request->buffer && request->bufferSize != 0)) return kStandinErrBadArgument;
    StandinRecord record;
    int32_t status = Handheld().read(Handheld().context, open->db, request->recordIndex, &record,
                                     request->buffer, request->bufferSize);
    if (status != 0) return status;
    // A body larger than the buffer is the platform's business: cut, or refused.
    if (record.size > request->bufferSize && standin::Hostile() && standin::HostileChance(2))
        return kStandinErrTooMany;
    request->recordId = record.id;
    request->attributes = record.attributes;
    request->category = record.category;
    request->recordSize = record.size;
    ReportRead(open, request->recordIndex);
    return 0;
}

// What a read may leave besides the body, the attributes and the category:
// junk in every other field but the handle and the buffer address, which the
// caller sets once; the record size set on some reads only; junk in the
// caller's buffer after the body, up to the size it stated. A failed read
// delivers nothing.
void HostileRead(int32_t status, const SyncRecordRequest &entry, SyncRecordRequest *request) {
    const SyncRecordRequest done = *request;
    standin::HostileJunk(request, sizeof *request);
    request->dbHandle = entry.dbHandle;
    request->buffer = entry.buffer;
    size_t delivered = 0;
    if (status == 0) {
        request->attributes = done.attributes;
        request->category = done.category;
        request->recordSize = standin::HostileChance(3) ? done.recordSize : entry.recordSize;
        delivered = done.recordSize < entry.bufferSize ? done.recordSize : entry.bufferSize;
    }
    if (entry.buffer != nullptr && delivered < entry.bufferSize)
        standin::HostileJunk(entry.buffer + delivered, entry.bufferSize - delivered);
}

int32_t Purge(uint8_t dbHandle, bool all) {
    OpenHandle *open = nullptr;
    int32_t status = CheckWritable(dbHandle, &open);
    if (status != 0) return status;
    open->count.reset();
    const StandinHandheld &handheld = Handheld();
    return (all ? handheld.purgeAll : handheld.purgeDeleted)(handheld.context, open->db);
}

int32_t GetDBRecordCount(uint8_t dbHandle, uint16_t *count) {
    OpenHandle *open = Find(dbHandle);
    if (open == nullptr || count == nullptr) return kStandinErrBadArgument;
    return Handheld().count(Handheld().context, open->db, count);
}

// The outcome of a call whose failure leaves nothing defined in `*out`.
template <typename T>
auto JunkOnFailure(T *out, int32_t meaningful = 0) {
    return [=](int32_t status, bool) {
        if (status != 0 && out != nullptr && standin::Hostile())
            standin::HostileJunk(out, sizeof *out);
        return standin::FailureStatus(status, meaningful);
    };
}

// A record call's trace, as on entry: the handle, then the ID and size of a
// write or the index of a read.
standin::Arguments RecordArguments(const SyncRecordRequest *request,
                                   const SyncRecordRequest &entry, bool write) {
    if (request == nullptr) return {"(null)"};
    // Copies: a packed field may lie where no reference to it can.
    const uint16_t index = entry.recordIndex;
    const uint32_t id = entry.recordId;
    const uint32_t size = entry.recordSize;
    if (!write) return standin::Described(entry.dbHandle, index);
    return standin::Described(entry.dbHandle, id, size);
}

}  // namespace

// What conduits left open is dropped, unsaved.
void standin::ResetSyncManager() {
    for (auto &entry : Manager().open) Handheld().close(Handheld().context, entry.second.db, 0);
    Manager() = SyncManager();
    ResetPdbFolder();
}

extern "C" {

void StandinSetProgressHook(StandinProgressHook hook) { Manager().progress = hook; }

int StandinOpenDatabaseCount(void) { return static_cast<int>(Manager().open.size()); }

int32_t StandinSetHandheld(const StandinHandheld *handheld) {
    if (!Manager().open.empty()) return kStandinErrBadArgument;
    if (handheld == nullptr) {
        Manager().handheld = standin::PdbFolder();
        return 0;
    }
    const StandinHandheld &h = *handheld;
    if (!h.open || !h.create || !h.close || !h.count || !h.read || !h.write || !h.purgeDeleted ||
        !h.purgeAll || !h.resetSyncFlags)
        return kStandinErrBadArgument;
    Manager().handheld = h;
    return 0;
}

int32_t HS_CALL SyncRegisterConduit(ConduitHandle *handle) {
    return standin::Call(
        "SyncRegisterConduit", [=] { return RegisterConduit(handle); }, JunkOnFailure(handle),
        [=] { return standin::Arguments{handle ? std::to_string(*handle) : "(null)"}; });
}

int32_t HS_CALL SyncUnRegisterConduit(ConduitHandle handle) {
    return standin::Call(
        "SyncUnRegisterConduit",
        [=] { return Manager().conduits.erase(handle) == 1 ? 0 : int32_t{kStandinErrBadArgument}; },
        standin::Unexamined, handle);
}

int32_t HS_CALL SyncOpenDB(const char *name, int32_t /*cardNo*/, uint8_t *dbHandle,
                           uint8_t openMode) {
    return standin::Call("SyncOpenDB", [=] { return OpenDB(name, dbHandle, openMode); },
                         JunkOnFailure(dbHandle, kSyncErrDatabaseMissing), name, openMode);
}

int32_t HS_CALL SyncCreateDB(SyncCreateRequest *request) {
    // Only the handle in byte 0 is the caller's to read, and only on success.
    auto outcome = [=](int32_t status, bool) {
        if (request != nullptr && standin::Hostile()) {
            const uint8_t handle = request->dbHandle;
            standin::HostileJunk(request, sizeof *request);
            if (status == 0) request->dbHandle = handle;
        }
        return standin::FailureStatus(status);
    };
    std::string name =
        request ? std::string(request->name, strnlen(request->name, kNameSize)) : "(null)";
    return standin::Call("SyncCreateDB", [=] { return CreateDB(request); }, outcome, name);
}

int32_t HS_CALL SyncCloseDB(uint8_t dbHandle) {
    auto outcome = [=](int32_t status, bool injected) {
        if (injected) CloseDB(dbHandle, 0);
        return standin::FailureStatus(status);
    };
    return standin::Call("SyncCloseDB", [=] { return CloseDB(dbHandle, 1); }, outcome, dbHandle);
}

int32_t HS_CALL SyncResetSyncFlags(uint8_t dbHandle) {
    return standin::Call("SyncResetSyncFlags", [=] { return ResetSyncFlags(dbHandle); },
                         standin::Status(), dbHandle);
}

int32_t HS_CALL SyncWriteRec(SyncRecordRequest *request) {
    const SyncRecordRequest entry = request != nullptr ? *request : SyncRecordRequest{};
    // The caller reads nothing of the request after a write.
    auto outcome = [=](int32_t status, bool) {
        if (request != nullptr && standin::Hostile())
            standin::HostileJunk(request, sizeof *request);
        return standin::FailureStatus(status);
    };
    return standin::Call("SyncWriteRec", [=] { return WriteRec(request); }, outcome,
                         [&] { return RecordArguments(request, entry, true); });
}

int32_t HS_CALL SyncReadRecordByIndex(SyncRecordRequest *request) {
    const SyncRecordRequest entry = request != nullptr ? *request : SyncRecordRequest{};
    auto outcome = [&](int32_t status, bool) {
        if (request != nullptr && standin::Hostile()) HostileRead(status, entry, request);
        return standin::FailureStatus(status);
    };
    return standin::Call("SyncReadRecordByIndex", [=] { return ReadRecordByIndex(request); },
                         outcome, [&] { return RecordArguments(request, entry, false); });
}

int32_t HS_CALL SyncPurgeDeletedRecs(uint8_t dbHandle) {
    return standin::Call("SyncPurgeDeletedRecs", [=] { return Purge(dbHandle, false); },
                         standin::Status(), dbHandle);
}

int32_t HS_CALL SyncPurgeAllRecs(uint8_t dbHandle) {
    return standin::Call("SyncPurgeAllRecs", [=] { return Purge(dbHandle, true); },
                         standin::Status(), dbHandle);
}

int32_t HS_CALL SyncGetDBRecordCount(uint8_t dbHandle, uint16_t *count) {
    return standin::Call("SyncGetDBRecordCount", [=] { return GetDBRecordCount(dbHandle, count); },
                         JunkOnFailure(count), dbHandle);
}

}  // extern "C"
