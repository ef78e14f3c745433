/*
 * DLP, the requests and responses that a NetSync datagram carries: the
 * generic message with its arguments, and the typed layouts of every function
 * a HotSync needs, in both directions (the desktop packs requests and unpacks
 * results, the device the other way round).
 */
#ifndef LENSFOLIO_NETSYNC_DLP_H
#define LENSFOLIO_NETSYNC_DLP_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace dlp {

/* Function IDs and names, one line each. */
#define DLP_FUNCTIONS(X)                                                                          \
    X(ReadUserInfo, 0x10) X(WriteUserInfo, 0x11) X(ReadSysInfo, 0x12) X(GetSysDateTime, 0x13)     \
    X(SetSysDateTime, 0x14) X(ReadStorageInfo, 0x15) X(ReadDBList, 0x16) X(OpenDB, 0x17)          \
    X(CreateDB, 0x18) X(CloseDB, 0x19) X(DeleteDB, 0x1A) X(ReadAppBlock, 0x1B)                    \
    X(WriteAppBlock, 0x1C) X(ReadSortBlock, 0x1D) X(WriteSortBlock, 0x1E)                         \
    X(ReadNextModifiedRec, 0x1F) X(ReadRecord, 0x20) X(WriteRecord, 0x21) X(DeleteRecord, 0x22)   \
    X(ReadResource, 0x23) X(WriteResource, 0x24) X(DeleteResource, 0x25)                          \
    X(CleanUpDatabase, 0x26) X(ResetSyncFlags, 0x27) X(ResetSystem, 0x29) X(AddSyncLogEntry, 0x2A) \
    X(ReadOpenDBInfo, 0x2B) X(OpenConduit, 0x2E) X(EndOfSync, 0x2F) X(ResetRecordIndex, 0x30)     \
    X(ReadRecordIDList, 0x31) X(ReadNetSyncInfo, 0x36) X(WriteNetSyncInfo, 0x37) X(FindDB, 0x39)

/* Error codes of a response and their names, one line each. */
#define DLP_ERRORS(X)                                                                            \
    X(None, 0x00, "none") X(System, 0x01, "system error")                                        \
    X(IllegalRequest, 0x02, "illegal request") X(OutOfMemory, 0x03, "out of memory")             \
    X(InvalidParameter, 0x04, "invalid parameter") X(NotFound, 0x05, "not found")                \
    X(NoneOpen, 0x06, "no database open") X(AlreadyOpen, 0x07, "database open elsewhere")        \
    X(TooManyOpen, 0x08, "too many open databases") X(AlreadyExists, 0x09, "already exists")     \
    X(CannotOpen, 0x0A, "cannot open database") X(RecordDeleted, 0x0B, "record deleted")         \
    X(RecordBusy, 0x0C, "record busy") X(NotSupported, 0x0D, "not supported on this database")   \
    X(Unused, 0x0E, "unused") X(ReadOnly, 0x0F, "read only") X(NoSpace, 0x10, "not enough space") \
    X(LimitExceeded, 0x11, "limit exceeded") X(CancelSync, 0x12, "sync cancelled on the device")  \
    X(ArgumentWrapper, 0x13, "bad argument wrapper") X(ArgumentMissing, 0x14, "argument missing") \
    X(ArgumentSize, 0x15, "invalid argument size")

#define DLP_FUNCTION_ENUM(name, id) k##name = id,
enum Function : uint8_t { DLP_FUNCTIONS(DLP_FUNCTION_ENUM) };
#undef DLP_FUNCTION_ENUM
#define DLP_ERROR_ENUM(name, code, text) kErr##name = code,
enum Error : uint16_t { DLP_ERRORS(DLP_ERROR_ENUM) };
#undef DLP_ERROR_ENUM

/* "ReadRecord"; null for an unknown function. */
const char *FunctionName(uint8_t function);
/* "not found"; null for an unknown code. */
const char *ErrorName(uint16_t code);

constexpr uint8_t kResponseBit = 0x80;
constexpr uint8_t kFirstArgument = 0x20;

/* OpenDB modes, CreateDB flags, record attributes, WriteRecord, DeleteRecord
 * and FindDB flags, EndOfSync codes. */
