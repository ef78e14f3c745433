/*
 * The whole control surface of the stand-in HotSync desktop, for the hotsync
 * host, the tests, the benchmarks and the fuzzers; production code sees only
 * platform/platform.h. README.md describes what each operation does.
 */
#ifndef LENSFOLIO_STANDIN_H
#define LENSFOLIO_STANDIN_H

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The stand-in's own statuses, besides 0 and kSyncErrDatabaseMissing. */
enum {
    kStandinErrBadArgument = 0x4001,   /* null pointer, unknown handle, bad field */
    kStandinErrNotFound = 0x4002,      /* no such record, user, registration or root */
    kStandinErrCorrupt = 0x4010,       /* a .pdb or INI file that cannot be parsed */
    kStandinErrIo = 0x4011,            /* a file could not be read or written */
    kStandinErrTooMany = 0x4012,       /* 65,535 records, or no free handle */
    kStandinErrExists = 0x4013,        /* SyncCreateDB of a database that exists */
    kStandinErrNotRegistered = 0x4014, /* sync call without a registered conduit */
    kStandinErrReadOnly = 0x4015,      /* write on a database opened without write */
    kStandinErrDevice = 0x4030,        /* a device refused a request with another DLP error */
    kStandinErrDeviceLost = 0x4031,    /* the connection to a device broke or went astray */
    /* A text query that does not fit: an empty text, *size the size needed. */
    kStandinErrBufferTooSmall = 0x4020
};

/* What a status the stand-in answers means, in the words a host's message
 * shows; null for a status that is not one of them. */
static inline const char *StandinStatusMeaning(int32_t status) {
    switch (status) {
    case kSyncErrDatabaseMissing: return "the handheld database does not exist";
    case kStandinErrBadArgument: return "a null pointer, an unknown handle or a bad field";
    case kStandinErrNotFound: return "no such record, user, registration or root";
    case kStandinErrCorrupt: return "a .pdb or INI file cannot be parsed";
    case kStandinErrIo: return "a file could not be read or written";
    case kStandinErrTooMany: return "too many records or bytes for a .pdb file, or no free handle";
    case kStandinErrExists: return "the database exists or is open, or the user name or ID is taken";
    case kStandinErrNotRegistered: return "no conduit registered with the sync manager";
    case kStandinErrReadOnly: return "a write to a database opened without write access";
    case kStandinErrDevice: return "the handheld refused the request";
    case kStandinErrDeviceLost: return "the connection to the handheld was lost";
    case kStandinErrBufferTooSmall: return "the buffer of a text query is too small";
    default: return NULL;
    }
}

/* Back to a freshly loaded stand-in, every setting taken from the environment
 * again; HOTSYNC_FAIL, which is for child processes, is not applied again. */
void StandinReset(void);

/* ---- Fault injection: the nth call (1-based, counted from the last clear) of
 * the named platform function answers `status`, and with `persistent` every
 * later call too. */
void StandinFailCall(const char *operation, int nth, int32_t status, int persistent);
void StandinClearFaults(void); /* also every call counter */
int StandinCallCount(const char *operation);
int StandinInjectedCount(void);
/* Counts the call; non-zero, with *status, when it must fail. */
int StandinShouldFail(const char *operation, int32_t *status);
/* "Operation:nth:status[:persistent],...", the form of HOTSYNC_FAIL.
 * Malformed entries are reported and skipped: kStandinErrBadArgument. */
int StandinApplyFailList(const char *list);
/* The status the last failing call answered (0: none): in hostile mode the
 * only way to know what a caller should have passed on. */
int32_t StandinLastFailure(void);

/* ---- Sync manager. Its calls check their arguments, keep the handles that
 * conduits see, and apply the fault table, hostile mode, the trace and the
 * progress hook; the handheld behind it only does the work. That is a folder
 * of "<database name>.pdb" files unless a host puts another in its place. */
void StandinSetHandheldDir(const char *directory);
const char *StandinHandheldDir(void);
int StandinOpenDatabaseCount(void);

enum { kStandinMaxRecordId = 0xFFFFFF /* record IDs are 24 bits */ };

