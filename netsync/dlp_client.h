/*
 * The desktop side of a network HotSync: the ritual, then one DLP request at
 * a time, each answered before the next goes out.
 *
 *   dlp::Client client;
 *   client.link.fd = connected;              // the accepted socket, not owned
 *   if (dlp::Start(&client) != 0) ...       // client.message says why
 *   dlp::SysInfo sys;
 *   dlp::Call(&client, dlp::ReadSysInfoRequest{}, &sys);
 *   uint8_t db;
 *   dlp::OpenDb(&client, "LenfolDB", dlp::kModeRead | dlp::kModeWrite, &db);
 *   ...
 *   dlp::EndOfSync(&client, dlp::kEndNormal);
 *
 * Every call answers 0 or a status of netsync.h. kErrDlp means the device
 * answered with a DLP error, client.dlpError holds its code, and the session
 * goes on. Any other failure ends the session: later calls answer the same
 * status at once without touching the socket, except that EndOfSync may
 * still go out after a protocol error (a bad response, not a broken
 * connection), so that every session can end with it. client.message says
 * what went wrong, naming the function.
 */
#ifndef LENSFOLIO_NETSYNC_DLP_CLIENT_H
#define LENSFOLIO_NETSYNC_DLP_CLIENT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "dlp.h"
#include "netsync.h"

namespace dlp {

struct Client {
    netsync::Link link;
    uint8_t nextXid = 1;   /* of the next datagram this side sends */
    uint16_t dlpError = 0; /* the error code of the last response */
    int failure = 0;       /* the status that ended the session; 0 while it goes on */
    std::string message;   /* what went wrong last */
};

/* The connection ritual; the first DLP request then goes out with xid 3. */
int Start(Client *client);

/* One request out, its response in: the same transaction ID and function,
 * or the session ends (kErrWrongXid, kErrWrongFunction, kErrMalformed). */
int Exchange(Client *client, const Request &request, Response *response);

/* Ends the session with `status` unless it has ended already; answers it. */
int EndSession(Client *client, int status, const std::string &message);
/* "ReadRecord", or "function 0x55" for one without a name. */
std::string FunctionText(uint8_t function);

/* Any typed request of dlp.h, its typed result filled on success. */
template <class T>
int Call(Client *client, const T &request, typename T::Result *result) {
    Request packed;
    int status = Pack(request, &packed);
    if (status != 0) {
        client->message = "cannot encode " + FunctionText(T::kFunction) + " (a field too long)";
        return status;
    }
    Response response;
    status = Exchange(client, packed, &response);
    if (status != 0) return status;
    if (UnpackResult(response, result) == 0) return 0;
    return EndSession(
        client, netsync::kErrMalformed,
        "the device's answer to " + FunctionText(T::kFunction) + " does not hold its fields");
}

template <class T>
int Call(Client *client, const T &request) {
    typename T::Result ignored;
    return Call(client, request, &ignored);
}

/* ---- The calls a sync manager makes, by name. */

inline int OpenConduit(Client *c) { return Call(c, OpenConduitRequest{}); }
inline int EndOfSync(Client *c, uint16_t code) { return Call(c, EndOfSyncRequest{code}); }
inline int AddSyncLogEntry(Client *c, const std::string &text) {
    return Call(c, AddSyncLogEntryRequest{text});
}
inline int ReadSysInfo(Client *c, SysInfo *info) { return Call(c, ReadSysInfoRequest{}, info); }
inline int ReadUserInfo(Client *c, UserInfo *info) { return Call(c, ReadUserInfoRequest{}, info); }
inline int WriteUserInfo(Client *c, const WriteUserInfoRequest &request) {
    return Call(c, request);
}

inline int OpenDb(Client *c, const std::string &name, uint8_t mode, uint8_t *db) {
    DbHandle handle;
    int status = Call(c, OpenDbRequest{0, mode, name}, &handle);
    if (status == 0) *db = handle.db;
    return status;
}
inline int CreateDb(Client *c, const CreateDbRequest &request, uint8_t *db) {
    DbHandle handle;
    int status = Call(c, request, &handle);
    if (status == 0) *db = handle.db;
    return status;
}
inline int CloseDb(Client *c, uint8_t db) { return Call(c, CloseDbRequest{db, false}); }
inline int CloseAllDbs(Client *c) { return Call(c, CloseDbRequest{0, true}); }
inline int DeleteDb(Client *c, const std::string &name) {
    return Call(c, DeleteDbRequest{0, name});
}
inline int FindDbByName(Client *c, const std::string &name, FoundDb *found) {
    FindDbRequest request;
    request.name = name;
    return Call(c, request, found);
}

inline int ReadOpenDbInfo(Client *c, uint8_t db, uint16_t *records) {
    RecordCount count;
    int status = Call(c, ReadOpenDbInfoRequest{db}, &count);
    if (status == 0) *records = count.records;
    return status;
}
inline int ReadRecordByIndex(Client *c, uint8_t db, uint16_t index, Record *record) {
    ReadRecordRequest request;
    request.db = db;
    request.byIndex = true;
    request.index = index;
    return Call(c, request, record);
}
inline int ReadRecordById(Client *c, uint8_t db, uint32_t id, Record *record) {
    ReadRecordRequest request;
    request.db = db;
    request.id = id;
    return Call(c, request, record);
}
/* record.id 0 makes a new record; *id gets the ID the device kept. */
inline int WriteRecord(Client *c, uint8_t db, const Record &record, uint32_t *id) {
    RecordId kept;
    int status = Call(c,
                      WriteRecordRequest{db, kWriteRecordFlags, record.id, record.attributes,
                                         record.category, record.data},
                      &kept);
    if (status == 0) *id = kept.id;
    return status;
}
inline int DeleteRecord(Client *c, uint8_t db, uint32_t id) {
    return Call(c, DeleteRecordRequest{db, kDeleteOne, id});
}
inline int DeleteAllRecords(Client *c, uint8_t db) {
    return Call(c, DeleteRecordRequest{db, kDeleteAll, 0});
}
inline int CleanUpDatabase(Client *c, uint8_t db) { return Call(c, CleanUpDatabaseRequest{db}); }
inline int ResetSyncFlags(Client *c, uint8_t db) { return Call(c, ResetSyncFlagsRequest{db}); }
/* The whole AppInfo or sort block; an absent one is kErrDlp with dlpError
 * kErrNotFound. */
template <class T>
int ReadBlock(Client *c, uint8_t db, std::vector<uint8_t> *data) {
    Block block;
    T request;
    request.db = db;
    int status = Call(c, request, &block);
    if (status == 0) *data = std::move(block.data);
    return status;
}
inline int ReadAppBlock(Client *c, uint8_t db, std::vector<uint8_t> *data) {
    return ReadBlock<ReadAppBlockRequest>(c, db, data);
}
inline int ReadSortBlock(Client *c, uint8_t db, std::vector<uint8_t> *data) {
    return ReadBlock<ReadSortBlockRequest>(c, db, data);
}
inline int WriteAppBlock(Client *c, uint8_t db, const std::vector<uint8_t> &data) {
    return Call(c, WriteAppBlockRequest{db, data});
}
inline int WriteSortBlock(Client *c, uint8_t db, const std::vector<uint8_t> &data) {
    return Call(c, WriteSortBlockRequest{db, data});
}
inline int WriteResource(Client *c, uint8_t db, uint32_t type, uint16_t id,
                         const std::vector<uint8_t> &data) {
    return Call(c, WriteResourceRequest{db, type, id, data});
}

}  // namespace dlp

#endif  // LENSFOLIO_NETSYNC_DLP_CLIENT_H
