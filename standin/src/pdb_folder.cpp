// The stand-in's handheld: a folder of .pdb files, the file "<name>.pdb" for
// the database `name`. What callers may rely on is in README.md ("The sync
// manager"); the sync manager above it checks the callers' arguments.
#include "pdb_folder.h"

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os.h"
#include "pdb_held.h"
#include "trace.h"

namespace {

// The file stays open while the database is: a record's body is read from
// there until the record is written.
struct Database {
    std::string path;
    bool changed = false;
    PdbDatabase db;  // header and blocks; the records are `records`
    standin::os::Source source;
    std::vector<PdbHeldRecord> records;
    uint64_t fileSize = 0;  // of the file as it would be written, for the size check
    std::optional<std::vector<uint32_t>> ids;  // in use, sorted: made when FreshId needs them
};

// The context of the folder's operations.
struct Folder {
    std::optional<std::string> dir;
};

Folder &TheFolder() {
    static Folder folder;
    return folder;
}

const std::string &Dir(void *context) {
    return standin::Chosen(static_cast<Folder *>(context)->dir, [] {
        std::string directory = standin::Environment("HOTSYNC_HANDHELD");
        return directory.empty() ? std::string(".") : directory;
    });
}

Database *Of(void *db) { return static_cast<Database *>(db); }

// A database name that names a file of the folder.
bool FileName(const char *name) {
    return strchr(name, '/') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// Next ID from the seed: never 0, never one in use. There are at most 65,535
// records, so a free ID comes within 65,536 steps.
uint32_t FreshId(Database *d) {
    if (!d->ids) {
        d->ids.emplace();
        for (const PdbHeldRecord &r : d->records) d->ids->push_back(r.uniqueId);
        std::sort(d->ids->begin(), d->ids->end());
    }
    const std::vector<uint32_t> &ids = *d->ids;
    for (;;) {
        d->db.uniqueIdSeed = (d->db.uniqueIdSeed + 1) & kStandinMaxRecordId;
        uint32_t id = d->db.uniqueIdSeed;
        // Fresh IDs mostly come in rising order, past every ID in use.
        const bool used = !ids.empty() && id <= ids.back() &&
                          std::binary_search(ids.begin(), ids.end(), id);
        if (id != 0 && !used) return id;
    }
}

// The attribute byte of the file: the flags, then the category, or for a
// deleted record the archive bit.
uint8_t StoredAttributes(const StandinRecord &record) {
    uint8_t flags = record.attributes & kPdbRecFlagMask;
    if ((flags & kPdbRecDeleted) != 0) return flags | (record.attributes & kPdbRecArchive);
    return flags | record.category;
}

// Open and create: `load` fills the database in.
template <typename Load>
int32_t Start(void *context, const char *name, void **db, Load load) {
    if (!FileName(name)) return kStandinErrBadArgument;
    auto database = std::make_unique<Database>();
    database->path = Dir(context) + "/" + name + ".pdb";
    if (int32_t status = load(database.get())) return status;
    database->fileSize = PdbFileSize(database->db, database->records);
    *db = database.release();
    return 0;
}

int32_t Open(void *context, const char *name, uint8_t, void **db) {
    return Start(context, name, db, [](Database *d) {
        return PdbOpen(d->path, &d->source, &d->db, &d->records);
    });
}

// The new, empty file is written at once.
int32_t Create(void *context, const char *name, uint32_t creator, uint32_t type, uint16_t flags,
               uint16_t version, void **db) {
    return Start(context, name, db, [=](Database *d) -> int32_t {
        if ((flags & kPdbAttrResourceDb) != 0) return kStandinErrBadArgument;
        std::error_code error;
        if (std::filesystem::exists(standin::os::FsPath(d->path), error)) return kStandinErrExists;
        if (error) return kStandinErrIo;
        PdbDatabase &pdb = d->db;
        memcpy(pdb.name, name, strlen(name));
        pdb.attributes = flags;
        pdb.version = version;
        pdb.creator = creator;
        pdb.type = type;
        pdb.creationDate = pdb.modificationDate = PdbNow();
        return PdbSave(d->path, pdb);
    });
}

// Writes the file back only when something changed, and only when kept.
int32_t Close(void *, void *db, int keep) {
    std::unique_ptr<Database> d(Of(db));
    if (!keep || !d->changed) return 0;
    d->db.modificationDate = PdbNow();
    ++d->db.modificationNumber;
    return PdbSaveHeld(d->path, d->db, d->records, &d->source) == 0 ? 0 : kStandinErrIo;
}

int32_t Count(void *, void *db, uint16_t *count) {
    *count = static_cast<uint16_t>(Of(db)->records.size());
    return 0;
}

int32_t Read(void *, void *db, uint16_t index, StandinRecord *record, void *body,
             uint32_t capacity) {
    Database *d = Of(db);
    if (index >= d->records.size()) return kStandinErrNotFound;
    const PdbHeldRecord &r = d->records[index];
    const size_t copy = std::min<size_t>(r.size, capacity);
    if (copy != 0 && r.body != nullptr) memcpy(body, r.body, copy);
    else if (copy != 0 && d->source.Read(r.offset, body, copy) != 0)
        return kStandinErrIo;
    const bool deleted = (r.attributes & kPdbRecDeleted) != 0;
    record->id = r.uniqueId;
    record->attributes = r.attributes & kPdbRecFlagMask;
    if (deleted) record->attributes |= r.attributes & kPdbRecArchive;
    record->category = deleted ? 0 : r.attributes & kPdbRecCategoryMask;
    record->size = static_cast<uint32_t>(r.size);
    return 0;
}

int32_t Write(void *, void *db, StandinRecord *in, const void *body) {
    Database *d = Of(db);
    std::vector<PdbHeldRecord> &records = d->records;
    auto same = [id = in->id](const PdbHeldRecord &r) { return r.uniqueId == id; };
    PdbHeldRecord *record = in->id == 0 ? nullptr : standin::FindEntry(records, same);
    if (record == nullptr && records.size() >= kPdbMaxRecords) return kStandinErrTooMany;
    uint64_t fileSize =
        d->fileSize + in->size - (record == nullptr ? -uint64_t{kPdbEntrySize} : record->size);
    if (fileSize > 0xFFFFFFFFu) return kStandinErrTooMany;
    if (record == nullptr) {
        uint32_t id = in->id != 0 ? in->id : FreshId(d);
        std::optional<std::vector<uint32_t>> &ids = d->ids;
        if (ids && (ids->empty() || ids->back() <= id)) ids->push_back(id);
        else if (ids) ids->insert(std::upper_bound(ids->begin(), ids->end(), id), id);
        records.push_back(PdbHeldRecord{0, id, nullptr, 0, 0, {}});
        record = &records.back();
    }
    record->attributes = StoredAttributes(*in);
    const uint8_t *bytes = static_cast<const uint8_t *>(body);
    record->written.assign(bytes, bytes + in->size);
    record->body = record->written.data();
    record->size = in->size;
    in->id = record->uniqueId;
    d->fileSize = fileSize;
    d->changed = true;
    return 0;
}

// Drops every record, or the deleted ones; a purge that drops none changes
// nothing. Once no body lies in the file, the file is closed.
int32_t Purge(Database *d, bool all) {
    std::vector<PdbHeldRecord> &records = d->records;
    auto drop = [all](const PdbHeldRecord &r) { return all || (r.attributes & kPdbRecDeleted); };
    auto kept = std::remove_if(records.begin(), records.end(), drop);
    if (kept == records.end()) return 0;
    records.erase(kept, records.end());
    if (records.empty()) d->source.Close();
    d->fileSize = PdbFileSize(d->db, records);
    d->ids.reset();
    d->changed = true;
    return 0;
}

int32_t PurgeDeleted(void *, void *db) { return Purge(Of(db), false); }

int32_t PurgeAll(void *, void *db) { return Purge(Of(db), true); }

int32_t ResetSyncFlags(void *, void *db) {
    Database *d = Of(db);
    for (PdbHeldRecord &r : d->records) r.attributes &= static_cast<uint8_t>(~kPdbRecDirty);
    d->db.backupDate = PdbNow();
    d->changed = true;
    return 0;
}

}  // namespace

StandinHandheld standin::PdbFolder() {
    return StandinHandheld{&TheFolder(), Open,  Create,   Close,        Count,
                           Read,         Write, PurgeDeleted, PurgeAll, ResetSyncFlags};
}

void standin::ResetPdbFolder() { TheFolder() = Folder(); }

extern "C" {

void StandinSetHandheldDir(const char *directory) {
    TheFolder().dir = standin::TextSetting(directory);
}

const char *StandinHandheldDir(void) { return Dir(&TheFolder()).c_str(); }

}  // extern "C"
