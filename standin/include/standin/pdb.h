/*
 * Palm record database (.pdb) files, one per database of the stand-in
 * handheld: plain records in and out, for the stand-in's sync manager and for
 * whatever else reads or makes a handheld's databases. The layout, and what
 * the reader accepts, are in README.md (".pdb files").
 */
#ifndef LENSFOLIO_STANDIN_PDB_H
#define LENSFOLIO_STANDIN_PDB_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
    kPdbHeaderSize = 78,
    kPdbEntrySize = 8,
    kPdbFillerSize = 2,
    kPdbNameSize = 32,
    kPdbMaxRecords = 65535
};

/* Database attribute the stand-in cannot hold: resource (.prc) layout. */
enum { kPdbAttrResourceDb = 0x0001 };

/* Record attribute byte: high nibble flags; low nibble the category, or for a
 * deleted record the archive bit. */
enum {
    kPdbRecDeleted = 0x80,
    kPdbRecDirty = 0x40,
    kPdbRecBusy = 0x20,
    kPdbRecSecret = 0x10,
    kPdbRecArchive = 0x08,
    kPdbRecFlagMask = 0xF0,
    kPdbRecCategoryMask = 0x0F
};

/* Seconds from 1904-01-01 (the Palm epoch) to 1970-01-01. */
constexpr uint32_t kPdbEpochOffset = 2082844800u;

struct PdbRecord {
    uint8_t attributes = 0;
    uint32_t uniqueId = 0; /* 24 bits */
    std::vector<uint8_t> body;
};

struct PdbDatabase {
    char name[kPdbNameSize] = {};
    uint16_t attributes = 0;
    uint16_t version = 0;
    uint32_t creationDate = 0;
    uint32_t modificationDate = 0;
    uint32_t backupDate = 0;
    uint32_t modificationNumber = 0;
    uint32_t type = 0;
    uint32_t creator = 0;
    uint32_t uniqueIdSeed = 0;
    std::vector<uint8_t> appInfo;
    std::vector<uint8_t> sortInfo;
    std::vector<PdbRecord> records;
};

std::string PdbName(const PdbDatabase &db); /* up to its NUL */
uint32_t PdbNow();                          /* in Palm seconds */
uint64_t PdbFileSize(const PdbDatabase &db);

/* Replaces *db with the database in data[0..size); leaves it alone on failure. */
int32_t PdbParse(const uint8_t *data, size_t size, PdbDatabase *db);
/* kStandinErrTooMany when there are more than 65,535 records or the file
 * would outgrow 32-bit offsets. */
int32_t PdbSerialize(const PdbDatabase &db, std::vector<uint8_t> *out);

/* kSyncErrDatabaseMissing when there is no such file, kStandinErrIo when it
 * cannot be read, kStandinErrCorrupt when it does not parse; *db is replaced
 * only on success. */
int32_t PdbLoad(const std::string &path, PdbDatabase *db);
/* Through a temporary file, so the old file stays whole when any step fails
 * (kStandinErrIo). */
int32_t PdbSave(const std::string &path, const PdbDatabase &db);

#endif /* LENSFOLIO_STANDIN_PDB_H */
