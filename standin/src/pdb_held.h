/*
 * A .pdb file as the sync manager holds an open database: the head read, each
 * body left in the file until a write gives it a block of its own, and the
 * file written back from both.
 */
#ifndef LENSFOLIO_STANDIN_PDB_HELD_H
#define LENSFOLIO_STANDIN_PDB_HELD_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "os.h"
#include "standin/pdb.h"

/* A record as the sync manager holds it: its body in memory at `body`, or
 * while that is null at `offset` in the file the database was read from. */
struct PdbHeldRecord {
    uint8_t attributes = 0;
    uint32_t uniqueId = 0; /* 24 bits */
    const uint8_t *body = nullptr;
    uint32_t offset = 0;
    size_t size = 0;
    std::vector<uint8_t> written;
};

/* PdbFileSize with `records` in place of db.records. */
uint64_t PdbFileSize(const PdbDatabase &db, const std::vector<PdbHeldRecord> &records);
/* The database in the file `source` with its bodies left there: db->records
 * stays empty and *records gets one record a body. The same statuses as
 * PdbLoad. */
int32_t PdbOpen(const std::string &path, standin::os::Source *source, PdbDatabase *db,
                std::vector<PdbHeldRecord> *records);
/* PdbSave with `records` in place of db.records, the bodies in `source`
 * copied from there; `source` is closed before the new file takes its place,
 * since Windows will not replace an open file. */
int32_t PdbSaveHeld(const std::string &path, const PdbDatabase &db,
                    const std::vector<PdbHeldRecord> &records, standin::os::Source *source);

#endif /* LENSFOLIO_STANDIN_PDB_HELD_H */
