// The device's side of a network HotSync: the sync manager's handheld there,
// pulling a database whole, installing a file.
#include "device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "standin/pdb.h"
#include "workshop/files.h"

namespace host {

namespace {

// One database the sync manager holds open on the device.
struct DeviceDatabase {
    // This is the DLP handle from OpenDb or CreateDb; CloseDb releases it.
    uint8_t handle = 0;
    std::string name;
    bool guarded = false;  // kept by beforeChange already
    // The records read by index from 0 on, in order, before the first
    // change: the database as it is kept is made of them, rather than of
    // reading each one over again. Only while there is a beforeChange.
    std::vector<dlp::Record> readSoFar;
};

// The void pointers handed back to the callbacks are the Device given to DeviceHandheld and the
// DeviceDatabase that Open or Create allocated.
Device &Of(void *context) { return *static_cast<Device *>(context); }
DeviceDatabase &Db(void *db) { return *static_cast<DeviceDatabase *>(db); }

// The attributes a device takes with a record: busy is the device's own.
constexpr uint8_t kWritableAttributes =
    dlp::kAttrDeleted | dlp::kAttrDirty | dlp::kAttrSecret | dlp::kAttrArchived;

// This is the mapping for operations on a database that is already open, so a DLP not-found
// becomes kStandinErrNotFound rather than a missing database.
int32_t Mapped(void *context, int status) { return StandinStatusFor(Of(context), status, false); }

// Before the first change to a database: the host keeps it as it is.
int32_t Guard(void *context, void *db) {
    // Every changing callback calls this first. On the first change it builds the whole image,
    // reusing the cached prefix of reads, and hands it to beforeChange. If beforeChange refuses,
    // the change fails with kStandinErrIo and guarded stays false, so the next change tries again.
    Device &device = Of(context);
    DeviceDatabase &open = Db(db);
    if (open.guarded || !device.beforeChange) return 0;
    std::vector<uint8_t> pdb;
    int status = PullDatabase(&device, open.handle, open.name, &pdb, &open.readSoFar);
    // Swapping with an empty vector releases the cache's memory, not just its elements. This
    // happens whether the pull succeeded or not. Once guarded, Read stops filling the cache, so it
    // is never needed again.
    std::vector<dlp::Record>().swap(open.readSoFar);
    if (status != 0) return StandinStatusFor(device, status, false);
    if (device.beforeChange(open.name, pdb) != 0) return kStandinErrIo;
    open.guarded = true;
    return 0;
}

int32_t Open(void *context, const char *name, uint8_t mode, void **db) {
    uint8_t handle = 0;
    int status = dlp::OpenDb(&Of(context).client, name, mode, &handle);
    if (status != 0) return StandinStatusFor(Of(context), status, true);
    *db = new DeviceDatabase{handle, name, false, {}};
    return 0;
}

// A database the HotSync creates has nothing to keep.
int32_t Create(void *context, const char *name, uint32_t creator, uint32_t type, uint16_t flags,
               uint16_t version, void **db) {
    dlp::CreateDbRequest request;
    request.creator = creator;
    request.type = type;
    request.flags = flags;
    request.version = version;
    request.name = name;
    uint8_t handle = 0;
    int status = dlp::CreateDb(&Of(context).client, request, &handle);
    if (status != 0) return Mapped(context, status);
    *db = new DeviceDatabase{handle, name, true, {}};
    return 0;
}

// What the device holds is written as it goes, so there is nothing to drop
// when the close is not to keep it.
int32_t Close(void *context, void *db, int /*keep*/) {
    // The unique_ptr frees the DeviceDatabase even when CloseDb fails.
    std::unique_ptr<DeviceDatabase> open(&Db(db));
    return Mapped(context, dlp::CloseDb(&Of(context).client, open->handle));
}

int32_t Count(void *context, void *db, uint16_t *count) {
    return Mapped(context, dlp::ReadOpenDbInfo(&Of(context).client, Db(db).handle, count));
}

int32_t Read(void *context, void *db, uint16_t index, StandinRecord *record, void *body,
             uint32_t capacity) {
    Device &device = Of(context);
    dlp::Record read;
    int status = dlp::ReadRecordByIndex(&device.client, Db(db).handle, index, &read);
    // A device may refuse a deleted record rather than deliver it; the
    // conduit skips it by its attributes, but a failed read would stop it.
    if (status == netsync::kErrDlp && device.client.dlpError == dlp::kErrRecordDeleted) {
        *record = StandinRecord{0, dlp::kAttrDeleted, 0, 0};
        return 0;
    }
    if (status != 0) return Mapped(context, status);
    const bool deleted = (read.attributes & dlp::kAttrDeleted) != 0;
    record->id = read.id;
    // A deleted record keeps one more attribute bit (mask 0xF8) and reports category 0. A live
    // record keeps only the top four bits and the low four bits of its category.
    record->attributes = read.attributes & (deleted ? 0xF8 : 0xF0);
    record->category = deleted ? 0 : read.category & 0x0F;
    // size is the full length even when capacity is smaller. Only min(size, capacity) bytes are
    // copied, so a caller can detect a cut body by comparing size with capacity.
    record->size = static_cast<uint32_t>(read.data.size());
    const size_t copy = std::min<size_t>(read.data.size(), capacity);
    if (copy != 0) std::memcpy(body, read.data.data(), copy);
    DeviceDatabase &open = Db(db);
    // A record is cached only when its index equals the cache length, so the cache always holds an
    // unbroken prefix from index 0. For example, reading 0, 1, 2 caches three records. Reading 5
    // next, or 1 again, adds nothing.
    if (!open.guarded && device.beforeChange && index == open.readSoFar.size())
        open.readSoFar.push_back(std::move(read));
    return 0;
}

int32_t Write(void *context, void *db, StandinRecord *record, const void *body) {
    if (int32_t status = Guard(context, db)) return status;
    dlp::Record written;
    written.id = record->id;
    // Only deleted, dirty, secret and archived go to the device; busy and any other bits are
    // dropped.
    written.attributes = record->attributes & kWritableAttributes;
    written.category = record->category;
    const uint8_t *bytes = static_cast<const uint8_t *>(body);
    written.data.assign(bytes, bytes + record->size);
    // The device's answer replaces record->id, so the conduit learns the id that a new record
    // received.
    return Mapped(context, dlp::WriteRecord(&Of(context).client, Db(db).handle, written, &record->id));
}

int32_t PurgeDeleted(void *context, void *db) {
    if (int32_t status = Guard(context, db)) return status;
    return Mapped(context, dlp::CleanUpDatabase(&Of(context).client, Db(db).handle));
}

int32_t PurgeAll(void *context, void *db) {
    if (int32_t status = Guard(context, db)) return status;
    return Mapped(context, dlp::DeleteAllRecords(&Of(context).client, Db(db).handle));
}

int32_t ResetSyncFlags(void *context, void *db) {
    if (int32_t status = Guard(context, db)) return status;
    return Mapped(context, dlp::ResetSyncFlags(&Of(context).client, Db(db).handle));
}

// A block that is not there is an empty one.
int AbsentIsEmpty(Device *device, int status, std::vector<uint8_t> *data) {
    if (status == netsync::kErrDlp && device->client.dlpError == dlp::kErrNotFound) {
        data->clear();
        return 0;
    }
    return status;
}

// Busy is cleared. The low four bits then carry the archived bit for a deleted record, or the
// category for a live one.
uint8_t PdbAttributes(const dlp::Record &record) {
    const uint8_t flags = record.attributes & (0xF0 & ~dlp::kAttrBusy);
    if ((record.attributes & dlp::kAttrDeleted) != 0)
        return flags | (record.attributes & dlp::kAttrArchived);
    return flags | (record.category & kPdbRecCategoryMask);
}

// Values are read big-endian. For example, the bytes 00 00 01 02 give 258.
uint32_t ReadU32(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

uint16_t ReadU16(const std::string &bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 |
                                 static_cast<uint8_t>(bytes[at + 1]));
}

struct Resource {
    uint32_t type = 0;
    uint16_t id = 0;
    std::vector<uint8_t> data;
};

// A resource database (.prc): the .pdb header, then 10-byte entries (type,
// ID, offset); each resource runs to the next one's offset or the end.
bool ParsePrc(const std::string &bytes, PdbDatabase *db, std::vector<Resource> *resources) {
    // An entry is 10 bytes: a 4-byte type, a 2-byte ID, then a 4-byte offset at +6. Every offset
    // must lie after the entry table and no later than the next offset. The file size is appended
    // as a final offset, so the last resource cannot run past the end. The sort block is not read
    // and stays as constructed.
    constexpr size_t kEntry = 10;
    if (bytes.size() < kPdbHeaderSize) return false;
    const size_t count = ReadU16(bytes, 76);
    const size_t entries = kPdbHeaderSize + count * kEntry;
    if (bytes.size() < entries) return false;
    std::memcpy(db->name, bytes.data(), kPdbNameSize - 1);
    db->attributes = ReadU16(bytes, 32);
    db->version = ReadU16(bytes, 34);
    db->type = ReadU32(bytes, 60);
    db->creator = ReadU32(bytes, 64);
    std::vector<size_t> offsets;
    for (size_t i = 0; i < count; ++i) offsets.push_back(ReadU32(bytes, kPdbHeaderSize + i * kEntry + 6));
    offsets.push_back(bytes.size());
    const size_t appInfo = ReadU32(bytes, 52);
    if (appInfo != 0) {
        // The app info block must sit between the entry table and the first resource. With no
        // entries, that first offset is the file size.
        if (appInfo < entries || appInfo > offsets[0]) return false;
        db->appInfo.assign(bytes.begin() + appInfo, bytes.begin() + offsets[0]);
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kPdbHeaderSize + i * kEntry;
        if (offsets[i] < entries || offsets[i] > offsets[i + 1]) return false;
        resources->push_back(Resource{ReadU32(bytes, at), ReadU16(bytes, at + 4),
                                      {bytes.begin() + offsets[i], bytes.begin() + offsets[i + 1]}});
    }
    return true;
}

bool EndsWith(const std::string &text, const char *end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// The database's contents after CreateDB: its blocks, then each record or
// resource.
int WriteContents(Device *device, uint8_t handle, const PdbDatabase &db,
                  const std::vector<Resource> &resources) {
    // Each step runs only if every earlier step returned 0, and the first failure is returned. A
    // .prc contributes resources and a .pdb contributes records; both loops run over whatever was
    // parsed.
    dlp::Client *client = &device->client;
    int status = db.appInfo.empty() ? 0 : dlp::WriteAppBlock(client, handle, db.appInfo);
    if (status == 0 && !db.sortInfo.empty()) status = dlp::WriteSortBlock(client, handle, db.sortInfo);
    for (const Resource &r : resources) {
        if (status == 0) status = dlp::WriteResource(client, handle, r.type, r.id, r.data);
    }
    for (const PdbRecord &r : db.records) {
        if (status != 0) break;
        const bool deleted = (r.attributes & kPdbRecDeleted) != 0;
        dlp::Record record;
        record.id = r.uniqueId;
        // A live record also loses the low four bits, which hold its category, not flags; the
        // category goes in its own field.
        record.attributes = r.attributes & (deleted ? kWritableAttributes : 0xF0 & kWritableAttributes);
        record.category = deleted ? 0 : r.attributes & kPdbRecCategoryMask;
        record.data = r.body;
        uint32_t id = 0;
        // The id the device answers with is not used; the record is written with the unique id
        // from the file.
        status = dlp::WriteRecord(client, handle, record, &id);
    }
    return status;
}

// A record database that an install replaces is kept first, as a conduit's
// would be; an application is not.
int KeepBeforeInstall(Device *device, const std::string &name, std::string *error) {
    // When the database does not exist, nothing is kept and 0 is returned. A failed read stops the
    // install before anything is deleted.
    if (!device->beforeChange) return 0;
    bool exists = false;
    std::vector<uint8_t> pdb;
    int status = PullDatabaseByName(device, name, &exists, &pdb);
    if (status != 0) {
        *error = "cannot read the " + name + " it replaces: " + DeviceProblem(*device, status);
        return 1;
    }
    if (exists && device->beforeChange(name, pdb) != 0) {
        *error = "the " + name + " it replaces could not be kept";
        return 1;
    }
    return 0;
}

}  // namespace

int32_t StandinStatusFor(const Device &device, int status, bool opening) {
    if (status == 0) return 0;
    // Any failure that is not a DLP error code, such as transport or protocol trouble, is treated
    // as a lost device.
    if (status != netsync::kErrDlp) return kStandinErrDeviceLost;
    switch (device.client.dlpError) {
    case dlp::kErrNotFound:
        return opening ? int32_t{kSyncErrDatabaseMissing} : int32_t{kStandinErrNotFound};
    case dlp::kErrAlreadyExists:
    case dlp::kErrAlreadyOpen: return kStandinErrExists;
    case dlp::kErrReadOnly: return kStandinErrReadOnly;
    case dlp::kErrTooManyOpen:
    case dlp::kErrNoSpace:
    case dlp::kErrLimitExceeded: return kStandinErrTooMany;
    case dlp::kErrInvalidParameter:
    case dlp::kErrNoneOpen:
    case dlp::kErrArgumentWrapper:
    case dlp::kErrArgumentMissing:
    case dlp::kErrArgumentSize: return kStandinErrBadArgument;
    default: return kStandinErrDevice;
    }
}

StandinHandheld DeviceHandheld(Device *device) {
    // The callbacks must appear in the order of StandinHandheld's fields, since they are placed by
    // position.
    return StandinHandheld{device, Open,     Create,       Close,    Count,
                           Read,   Write,    PurgeDeleted, PurgeAll, ResetSyncFlags};
}

int PullDatabase(Device *device, uint8_t db, const std::string &name, std::vector<uint8_t> *pdb,
                 std::vector<dlp::Record> *read) {
    dlp::Client *client = &device->client;
    dlp::FoundDb found;
    // When FindDbByName fails, every later step is skipped and its status is returned. The reserve
    // then uses a count of 0.
    int status = dlp::FindDbByName(client, name, &found);
    PdbDatabase image;
    if (status == 0) {
        const dlp::DbInfo &info = found.info;
        std::strncpy(image.name, name.c_str(), kPdbNameSize - 1);
        // The open flag is cleared, since it describes this session rather than the database.
        image.attributes = info.flags & ~dlp::kDbOpen;
        image.version = info.version;
        image.creationDate = dlp::PalmSecondsFromDate(info.created);
        image.modificationDate = dlp::PalmSecondsFromDate(info.modified);
        image.backupDate = dlp::PalmSecondsFromDate(info.backedUp);
        image.modificationNumber = info.modificationNumber;
        image.type = info.type;
        image.creator = info.creator;
        status = AbsentIsEmpty(device, dlp::ReadAppBlock(client, db, &image.appInfo), &image.appInfo);
    }
    if (status == 0)
        status = AbsentIsEmpty(device, dlp::ReadSortBlock(client, db, &image.sortInfo), &image.sortInfo);
    uint16_t count = 0;
    if (status == 0) status = dlp::ReadOpenDbInfo(client, db, &count);
    image.records.reserve(count);
    for (uint16_t index = 0; status == 0 && index < count; ++index) {
        dlp::Record record;
        // Cached records are moved, not copied, and the device is asked only for indexes past the
        // cache. For example, 3 cached of 5 means indexes 0–2 are moved and 3–4 are read.
        if (read != nullptr && index < read->size()) record = std::move((*read)[index]);
        else status = dlp::ReadRecordByIndex(client, db, index, &record);
        if (status == 0)
            image.records.push_back(PdbRecord{PdbAttributes(record), record.id, std::move(record.data)});
    }
    if (status != 0) return status;
    // The image in one block, not grown by doubling: a database can be tens of
    // megabytes, and each fresh page costs a fault.
    pdb->reserve(PdbFileSize(image));
    // A serializer failure is reported as a malformed-data client status.
    return PdbSerialize(image, pdb) == 0 ? 0 : netsync::kErrMalformed;
}

int PullDatabaseByName(Device *device, const std::string &name, bool *exists,
                       std::vector<uint8_t> *pdb) {
    uint8_t db = 0;
    int status = dlp::OpenDb(&device->client, name, dlp::kModeRead | dlp::kModeSecret, &db);
    *exists = !(status == netsync::kErrDlp && device->client.dlpError == dlp::kErrNotFound);
    if (status != 0) return *exists ? status : 0;
    status = PullDatabase(device, db, name, pdb);
    int closed = dlp::CloseDb(&device->client, db);
    // The database is closed even after a failed pull. The close status is reported only when the
    // pull itself succeeded.
    return status != 0 ? status : closed;
}

int InstallOnDevice(Device *device, const std::string &path, std::string *error) {
    std::string bytes;
    if (workshop::ReadAll(path, &bytes) != 0) {
        *error = "cannot read " + path;
        return 1;
    }
    PdbDatabase db;
    std::vector<Resource> resources;
    // The file type is chosen by extension, matching only ".prc" or ".PRC". Every other name, of
    // any case, is parsed as a record database.
    const bool application = EndsWith(path, ".prc") || EndsWith(path, ".PRC");
    const bool parsed = application ? ParsePrc(bytes, &db, &resources)
                            : PdbParse(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                       &db) == 0;
    if (!parsed || PdbName(db).empty()) {
        *error = path + " is not a Palm database (.pdb) or application (.prc) file";
        return 1;
    }
    dlp::Client *client = &device->client;
    int status = application ? 0 : KeepBeforeInstall(device, PdbName(db), error);
    if (status != 0) return 1;
    // The old database is deleted before creating the new one; its absence is not an error.
    status = dlp::DeleteDb(client, PdbName(db));
    if (status == netsync::kErrDlp && client->dlpError == dlp::kErrNotFound) status = 0;
    dlp::CreateDbRequest request;
    request.creator = db.creator;
    request.type = db.type;
    // The read-only and open flags from the file are not passed to CreateDb.
    request.flags = db.attributes & ~(dlp::kDbReadOnly | dlp::kDbOpen);
    request.version = db.version;
    request.name = PdbName(db);
    uint8_t handle = 0;
    if (status == 0) status = dlp::CreateDb(client, request, &handle);
    if (status != 0) {
        *error = DeviceProblem(*device, status);
        return 1;
    }
    status = WriteContents(device, handle, db, resources);
    // The database is closed even when writing failed. The close status counts only when every
    // write succeeded.
    const int closed = dlp::CloseDb(client, handle);
    if (status == 0) status = closed;
    if (status == 0) return 0;
    *error = DeviceProblem(*device, status);
    // What a failed install leaves is no database: a half one would pass
    // for the real thing at the next HotSync.
    dlp::DeleteDb(client, PdbName(db));
    return 1;
}

int OpenConduitOnDevice(Device *device, bool *cancelled) {
    int status = dlp::OpenConduit(&device->client);
    *cancelled = status == netsync::kErrDlp && device->client.dlpError == dlp::kErrCancelSync;
    return status;
}

std::string DeviceProblem(const Device &device, int status) {
    // The client's own message wins, then the library's text for the status, and only then the
    // bare number.
    if (!device.client.message.empty()) return device.client.message;
    const char *text = netsync::StatusText(status);
    return text != nullptr ? text : "status " + std::to_string(status);
}

}  // namespace host