enum : uint8_t { kModeRead = 0x80, kModeWrite = 0x40, kModeExclusive = 0x20, kModeSecret = 0x10 };
enum : uint16_t { kDbResource = 0x0001, kDbReadOnly = 0x0002, kDbBackup = 0x0008, kDbOpen = 0x8000 };
enum : uint8_t {
    kAttrDeleted = 0x80,
    kAttrDirty = 0x40,
    kAttrBusy = 0x20,
    kAttrSecret = 0x10,
    kAttrArchived = 0x08
};
enum : uint8_t { kWriteRecordFlags = 0x80 };
enum : uint8_t { kDeleteOne = 0x00, kDeleteAll = 0x80, kDeleteCategory = 0x40 };
enum : uint8_t { kFindAttributes = 0x80, kFindSizes = 0x40, kFindMaxRecordSize = 0x20 };
enum : uint8_t { kMiscRam = 0x40 };
enum : uint16_t { kEndNormal = 0, kEndOutOfMemory = 1, kEndCancelled = 2, kEndOther = 3 };
/* WriteUserInfo's modify flags. */
enum : uint8_t {
    kModifyUserId = 0x80,
    kModifySyncPc = 0x40,
    kModifySyncDate = 0x20,
    kModifyName = 0x10,
    kModifyViewerId = 0x08
};

/* ---- The generic message. */

struct Argument {
    uint8_t id = kFirstArgument;
    std::vector<uint8_t> data;
};

struct Request {
    uint8_t function = 0;
    std::vector<Argument> args;
};

struct Response {
    uint8_t function = 0; /* without the response bit */
    uint16_t error = 0;
    std::vector<Argument> args;
};

/* Each argument in its smallest form: tiny up to 255 bytes, short up to
 * 65535, long above. kErrBadRequest (netsync.h) for more than 255
 * arguments. */
int EncodeRequest(const Request &request, std::vector<uint8_t> *payload);
int EncodeResponse(const Response &response, std::vector<uint8_t> *payload);
/* kErrMalformed (netsync.h), `problem` saying why, when the payload is too
 * short, an argument header or its data runs past the payload, or bytes
 * follow the last argument; *request untouched then. A response's arguments
 * are read only when its error is 0. */
int DecodeRequest(const uint8_t *payload, size_t size, Request *request,
                  std::string *problem = nullptr);
int DecodeResponse(const uint8_t *payload, size_t size, Response *response,
                   std::string *problem = nullptr);
/* The argument with that ID, or null. */
const Argument *FindArgument(const std::vector<Argument> &args, uint8_t id);

/* ---- Dates: year 0 is no date, and then the other bytes mean nothing. */

struct Date {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint8_t pad = 0;
};

/* Palm seconds (from 1904-01-01, as .pdb headers keep them) to a date and
 * back, in the same time of day: 0 is no date. */
Date DateFromPalmSeconds(uint32_t seconds);
uint32_t PalmSecondsFromDate(const Date &date);

/* ---- Typed layouts. Each request names its function and its Result, the
 * typed response. Strings are without their NUL. */

struct NoResult {};

struct SysInfo {
    uint32_t romVersion = 0;
    uint32_t locale = 0;
    std::vector<uint8_t> productId;
    bool hasVersions = false; /* argument 0x21, from DLP 1.2 on */
    uint16_t dlpMajor = 0, dlpMinor = 0, compatMajor = 0, compatMinor = 0;
    uint32_t maxRecordSize = 0;
};
struct ReadSysInfoRequest {
    static constexpr uint8_t kFunction = kReadSysInfo;
    using Result = SysInfo;
    uint16_t dlpMajor = 1, dlpMinor = 4; /* the desktop's */
};

struct UserInfo {
    uint32_t userId = 0, viewerId = 0, lastSyncPc = 0;
    Date lastGoodSync, lastSync;
    std::string name; /* empty: no user name */
    std::vector<uint8_t> password;
};
struct ReadUserInfoRequest {
    static constexpr uint8_t kFunction = kReadUserInfo;
    using Result = UserInfo;
};

struct WriteUserInfoRequest {
    static constexpr uint8_t kFunction = kWriteUserInfo;
    using Result = NoResult;
    uint32_t userId = 0, viewerId = 0, lastSyncPc = 0;
    Date lastSync;
    uint8_t modify = 0;
    std::string name;
};

struct OpenConduitRequest {
    static constexpr uint8_t kFunction = kOpenConduit;
    using Result = NoResult;
};

