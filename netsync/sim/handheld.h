// The simulated handheld's storage and what each DLP function does to it.
// Every operation answers a DLP error code (0 for success) and fills its
// typed result.
#ifndef LENSFOLIO_NETSYNC_SIM_HANDHELD_H
#define LENSFOLIO_NETSYNC_SIM_HANDHELD_H

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dlp.h"
#include "standin/pdb.h"

namespace palmsim {

struct Resource {
    uint32_t type = 0;
    uint16_t id = 0;
    std::vector<uint8_t> data;
};

struct OpenDatabase {
    std::string name;
    bool writable = false;
    bool changed = false;
    PdbDatabase db; /* a resource database keeps its header here */
    bool resource = false;
    std::vector<Resource> resources;
    size_t nextModified = 0; /* where ReadNextModifiedRec goes on */
    /* The highest record ID in db.records (0 for none), kept as records come
     * and go: a new record's ID is the next one. */
    uint32_t highestId = 0;
};

struct User {
    std::string name;
    uint32_t userId = 0, viewerId = 0, lastSyncPc = 0;
    uint32_t lastSync = 0, lastGoodSync = 0; /* Palm seconds */
};

struct Handheld {
    std::string folder;
    uint32_t clock = 0;
    User user;
    std::map<uint8_t, OpenDatabase> open;
    uint8_t lastHandle = 0;
};

/* user.json, and the name given for this HotSync if any. */
void LoadUser(Handheld *h, const std::optional<std::string> &name);
/* Writes every changed open database back and forgets them all. */
void CloseAll(Handheld *h);

uint16_t ReadSysInfo(Handheld &h, const dlp::ReadSysInfoRequest &in, dlp::SysInfo *out);
uint16_t ReadUserInfo(Handheld &h, const dlp::ReadUserInfoRequest &in, dlp::UserInfo *out);
uint16_t WriteUserInfo(Handheld &h, const dlp::WriteUserInfoRequest &in, dlp::NoResult *out);
uint16_t OpenDb(Handheld &h, const dlp::OpenDbRequest &in, dlp::DbHandle *out);
uint16_t CreateDb(Handheld &h, const dlp::CreateDbRequest &in, dlp::DbHandle *out);
uint16_t CloseDb(Handheld &h, const dlp::CloseDbRequest &in, dlp::NoResult *out);
uint16_t DeleteDb(Handheld &h, const dlp::DeleteDbRequest &in, dlp::NoResult *out);
uint16_t FindDb(Handheld &h, const dlp::FindDbRequest &in, dlp::FoundDb *out);
uint16_t ReadOpenDbInfo(Handheld &h, const dlp::ReadOpenDbInfoRequest &in, dlp::RecordCount *out);
uint16_t ReadRecord(Handheld &h, const dlp::ReadRecordRequest &in, dlp::Record *out);
uint16_t ReadNextModifiedRec(Handheld &h, const dlp::ReadNextModifiedRecRequest &in,
                             dlp::Record *out);
uint16_t WriteRecord(Handheld &h, const dlp::WriteRecordRequest &in, dlp::RecordId *out);
uint16_t DeleteRecord(Handheld &h, const dlp::DeleteRecordRequest &in, dlp::NoResult *out);
uint16_t CleanUpDatabase(Handheld &h, const dlp::CleanUpDatabaseRequest &in, dlp::NoResult *out);
uint16_t ResetSyncFlags(Handheld &h, const dlp::ResetSyncFlagsRequest &in, dlp::NoResult *out);
uint16_t ReadAppBlock(Handheld &h, const dlp::ReadAppBlockRequest &in, dlp::Block *out);
uint16_t WriteAppBlock(Handheld &h, const dlp::WriteAppBlockRequest &in, dlp::NoResult *out);
uint16_t ReadSortBlock(Handheld &h, const dlp::ReadSortBlockRequest &in, dlp::Block *out);
uint16_t WriteSortBlock(Handheld &h, const dlp::WriteSortBlockRequest &in, dlp::NoResult *out);
uint16_t ReadRecordIdList(Handheld &h, const dlp::ReadRecordIdListRequest &in,
                          dlp::RecordIdList *out);
uint16_t WriteResource(Handheld &h, const dlp::WriteResourceRequest &in, dlp::NoResult *out);
uint16_t AddSyncLogEntry(Handheld &h, const dlp::AddSyncLogEntryRequest &in, dlp::NoResult *out);
uint16_t OpenConduit(Handheld &h, const dlp::OpenConduitRequest &in, dlp::NoResult *out);
uint16_t EndOfSync(Handheld &h, const dlp::EndOfSyncRequest &in, dlp::NoResult *out);

/* A resource database as a .prc file: the .pdb header, then 10-byte entries
 * (type, ID, offset), 2 filler bytes, the AppInfo block and the resources. */
int WritePrc(const std::string &path, const PdbDatabase &header,
             const std::vector<Resource> &resources);

}  // namespace palmsim

#endif  // LENSFOLIO_NETSYNC_SIM_HANDHELD_H
