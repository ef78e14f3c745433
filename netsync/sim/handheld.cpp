// The simulated handheld's databases, user data and log, behind the DLP
// functions. A database is read whole when opened and written back when
// closed (or when the session ends), through the stand-in's .pdb code.
#include "handheld.h"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "workshop/files.h"
#include "standin.h"

namespace palmsim {

namespace {

namespace fs = std::filesystem;
using dlp::NoResult;

// As the recorded ROM 5.4 devices answer ReadSysInfo.
constexpr uint32_t kRomVersion = 0x05403017;
// maxRecordSize is what ReadSysInfo and FindDb report, and it is also the limit WriteRecord
// enforces on data size.
constexpr uint32_t kLocale = 0x00010000;
constexpr uint32_t kMaxRecordSize = 0xFFE1;
// The longest user name that WriteUserInfo accepts.
constexpr size_t kMaxUserName = 40;
// The largest 24-bit value. WriteRecord rejects IDs above it and stops assigning new IDs once it
// is reached.
constexpr uint32_t kMaxRecordId = 0xFFFFFF;

// Kept in the handheld's folder, beside the database files.
const char kUserFile[] = "user.json";
const char kLogFile[] = "synclog.txt";

// A nonzero clock fixes every timestamp this code writes; 0 takes the current time from PdbNow.
uint32_t Now(const Handheld &h) { return h.clock != 0 ? h.clock : PdbNow(); }

// Joins without any escaping. Names that come from requests pass ValidName first.
std::string PathOf(const Handheld &h, const std::string &name, const char *extension) {
    return h.folder + "/" + name + extension;
}

// Rejects empty names, names of kPdbNameSize bytes or more (which keeps a byte free after the name
// that CreateDb copies), slashes, and "." or "..", so the path cannot leave the folder.
bool ValidName(const std::string &name) {
    return !name.empty() && name.size() < kPdbNameSize && name.find('/') == std::string::npos &&
           name != "." && name != "..";
}

// A database exists under either extension. A filesystem error counts as absent.
bool Exists(const Handheld &h, const std::string &name) {
    std::error_code ignored;
    return fs::exists(PathOf(h, name, ".pdb"), ignored) ||
           fs::exists(PathOf(h, name, ".prc"), ignored);
}

// Compares names by a linear scan of the open databases. The check lets OpenDb, CreateDb and
// DeleteDb refuse a name that is already open.
bool IsOpen(const Handheld &h, const std::string &name) {
    for (const auto &[handle, od] : h.open)
        if (od.name == name) return true;
    return false;
}

// The next handle not in use, counting on from the last one: a session never
// sees a handle again while another is free.
uint8_t NewHandle(Handheld *h) {
    // 255 tries cover every handle from 1 to 255. The counter wraps from 255 to 1, so 0 is never
    // handed out. Example: lastHandle 254 with 255 open skips to 1. The function answers 0 only
    // when all 255 handles are in use.
    for (int tries = 0; tries < 255; ++tries) {
        h->lastHandle = h->lastHandle == 255 ? 1 : static_cast<uint8_t>(h->lastHandle + 1);
        if (h->open.count(h->lastHandle) == 0) return h->lastHandle;
    }
    return 0;
}

OpenDatabase *Find(Handheld &h, uint8_t db) {
    auto it = h.open.find(db);
    return it != h.open.end() ? &it->second : nullptr;
}

// An open record database, for reading or, with `write`, for changing:
// kErrNoneOpen, kErrNotSupported (a resource database) or kErrReadOnly.
uint16_t Records(Handheld &h, uint8_t db, bool write, OpenDatabase **od) {
    *od = Find(h, db);
    if (*od == nullptr) return dlp::kErrNoneOpen;
    if ((*od)->resource) return dlp::kErrNotSupported;
    if (write && !(*od)->writable) return dlp::kErrReadOnly;
    if (write) (*od)->changed = true;
    return 0;
}

// The .pdb entry's byte and DLP's attributes and category, the way the
// stand-in's sync manager maps them: for a deleted record the low nibble
// holds the archive flag, otherwise the category. Busy is never stored.
void FromPdb(uint8_t byte, uint8_t *attributes, uint8_t *category) {
    // A non-deleted record keeps only its flag bits in the attributes and takes its category from
    // the low nibble. A deleted record adds its archive bit to the attributes and has category 0.
    const bool deleted = (byte & kPdbRecDeleted) != 0;
    *attributes =
        static_cast<uint8_t>((byte & kPdbRecFlagMask) | (deleted ? byte & kPdbRecArchive : 0));
    *category = deleted ? 0 : byte & kPdbRecCategoryMask;
}

uint8_t ToPdb(uint8_t attributes, uint8_t category) {
    // Clears the busy bit before storing. For a deleted record the archived attribute goes into
    // the low bits; otherwise the category, masked to its nibble, goes there.
    const uint8_t flags = attributes & kPdbRecFlagMask & ~kPdbRecBusy;
    if ((flags & kPdbRecDeleted) != 0) return flags | (attributes & dlp::kAttrArchived);
    return flags | (category & kPdbRecCategoryMask);
}

// 0 for an empty list, so the first new record of an empty database gets ID 1.
uint32_t HighestId(const std::vector<PdbRecord> &records) {
    uint32_t highest = 0;
    for (const PdbRecord &r : records) highest = std::max(highest, r.uniqueId);
    return highest;
}

// size reports the whole body, capped at 0xFFFF, while data holds only the requested slice.
// Example: a 100-byte body with offset 40 and maxLength 30 gives bytes 40 to 69 and size 100. An
// offset past the end gives empty data.
void FillRecord(const PdbRecord &r, size_t index, uint16_t offset, uint16_t maxLength,
                dlp::Record *out) {
    out->id = r.uniqueId;
    out->index = static_cast<uint16_t>(index);
    out->size = static_cast<uint16_t>(std::min<size_t>(r.body.size(), 0xFFFF));
    FromPdb(r.attributes, &out->attributes, &out->category);
    const size_t from = std::min<size_t>(offset, r.body.size());
    const size_t length = std::min<size_t>(maxLength, r.body.size() - from);
    out->data.assign(r.body.begin() + from, r.body.begin() + from + length);
}

// A resource database goes to .prc through WritePrc and any other to .pdb. A failure is only
// logged to stderr; the DLP call that caused the write still succeeds.
void Write(const Handheld &h, const OpenDatabase &od) {
    int status = od.resource ? WritePrc(PathOf(h, od.name, ".prc"), od.db, od.resources)
                             : PdbSave(PathOf(h, od.name, ".pdb"), od.db);
    if (status != 0)
        std::fprintf(stderr, "palmsim: cannot write %s (0x%X)\n", od.name.c_str(), status);
}

// Does nothing for an unchanged database. Otherwise it bumps the modification number, stamps the
// date and writes the file, then clears changed so the next Save writes nothing new.
void Save(const Handheld &h, OpenDatabase &od) {
    if (!od.changed) return;
    od.db.modificationNumber++;
    od.db.modificationDate = Now(h);
    Write(h, od);
    od.changed = false;
}

// Rewrites the whole of user.json from the fields in memory. A failure is only logged.
void SaveUser(const Handheld &h) {
    nlohmann::json j = {{"name", h.user.name},         {"userId", h.user.userId},
                        {"viewerId", h.user.viewerId}, {"lastSyncPc", h.user.lastSyncPc},
                        {"lastSync", h.user.lastSync}, {"lastGoodSync", h.user.lastGoodSync}};
    if (workshop::WriteAll(h.folder + "/" + kUserFile, j.dump(2) + "\n") != 0)
        std::fprintf(stderr, "palmsim: cannot write %s\n", kUserFile);
}

// An empty block counts as absent and answers kErrNotFound. The slice is taken as in FillRecord,
// but here size is the length of the slice actually sent, capped at 0xFFFF.
uint16_t ServeBlock(const std::vector<uint8_t> &block, uint16_t offset, uint16_t maxLength,
                    dlp::Block *out) {
    if (block.empty()) return dlp::kErrNotFound;
    const size_t from = std::min<size_t>(offset, block.size());
    const size_t length = std::min<size_t>({maxLength, block.size() - from, 0xFFFF});
    out->data.assign(block.begin() + from, block.begin() + from + length);
    out->size = static_cast<uint16_t>(length);
    return 0;
}

}  // namespace

// A missing user.json leaves the user as it was. The JSON is parsed without exceptions, so a file
// that does not parse keeps the name and sets every number to 0, as does any key that is missing
// or not an unsigned number. A given name overrides the file's.
void LoadUser(Handheld *h, const std::optional<std::string> &name) {
    std::string text;
    if (workshop::ReadAll(h->folder + "/" + kUserFile, &text) == 0) {
        const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        auto number = [&j](const char *key) -> uint32_t {
            return j.is_object() && j.contains(key) && j[key].is_number_unsigned()
                       ? j[key].get<uint32_t>()
                       : 0;
        };
        if (j.is_object() && j.contains("name") && j["name"].is_string()) h->user.name = j["name"];
        h->user.userId = number("userId");
        h->user.viewerId = number("viewerId");
        h->user.lastSyncPc = number("lastSyncPc");
        h->user.lastSync = number("lastSync");
        h->user.lastGoodSync = number("lastGoodSync");
    }
    if (name) h->user.name = *name;
}

// Saves each database and then drops every handle. lastHandle is kept, so handles issued later go
// on counting from it.
void CloseAll(Handheld *h) {
    for (auto &[handle, od] : h->open) Save(*h, od);
    h->open.clear();
}

// Fixed answers that nothing in the handheld's storage changes.
uint16_t ReadSysInfo(Handheld &, const dlp::ReadSysInfoRequest &, dlp::SysInfo *out) {
    out->romVersion = kRomVersion;
    out->locale = kLocale;
    out->productId = {0x01, 0x00, 0x00, 0x00};
    out->hasVersions = true;
    out->dlpMajor = 1;
    out->dlpMinor = 2;
    out->compatMajor = 3;
    out->compatMinor = 0;
    out->maxRecordSize = kMaxRecordSize;
    return 0;
}

// The sync times are stored as Palm seconds and converted here to DLP dates.
uint16_t ReadUserInfo(Handheld &h, const dlp::ReadUserInfoRequest &, dlp::UserInfo *out) {
    out->userId = h.user.userId;
    out->viewerId = h.user.viewerId;
    out->lastSyncPc = h.user.lastSyncPc;
    out->lastGoodSync = dlp::DateFromPalmSeconds(h.user.lastGoodSync);
    out->lastSync = dlp::DateFromPalmSeconds(h.user.lastSync);
    out->name = h.user.name;
    return 0;
}

uint16_t WriteUserInfo(Handheld &h, const dlp::WriteUserInfoRequest &in, NoResult *) {
    // The name's length is checked before any field changes, so a rejected request changes
    // nothing.
    if ((in.modify & dlp::kModifyName) != 0 && in.name.size() > kMaxUserName)
        return dlp::kErrInvalidParameter;
    if (in.modify & dlp::kModifyUserId) h.user.userId = in.userId;
    if (in.modify & dlp::kModifyViewerId) h.user.viewerId = in.viewerId;
    if (in.modify & dlp::kModifySyncPc) h.user.lastSyncPc = in.lastSyncPc;
    if (in.modify & dlp::kModifySyncDate) h.user.lastSync = dlp::PalmSecondsFromDate(in.lastSync);
    if (in.modify & dlp::kModifyName) h.user.name = in.name;
    // Runs whatever the modify bits are, even when none are set.
    SaveUser(h);
    return 0;
}

// A mode that holds neither read nor write is an invalid parameter. The database is loaded before
// a handle is taken, so kErrTooManyOpen is answered only after a successful load.
uint16_t OpenDb(Handheld &h, const dlp::OpenDbRequest &in, dlp::DbHandle *out) {
    if (!ValidName(in.name) || (in.mode & (dlp::kModeRead | dlp::kModeWrite)) == 0)
        return dlp::kErrInvalidParameter;
    if (IsOpen(h, in.name)) return dlp::kErrAlreadyOpen;
    OpenDatabase od;
    int status = PdbLoad(PathOf(h, in.name, ".pdb"), &od.db);
    // A name found only as .prc answers kErrNotSupported, so OpenDb opens no resource database;
    // only CreateDb produces one.
    if (status == kSyncErrDatabaseMissing) {
        std::error_code ignored;
        return fs::exists(PathOf(h, in.name, ".prc"), ignored) ? dlp::kErrNotSupported
                                                               : dlp::kErrNotFound;
    }
    if (status != 0) return dlp::kErrCannotOpen;
    out->db = NewHandle(&h);
    if (out->db == 0) return dlp::kErrTooManyOpen;
    od.name = in.name;
    od.writable = (in.mode & dlp::kModeWrite) != 0;
    // Seeds the ID counter that WriteRecord uses for records sent with ID 0.
    od.highestId = HighestId(od.db.records);
    h.open[out->db] = std::move(od);
    return 0;
}

// The new database is written at once, as a device has it from then on.
uint16_t CreateDb(Handheld &h, const dlp::CreateDbRequest &in, dlp::DbHandle *out) {
    // A name counts as taken when it exists under either extension or is open.
    if (!ValidName(in.name)) return dlp::kErrInvalidParameter;
    if (Exists(h, in.name) || IsOpen(h, in.name)) return dlp::kErrAlreadyExists;
    OpenDatabase od;
    od.name = in.name;
    od.writable = true;
    od.resource = (in.flags & dlp::kDbResource) != 0;
    // Copies the name without a terminator. ValidName keeps it shorter than kPdbNameSize.
    memcpy(od.db.name, in.name.c_str(), in.name.size());
    od.db.attributes = in.flags;
    od.db.version = in.version;
    od.db.creationDate = od.db.modificationDate = Now(h);
    od.db.type = in.type;
    od.db.creator = in.creator;
    // The handle is taken before the file is written, so a full handle table writes nothing to
    // disk.
    out->db = NewHandle(&h);
    if (out->db == 0) return dlp::kErrTooManyOpen;
    // Written now, even though changed stays false, so the database is on disk even if it is never
    // changed again.
    Write(h, od);
    h.open[out->db] = std::move(od);
    return 0;
}

uint16_t CloseDb(Handheld &h, const dlp::CloseDbRequest &in, NoResult *) {
    // all ignores db and closes every open database.
    if (in.all) {
        CloseAll(&h);
        return 0;
    }
    OpenDatabase *od = Find(h, in.db);
    if (od == nullptr) return dlp::kErrNoneOpen;
    Save(h, *od);
    h.open.erase(in.db);
    return 0;
}

// Removes both extensions. The call succeeds when either file existed, and an open database is
// refused.
uint16_t DeleteDb(Handheld &h, const dlp::DeleteDbRequest &in, NoResult *) {
    if (!ValidName(in.name)) return dlp::kErrInvalidParameter;
    if (IsOpen(h, in.name)) return dlp::kErrAlreadyOpen;
    std::error_code error;
    bool removed = fs::remove(PathOf(h, in.name, ".pdb"), error);
    removed = fs::remove(PathOf(h, in.name, ".prc"), error) || removed;
    return removed ? 0 : dlp::kErrNotFound;
}

// A database's header and sizes, by name (a .pdb file or an open database)
// or by handle.
uint16_t FindDb(Handheld &h, const dlp::FindDbRequest &in, dlp::FoundDb *out) {
    PdbDatabase loaded;
    const PdbDatabase *db = nullptr;
    bool open = false;
    for (auto &[handle, od] : h.open) {
        if (in.byHandle ? handle == in.db : od.name == in.name) {
            db = &od.db;
            open = true;
        }
    }
    if (db == nullptr && in.byHandle) return dlp::kErrNoneOpen;
    if (db == nullptr && ValidName(in.name) && PdbLoad(PathOf(h, in.name, ".pdb"), &loaded) == 0)
        db = &loaded;
    if (db == nullptr) return dlp::kErrNotFound;
    // hasInfo and hasSizes only say what was asked for; every field below is filled either way.
    out->hasInfo = (in.options & dlp::kFindAttributes) != 0;
    dlp::DbInfo &info = out->info;
    info.miscFlags = dlp::kMiscRam;
    info.flags = static_cast<uint16_t>(db->attributes | (open ? dlp::kDbOpen : 0));
    info.type = db->type;
    info.creator = db->creator;
    info.version = db->version;
    info.modificationNumber = db->modificationNumber;
    info.created = dlp::DateFromPalmSeconds(db->creationDate);
    info.modified = dlp::DateFromPalmSeconds(db->modificationDate);
    info.backedUp = dlp::DateFromPalmSeconds(db->backupDate);
    info.name = PdbName(*db);
    out->hasSizes = (in.options & dlp::kFindSizes) != 0;
    out->records = static_cast<uint32_t>(db->records.size());
    out->totalBytes = static_cast<uint32_t>(PdbFileSize(*db));
    // Adds to dataBytes rather than assigning it, so the result must start at 0.
    for (const PdbRecord &r : db->records) out->dataBytes += static_cast<uint32_t>(r.body.size());
    out->appInfoSize = static_cast<uint32_t>(db->appInfo.size());
    out->sortInfoSize = static_cast<uint32_t>(db->sortInfo.size());
    out->maxRecordSize = (in.options & dlp::kFindMaxRecordSize) != 0 ? kMaxRecordSize : 0;
    return 0;
}

// Counts resources for a resource database and records otherwise, cast to 16 bits.
uint16_t ReadOpenDbInfo(Handheld &h, const dlp::ReadOpenDbInfoRequest &in, dlp::RecordCount *out) {
    OpenDatabase *od = Find(h, in.db);
    if (od == nullptr) return dlp::kErrNoneOpen;
    out->records =
        static_cast<uint16_t>(od->resource ? od->resources.size() : od->db.records.size());
    return 0;
}

uint16_t ReadRecord(Handheld &h, const dlp::ReadRecordRequest &in, dlp::Record *out) {
    OpenDatabase *od;
    if (uint16_t error = Records(h, in.db, false, &od)) return error;
    const std::vector<PdbRecord> &records = od->db.records;
    // A search by ID that finds nothing yields records.size(), which the range check below turns
    // into kErrNotFound, just as an index out of range is.
    size_t index = in.index;
    if (!in.byIndex)
        index = std::find_if(records.begin(), records.end(),
                             [&in](const PdbRecord &r) { return r.uniqueId == in.id; }) -
                records.begin();
    if (index >= records.size()) return dlp::kErrNotFound;
    FillRecord(records[index], index, in.offset, in.maxLength, out);
    return 0;
}

uint16_t ReadNextModifiedRec(Handheld &h, const dlp::ReadNextModifiedRecRequest &in,
                             dlp::Record *out) {
    OpenDatabase *od;
    if (uint16_t error = Records(h, in.db, false, &od)) return error;
    const std::vector<PdbRecord> &records = od->db.records;
    // The cursor belongs to the open database and moves past every record it examines. Each dirty
    // record is therefore answered once per open, and after the last one every further call
    // answers kErrNotFound.
    while (od->nextModified < records.size()) {
        const size_t index = od->nextModified++;
        if ((records[index].attributes & kPdbRecDirty) == 0) continue;
        FillRecord(records[index], index, 0, 0xFFFF, out);
        return 0;
    }
    return dlp::kErrNotFound;
}

// ID 0 gets the next ID above every one in the database; an ID that exists
// is overwritten in place, another one kept as given. New records go last.
uint16_t WriteRecord(Handheld &h, const dlp::WriteRecordRequest &in, dlp::RecordId *out) {
    OpenDatabase *od;
    if (uint16_t error = Records(h, in.db, true, &od)) return error;
    std::vector<PdbRecord> &records = od->db.records;
    // These checks come after Records has already marked the database changed.
    if (in.id > kMaxRecordId || in.data.size() > kMaxRecordSize) return dlp::kErrInvalidParameter;
    uint32_t id = in.id;
    if (id == 0) {
        if (od->highestId >= kMaxRecordId) return dlp::kErrLimitExceeded;
        // Example: with IDs 5 and 9 present, a new record gets 10. A given 7 that is absent is
        // appended as 7 and leaves highestId at 9, while a given 12 raises it to 12.
        id = od->highestId + 1;
    }
    // A new ID is above every one there: no record has it.
    auto it = in.id == 0 ? records.end()
                         : std::find_if(records.begin(), records.end(),
                                        [id](const PdbRecord &r) { return r.uniqueId == id; });
    if (it == records.end()) {
        // The record limit applies only when a record is added, not when one is overwritten in
        // place.
        if (records.size() >= kPdbMaxRecords) return dlp::kErrNoSpace;
        it = records.insert(records.end(), PdbRecord{});
    }
    it->uniqueId = id;
    it->attributes = ToPdb(in.attributes, in.category);
    it->body = in.data;
    od->highestId = std::max(od->highestId, id);
    out->id = id;
    return 0;
}

uint16_t DeleteRecord(Handheld &h, const dlp::DeleteRecordRequest &in, NoResult *) {
    OpenDatabase *od;
    if (uint16_t error = Records(h, in.db, true, &od)) return error;
    std::vector<PdbRecord> &records = od->db.records;
    const size_t before = records.size();
    auto drop = [&in](const PdbRecord &r) {
        if (in.flags & dlp::kDeleteAll) return true;
        // A category deletion compares the low byte of id with the category nibble and skips
        // deleted records, whose low nibble holds the archive flag instead.
        if (in.flags & dlp::kDeleteCategory)
            return (r.attributes & kPdbRecDeleted) == 0 &&
                   (r.attributes & kPdbRecCategoryMask) == (in.id & 0xFF);
        return r.uniqueId == in.id;
    };
    records.erase(std::remove_if(records.begin(), records.end(), drop), records.end());
    // Recomputed, so that after the highest ID is deleted a later new record can be given that ID
    // again.
    od->highestId = HighestId(records);
    // Only a single-record deletion that removed nothing fails. Deleting all records, or a whole
    // category, succeeds even when nothing matched.
    return records.size() < before || in.flags != dlp::kDeleteOne ? 0 : dlp::kErrNotFound;
}

// Drops every record marked deleted, archived ones included.
uint16_t CleanUpDatabase(Handheld &h, const dlp::CleanUpDatabaseRequest &in, NoResult *) {
    OpenDatabase *od;
    if (uint16_t error = Records(h, in.db, true, &od)) return error;
    std::vector<PdbRecord> &records = od->db.records;
    records.erase(
        std::remove_if(records.begin(), records.end(),
                       [](const PdbRecord &r) { return (r.attributes & kPdbRecDeleted) != 0; }),
        records.end());
    od->highestId = HighestId(records);
    return 0;
}

uint16_t ResetSyncFlags(Handheld &h, const dlp::ResetSyncFlagsRequest &in, NoResult *) {
    OpenDatabase *od;
    if (uint16_t error = Records(h, in.db, true, &od)) return error;
    for (PdbRecord &r : od->db.records) r.attributes &= static_cast<uint8_t>(~kPdbRecDirty);
    // Opening for writing through Records has set changed, so Save will also bump the modification
    // number.
    od->db.backupDate = Now(h);
    return 0;
}

// Works on resource databases too, unlike ReadSortBlock, which goes through Records and refuses
// them.
uint16_t ReadAppBlock(Handheld &h, const dlp::ReadAppBlockRequest &in, dlp::Block *out) {
    OpenDatabase *od = Find(h, in.db);
    if (od == nullptr) return dlp::kErrNoneOpen;
    return ServeBlock(od->db.appInfo, in.offset, in.maxLength, out);
}

// The AppInfo block of a resource database is kept, and WritePrc writes it into the .prc.
uint16_t WriteAppBlock(Handheld &h, const dlp::WriteAppBlockRequest &in, NoResult *) {
    OpenDatabase *od = Find(h, in.db);
    if (od == nullptr) return dlp::kErrNoneOpen;
    if (!od->writable) return dlp::kErrReadOnly;
    od->db.appInfo = in.data;
    od->changed = true;
    return 0;
}

uint16_t ReadSortBlock(Handheld &h, const dlp::ReadSortBlockRequest &in, dlp::Block *out) {
    OpenDatabase *od;
    if (uint16_t error = Records(h, in.db, false, &od)) return error;
    return ServeBlock(od->db.sortInfo, in.offset, in.maxLength, out);
}

uint16_t WriteSortBlock(Handheld &h, const dlp::WriteSortBlockRequest &in, NoResult *) {
    OpenDatabase *od;
    if (uint16_t error = Records(h, in.db, true, &od)) return error;
    od->db.sortInfo = in.data;
    return 0;
}

// Lists IDs from index start, at most maxCount of them. A start past the end, or a maxCount of 0,
// answers an empty list with success.
uint16_t ReadRecordIdList(Handheld &h, const dlp::ReadRecordIdListRequest &in,
                          dlp::RecordIdList *out) {
    OpenDatabase *od;
    if (uint16_t error = Records(h, in.db, false, &od)) return error;
    const std::vector<PdbRecord> &records = od->db.records;
    for (size_t i = in.start; i < records.size() && out->ids.size() < in.maxCount; ++i)
        out->ids.push_back(records[i].uniqueId);
    return 0;
}

uint16_t WriteResource(Handheld &h, const dlp::WriteResourceRequest &in, NoResult *) {
    OpenDatabase *od = Find(h, in.db);
    if (od == nullptr) return dlp::kErrNoneOpen;
    if (!od->resource) return dlp::kErrNotSupported;
    if (!od->writable) return dlp::kErrReadOnly;
    od->changed = true;
    // A resource with the same type and ID is replaced in place; any other is appended.
    for (Resource &r : od->resources)
        if (r.type == in.type && r.id == in.id) {
            r.data = in.data;
            return 0;
        }
    od->resources.push_back(Resource{in.type, in.id, in.data});
    return 0;
}

uint16_t AddSyncLogEntry(Handheld &h, const dlp::AddSyncLogEntryRequest &in, NoResult *) {
    // Appends the text as given, with nothing added between entries. Any write failure answers
    // kErrNoSpace.
    return workshop::Append(h.folder + "/" + kLogFile, in.text) == 0 ? 0 : dlp::kErrNoSpace;
}

uint16_t OpenConduit(Handheld &, const dlp::OpenConduitRequest &, NoResult *) { return 0; }

// A HotSync that ended well makes its last-sync date the last good one.
uint16_t EndOfSync(Handheld &h, const dlp::EndOfSyncRequest &in, NoResult *) {
    // Saves every database before the response goes out.
    CloseAll(&h);
    // The last-sync time comes only from WriteUserInfo, so a session that never set it leaves
    // lastGoodSync alone.
    if (in.code == dlp::kEndNormal && h.user.lastSync != 0) {
        h.user.lastGoodSync = h.user.lastSync;
        SaveUser(h);
    }
    return 0;
}

// Writes a resource database. The header is built by PdbSerialize from a copy with no blocks or
// records, then patched: attributes at 32 with the resource bit, the entry count at 76, and the
// AppInfo offset at 52. The layout that follows is 10-byte entries, then filler, the AppInfo block
// and each resource's data in entry order. The sort block is never written.
int WritePrc(const std::string &path, const PdbDatabase &header,
             const std::vector<Resource> &resources) {
    constexpr size_t kEntrySize = 10;
    PdbDatabase head = header;
    head.appInfo.clear();
    head.sortInfo.clear();
    head.records.clear();
    head.attributes &= static_cast<uint16_t>(~kPdbAttrResourceDb);
    std::vector<uint8_t> file;
    int status = PdbSerialize(head, &file);
    if (status != 0) return status;
    file.resize(kPdbHeaderSize);
    // Writes v big-endian, most significant byte first, into bytes that already exist in the file.
    auto put = [&file](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
    };
    put(32, header.attributes | kPdbAttrResourceDb, 2);
    put(76, static_cast<uint32_t>(resources.size()), 2);
    // The first data byte follows the header, every entry and the filler. For example, with 2
    // resources and an 8-byte AppInfo, the first resource's data starts at kPdbHeaderSize + 20 +
    // kPdbFillerSize + 8.
    size_t offset = kPdbHeaderSize + resources.size() * kEntrySize + kPdbFillerSize;
    if (!header.appInfo.empty()) put(52, static_cast<uint32_t>(offset), 4);
    offset += header.appInfo.size();
    for (const Resource &r : resources) {
        const size_t at = file.size();
        file.resize(at + kEntrySize);
        put(at, r.type, 4);
        put(at + 4, r.id, 2);
        put(at + 6, static_cast<uint32_t>(offset), 4);
        offset += r.data.size();
    }
    file.resize(file.size() + kPdbFillerSize);
    file.insert(file.end(), header.appInfo.begin(), header.appInfo.end());
    for (const Resource &r : resources) file.insert(file.end(), r.data.begin(), r.data.end());
    return workshop::WriteAll(path, std::string(file.begin(), file.end()));
}

}  // namespace palmsim