/* A record as a handheld delivers and takes it. */
typedef struct StandinRecord {
    uint32_t id;
    uint8_t attributes; /* kRecAttr... flags; kRecAttrArchived only on a deleted record */
    uint8_t category;   /* 0..15; a deleted record delivers 0 */
    uint32_t size;      /* of the body */
} StandinRecord;

/* A handheld: its databases in the terms of a DLP device. Every operation
 * gets `context` first and answers 0 or a status; `db` is the handheld's own
 * for one open database, from open or create to close. The sync manager has
 * checked the arguments: names of 1 to 31 bytes, a mode holding read or write,
 * changes only to databases opened for writing, categories 0..15, IDs within
 * kStandinMaxRecordId. Its other statuses pass through (hostile mode may
 * change them, all but kSyncErrDatabaseMissing from open). */
typedef struct StandinHandheld {
    void *context;
    /* kSyncErrDatabaseMissing when there is no database `name`. */
    int32_t (*open)(void *context, const char *name, uint8_t mode, void **db);
    /* A new, empty database, open for reading and writing;
     * kStandinErrExists when one has that name. */
    int32_t (*create)(void *context, const char *name, uint32_t creator, uint32_t type,
                      uint16_t flags, uint16_t version, void **db);
    /* Ends `db` whatever it answers. keep 0 (a fault failed the close): drop
     * what has not reached the handheld yet, where the handheld can. */
    int32_t (*close)(void *context, void *db, int keep);
    int32_t (*count)(void *context, void *db, uint16_t *count);
    /* Record `index` (kStandinErrNotFound past the last) into *record, and the
     * first bytes of its body, at most `capacity`, into `body`. */
    int32_t (*read)(void *context, void *db, uint16_t index, StandinRecord *record, void *body,
                    uint32_t capacity);
    /* `body`, record->size bytes, as the record record->id: that record
     * replaced, or one added (ID 0: a fresh ID); record->id then holds its ID. */
    int32_t (*write)(void *context, void *db, StandinRecord *record, const void *body);
    int32_t (*purgeDeleted)(void *context, void *db);
    int32_t (*purgeAll)(void *context, void *db);
    /* Clears every record's dirty mark and sets the backup date. */
    int32_t (*resetSyncFlags)(void *context, void *db);
} StandinHandheld;

/* Puts a copy of `handheld` behind the sync manager; null: the folder of .pdb
 * files again, as StandinReset does. kStandinErrBadArgument, nothing changed,
 * while a database is open or when an operation is missing. */
int32_t StandinSetHandheld(const StandinHandheld *handheld);
/* Called for each record read or written, for a host's progress line:
 * `operation` is "read" or "write", `done` the records of that operation so
 * far, `total` the database's record count (0 for writes). */
typedef void (*StandinProgressHook)(const char *database, const char *operation,
                                    unsigned done, unsigned total);
void StandinSetProgressHook(StandinProgressHook hook); /* null: none */

/* ---- Log: entries in memory and, when a file is set, in it. */
void StandinSetLogFile(const char *path);
void StandinClearLog(void);
size_t StandinLogCount(void);
int32_t StandinLogActivity(size_t index);
const char *StandinLogText(size_t index);

/* ---- Message boxes and the action dialog answer from a comma-separated
 * list, one token each, then from the terminal unless that is switched off
 * (tests must never block). What each showed and answered is in the trace. */
void StandinSetAnswers(const char *answers);
void StandinSetTerminalAnswers(int enabled);
int StandinLiveDialogCount(void);

/* ---- The simulated HotSync directory: this, else (null or empty)
 * HOTSYNC_ROOT. */
void StandinSetRoot(const char *root);
const char *StandinRoot(void);

/* ---- Hostile mode: every operation does the worst thing its contract
 * allows, each choice drawn from a stream that this restarts from `seed`. */
void StandinSetHostile(int enabled, uint32_t seed);
int StandinHostile(void);
uint32_t StandinHostileSeed(void);

#ifdef __cplusplus
}
#endif

#endif /* LENSFOLIO_STANDIN_H */