struct DbHandle {
    uint8_t db = 0;
};
struct OpenDbRequest {
    static constexpr uint8_t kFunction = kOpenDB;
    using Result = DbHandle;
    uint8_t card = 0;
    uint8_t mode = kModeRead;
    std::string name;
};
struct CreateDbRequest {
    static constexpr uint8_t kFunction = kCreateDB;
    using Result = DbHandle;
    uint32_t creator = 0, type = 0;
    uint8_t card = 0;
    uint16_t flags = 0, version = 0;
    std::string name;
};
/* Argument 0x20 closes one database, 0x21 (no data) every open one. */
struct CloseDbRequest {
    static constexpr uint8_t kFunction = kCloseDB;
    using Result = NoResult;
    uint8_t db = 0;
    bool all = false;
};
struct DeleteDbRequest {
    static constexpr uint8_t kFunction = kDeleteDB;
    using Result = NoResult;
    uint8_t card = 0;
    std::string name;
};

/* A database's header as ReadDBList and FindDB give it. */
struct DbInfo {
    uint8_t miscFlags = 0;
    uint16_t flags = 0;
    uint32_t type = 0, creator = 0;
    uint16_t version = 0;
    uint32_t modificationNumber = 0;
    Date created, modified, backedUp;
    uint16_t index = 0;
    std::string name;
};
struct FoundDb {
    bool hasInfo = false; /* argument 0x20 */
    uint8_t card = 0;
    uint32_t localId = 0, openRef = 0;
    DbInfo info;
    bool hasSizes = false; /* argument 0x21 */
    uint32_t records = 0, totalBytes = 0, dataBytes = 0, appInfoSize = 0, sortInfoSize = 0,
             maxRecordSize = 0;
};
/* By name (argument 0x20) or, with byHandle, by an open database's handle
 * (0x21). */
struct FindDbRequest {
    static constexpr uint8_t kFunction = kFindDB;
    using Result = FoundDb;
    uint8_t options = kFindAttributes | kFindSizes;
    bool byHandle = false;
    uint8_t card = 0;
    std::string name;
    uint8_t db = 0;
};

/* The requests that name an open database and nothing else. */
template <uint8_t F, class R = NoResult>
struct DbRequest {
    static constexpr uint8_t kFunction = F;
    using Result = R;
    uint8_t db = 0;
};
struct RecordCount {
    uint16_t records = 0; /* deleted ones included */
};
using ReadOpenDbInfoRequest = DbRequest<kReadOpenDBInfo, RecordCount>;
using CleanUpDatabaseRequest = DbRequest<kCleanUpDatabase>;
using ResetSyncFlagsRequest = DbRequest<kResetSyncFlags>;

/* A record as ReadRecord and ReadNextModifiedRec give it. `size` is the
 * record's size field, which need not equal data.size() for a partial read. */
struct Record {
    uint32_t id = 0;
    uint16_t index = 0;
    uint16_t size = 0;
    uint8_t attributes = 0;
    uint8_t category = 0;
    std::vector<uint8_t> data;
};
using ReadNextModifiedRecRequest = DbRequest<kReadNextModifiedRec, Record>;
/* By ID (argument 0x20) or, with byIndex, by index (0x21). */
struct ReadRecordRequest {
    static constexpr uint8_t kFunction = kReadRecord;
    using Result = Record;
    uint8_t db = 0;
    bool byIndex = false;
    uint32_t id = 0;
    uint16_t index = 0;
    uint16_t offset = 0;
    uint16_t maxLength = 0xFFFF; /* to the end */
};

struct RecordId {
    uint32_t id = 0;
};
/* ID 0 asks the device for a new record. */
struct WriteRecordRequest {
    static constexpr uint8_t kFunction = kWriteRecord;
    using Result = RecordId;
    uint8_t db = 0;
    uint8_t flags = kWriteRecordFlags;
    uint32_t id = 0;
    uint8_t attributes = 0;
    uint8_t category = 0;
    std::vector<uint8_t> data;
};
/* kDeleteAll ignores the ID (send 0); kDeleteCategory takes the category
 * from its low byte. */
struct DeleteRecordRequest {
    static constexpr uint8_t kFunction = kDeleteRecord;
    using Result = NoResult;
    uint8_t db = 0;
    uint8_t flags = kDeleteOne;
    uint32_t id = 0;
};

