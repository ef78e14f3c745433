/*
 * What a HotSync changed, kept as it was: one folder per HotSync in the
 * user's backup folder, named by its stamp (YYYYMMDD-HHMMSS, then -2, -3, ...
 * within the same second), with a copy of each file and manifest.ini, which
 * lists them. A sync fills it (backup.cpp), `hotsync restore` puts it back
 * (restore.cpp).
 *
 * A folder counts as a backup once its manifest is in place, and stops
 * counting as soon as the manifest is gone: each step that adds or drops a
 * file rewrites the manifest whole, so a HotSync or a restore cut short at
 * any point leaves either a backup that lists only whole copies or none.
 */
#ifndef LENSFOLIO_HOST_BACKUP_H
#define LENSFOLIO_HOST_BACKUP_H

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace host {

// A device's database is kept as a .pdb pulled from it; a restore queues it
// for the device's next HotSync, which puts it back there.
enum KeptPlace { kKeptHandheld, kKeptDesktop, kKeptDevice };

struct KeptFile {
    KeptPlace place = kKeptHandheld;
    // Handheld: the file name in the handheld folder. Desktop: the path below
    // ROOT/<user directory>, e.g. "Lenfol/Cameras.txt". Device: the name of
    // the .pdb, e.g. "LenfolDB.pdb".
    std::string path;
    std::string copy;  // the copy's name in the backup folder
    uint64_t size = 0;
    std::string conduit;  // creator ID of the conduit that ran; empty: installed from the queue
    int32_t type = 0;     // the conduit's sync type
};

struct Backup {
    std::string stamp;
    std::string dir;
    std::string time;  // local time, "YYYY-MM-DD HH:MM:SS"
    // false until the HotSync that made it has dropped what it left as it
    // was; a HotSync cut short leaves it false and the next one does that.
    bool finished = false;
    std::vector<KeptFile> files;
    std::string problem;  // why the manifest cannot be used; empty when it can
};

// Where the file belongs: in the user's handheld folder or below the user's
// directory; a device's database waits in ROOT/<user directory>/restore/ for
// the install queue.
std::string KeptFilePath(const UserContext &context, const KeptFile &file);
// "handheld/LenfolDB.pdb", "Lenfol/Cameras.txt", "device/LenfolDB.pdb".
std::string KeptFileLabel(const KeptFile &file);
// What changed it: "LnFo: handheld overwrites desktop (type 2)", or that the
// install queue did; each cause once, in the order of the files.
std::string BackupCause(const Backup &backup);

// The user's backups, newest first.
std::vector<Backup> LoadBackups(const UserContext &context);
// The copy's bytes, checked against the manifest (there, the size the
// manifest gives, a .pdb that parses); else kExitError with *problem.
int ReadKeptCopy(const Backup &backup, const KeptFile &file, std::string *bytes,
                 std::string *problem);
// Removes the manifest first, then the folder with what is left in it.
int DropBackup(const Backup &backup, std::string *error);
// Keeps the newest kBackupsKept backups and removes the rest, and folders
// that never got a manifest.
void PruneBackups(const UserContext &context);

// ---- Guarding a HotSync's files: GuardFiles before anything changes them,
// ReleaseFiles once the HotSync is over.

// One HotSync's hold on its files. The first GuardFiles opens it, the
// ReleaseFiles at the end takes it.
struct FileGuard {
    bool open = false;    // the backups of HotSyncs cut short are finished
    Backup backup;        // this HotSync's, its folder made with the first copy
    std::string problem;  // why those backups could not be finished
};

// Before `files` change: a copy of each goes into the HotSync's backup and is
// listed in its manifest (a file kept already stays as first kept). The first
// call of a HotSync, which comes before any change, first finishes what
// HotSyncs cut short left, comparing it with the files as they still are;
// should that fail, the files are kept all the same and ReleaseFiles
// reports it. kExitError with *error when a copy cannot be made: then the
// files must not change.
int GuardFiles(const UserContext &context, const std::vector<KeptFile> &files, FileGuard *guard,
               std::string *error);
// The same for a file given as its bytes: a device's database as pulled.
int GuardBytes(const UserContext &context, const KeptFile &file, const std::string &bytes,
               FileGuard *guard, std::string *error);
// Once the HotSync is over: drops the copies of the files it left as they
// were (a .pdb whose only change is the dates and modification number of its
// header counts as left as it was; a device's is kept only when it was about to
// change, so it stays), the backup itself when none is left,
// marks what stays finished, and prunes the backups (PruneBackups).
// *kept: the files whose copies stay.
int ReleaseFiles(const UserContext &context, FileGuard *guard, std::vector<KeptFile> *kept,
                 std::string *error);

}  // namespace host

#endif  // LENSFOLIO_HOST_BACKUP_H