/* The AppInfo (ReadAppBlock) or sort (ReadSortBlock) block. */
struct Block {
    uint16_t size = 0; /* as the device gives it */
    std::vector<uint8_t> data;
};
template <uint8_t F>
struct ReadBlockRequest {
    static constexpr uint8_t kFunction = F;
    using Result = Block;
    uint8_t db = 0;
    uint16_t offset = 0;
    uint16_t maxLength = 0xFFFF;
};
template <uint8_t F>
struct WriteBlockRequest {
    static constexpr uint8_t kFunction = F;
    using Result = NoResult;
    uint8_t db = 0;
    std::vector<uint8_t> data;
};
using ReadAppBlockRequest = ReadBlockRequest<kReadAppBlock>;
using ReadSortBlockRequest = ReadBlockRequest<kReadSortBlock>;
using WriteAppBlockRequest = WriteBlockRequest<kWriteAppBlock>;
using WriteSortBlockRequest = WriteBlockRequest<kWriteSortBlock>;

struct RecordIdList {
    std::vector<uint32_t> ids;
};
struct ReadRecordIdListRequest {
    static constexpr uint8_t kFunction = kReadRecordIDList;
    using Result = RecordIdList;
    uint8_t db = 0;
    uint8_t flags = 0; /* 0x80: let the application sort first */
    uint16_t start = 0;
    uint16_t maxCount = 500;
};

struct WriteResourceRequest {
    static constexpr uint8_t kFunction = kWriteResource;
    using Result = NoResult;
    uint8_t db = 0;
    uint32_t type = 0;
    uint16_t id = 0;
    std::vector<uint8_t> data;
};

struct AddSyncLogEntryRequest {
    static constexpr uint8_t kFunction = kAddSyncLogEntry;
    using Result = NoResult;
    std::string text;
};

struct EndOfSyncRequest {
    static constexpr uint8_t kFunction = kEndOfSync;
    using Result = NoResult;
    uint16_t code = kEndNormal;
};

/* Every typed request above, one entry each. */
#define DLP_REQUEST_TYPES(X)                                                                     \
    X(ReadSysInfoRequest) X(ReadUserInfoRequest) X(WriteUserInfoRequest) X(OpenConduitRequest)   \
    X(OpenDbRequest) X(CreateDbRequest) X(CloseDbRequest) X(DeleteDbRequest) X(FindDbRequest)    \
    X(ReadOpenDbInfoRequest) X(CleanUpDatabaseRequest) X(ResetSyncFlagsRequest)                  \
    X(ReadNextModifiedRecRequest) X(ReadRecordRequest) X(WriteRecordRequest)                     \
    X(DeleteRecordRequest) X(ReadAppBlockRequest) X(ReadSortBlockRequest) X(WriteAppBlockRequest) \
    X(WriteSortBlockRequest) X(ReadRecordIdListRequest) X(WriteResourceRequest)                  \
    X(AddSyncLogEntryRequest) X(EndOfSyncRequest)

/* Calls visit(T{}) with the typed request of `function`; false when the
 * function has no typed layout here. */
template <class Visit>
bool VisitTyped(uint8_t function, Visit &&visit) {
    bool found = false;
#define DLP_VISIT_TYPE(T)                        \
    if (!found && function == T::kFunction) {    \
        found = true;                            \
        visit(T{});                              \
    }
    DLP_REQUEST_TYPES(DLP_VISIT_TYPE)
#undef DLP_VISIT_TYPE
    return found;
}

/* The typed layouts, for every request type above and its Result.
 * Pack fills the whole message (a response's error stays as it was);
 * Unpack reads it, kErrMalformed when the arguments do not hold the fields
 * (a string without its NUL, a count past the data, bytes left over, a
 * required argument missing), kErrWrongFunction for a request of another
 * function; *out untouched on failure. */
template <class T>
int Pack(const T &in, Request *out);
template <class T>
int Unpack(const Request &in, T *out);
template <class T>
int PackResult(const T &in, Response *out);
template <class T>
int UnpackResult(const Response &in, T *out);

/* A four-character type or creator code as a number, and back. */
uint32_t Code(const char four[4]);
std::string CodeText(uint32_t code);

}  // namespace dlp

#endif  // LENSFOLIO_NETSYNC_DLP_H
