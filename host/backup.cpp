// The backup of one HotSync: its folder, its manifest, and what a HotSync
// keeps there and drops again (backup.h).
#include "backup.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "host_os.h"
#include "standin.h"
#include "workshop/files.h"
#include "standin/pdb.h"

namespace fs = std::filesystem;

namespace host {

namespace {

// FormatManifest names the manifest this way; CopyName never gives a kept copy this name, and
// ParseFileSection refuses it as a copy, so no kept file can overwrite the manifest or be listed
// as it.
constexpr char kManifest[] = "manifest.ini";
// ParseStamp takes exactly these first 15 characters: 8 digits, a '-', then 6 digits.
constexpr size_t kStampLength = 15;  // YYYYMMDD-HHMMSS
// The creation, modification and backup dates and the modification number
// of a .pdb header: a HotSync sets them even where it leaves every record as
// it was.
constexpr size_t kPdbDatesStart = 36;
// The span is half-open, [36, 52): sixteen bytes, so four 4-byte fields. SameContent ignores only
// these bytes when it compares two .pdb files.
constexpr size_t kPdbDatesEnd = 52;

// A backup folder name taken apart. "YYYYMMDD-HHMMSS" alone has sequence 1, and
// "YYYYMMDD-HHMMSS-3" has sequence 3.
struct StampName {
    std::string base;           // YYYYMMDD-HHMMSS
    unsigned long sequence = 1;  // 2, 3, ... for the later ones of that second
};

// Empty text is false, so a bare trailing "-" never passes as a sequence.
bool AllDigits(const std::string &text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The whole text must be consumed. A leading space or '+', trailing text, an empty string, or a
// value that overflows Number (result_out_of_range) all give false.
template <typename Number>
bool ParseNumber(const std::string &text, Number *value) {
    const char *end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, *value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Accepts the 15-character base alone, or the base followed by "-N" with N at least 2. "-1" and
// "-0" are refused, so each folder has one name for its stamp.
bool ParseStamp(const std::string &name, StampName *stamp) {
    if (name.size() < kStampLength) return false;
    std::string base = name.substr(0, kStampLength);
    if (!AllDigits(base.substr(0, 8)) || base[8] != '-' || !AllDigits(base.substr(9))) return false;
    stamp->base = base;
    stamp->sequence = 1;
    if (name.size() == kStampLength) return true;
    std::string rest = name.substr(kStampLength);
    // rest is not empty here because name is longer than the base.
    return rest[0] == '-' && AllDigits(rest.substr(1)) &&
           ParseNumber(rest.substr(1), &stamp->sequence) && stamp->sequence >= 2;
}

// The bases are fixed-width digit strings, so comparing them as strings follows time order. The
// sequence only breaks ties within one second.
bool Older(const StampName &a, const StampName &b) {
    return a.base != b.base ? a.base < b.base : a.sequence < b.sequence;
}

// 32 bytes holds both formats used here: 15 characters for a stamp and 19 for "%Y-%m-%d %H:%M:%S".
std::string FormatTime(std::time_t time, const char *format) {
    std::tm local{};
    os::LocalTime(time, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A name of one folder entry, so that no manifest can point outside its place.
bool PlainName(const std::string &name) {
    // Rejects an empty name, "." and "..", and any name holding '/' or '\'.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// Splits at '/' and requires each segment to be a PlainName. So "Lenfol/Cameras.txt" passes, but
// "/x", "a//b", "a/" (its last segment is empty) and "../x" fail.
bool RelativePath(const std::string &path) {
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = std::min(path.find('/', start), path.size());
        if (!PlainName(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

// ---- The manifest

const char *const kPlaceNames[] = {"handheld", "desktop", "device"};

// The same array maps a place to its name here and a name back to its index in ParseFileSection. A
// place written by FormatManifest therefore reads back as the same place.
const char *PlaceName(KeptPlace place) { return kPlaceNames[place]; }

// The [HotSync] section comes first, then one [file] section per kept file in order. "conduit" and
// "type" are written only for files with a conduit; ParseFileSection demands "type" only in that
// case.
std::string FormatManifest(const Backup &backup) {
    std::vector<standin::IniSection> sections;
    sections.push_back({"HotSync", {{"time", backup.time}, {"finished", backup.finished ? "yes" : "no"}}});
    for (const KeptFile &file : backup.files) {
        standin::IniSection section{"file",
                                    {{"place", PlaceName(file.place)},
                                     {"path", file.path},
                                     {"copy", file.copy},
                                     {"size", std::to_string(file.size)}}};
        if (!file.conduit.empty()) {
            section.entries.push_back({"conduit", file.conduit});
            section.entries.push_back({"type", std::to_string(file.type)});
        }
        sections.push_back(section);
    }
    return standin::FormatIni(sections);
}

// A missing key reads as "", so every check below treats absent and empty alike.
std::string Value(const standin::IniSection &section, const char *key) {
    const std::string *value = standin::FindIniValue(section, key);
    return value ? *value : std::string();
}

// "" when the section is a usable file entry, else what is wrong with it.
std::string ParseFileSection(const standin::IniSection &section, KeptFile *file) {
    const std::string place = Value(section, "place");
    const auto named = std::find(std::begin(kPlaceNames), std::end(kPlaceNames), place);
    if (named == std::end(kPlaceNames)) return "no place handheld, desktop or device";
    file->place = static_cast<KeptPlace>(named - std::begin(kPlaceNames));
    file->path = Value(section, "path");
    // A desktop path may run through subfolders of the user directory. A handheld or device path
    // must be a single name in its folder.
    if (file->place == kKeptDesktop ? !RelativePath(file->path) : !PlainName(file->path)) {
        return "path \"" + file->path + "\" is not a file of its place";
    }
    file->copy = Value(section, "copy");
    if (!PlainName(file->copy) || file->copy == kManifest) return "no copy named";
    // size must be plain decimal digits that fit; ReadKeptCopy later compares it with the copy's
    // length.
    if (!ParseNumber(Value(section, "size"), &file->size)) return "no size";
    file->conduit = Value(section, "conduit");
    if (!file->conduit.empty() && !ParseNumber(Value(section, "type"), &file->type)) {
        return "no sync type";
    }
    return std::string();
}

// On any problem, backup->problem is set. The loop stops after the first entry that has one, and
// that entry is still appended.
void ParseManifest(const std::string &text, Backup *backup) {
    std::vector<standin::IniSection> sections;
    size_t line = 0;
    if (standin::ParseIni(text, &sections, &line) != 0) {
        backup->problem = std::string(kManifest) + " line " + std::to_string(line) + " is not INI text";
        return;
    }
    // The first section must be [HotSync] with a non-empty time; a file entry cannot come first.
    if (sections.empty() || sections[0].name != "HotSync" || Value(sections[0], "time").empty()) {
        backup->problem = std::string(kManifest) + " does not start with the [HotSync] time";
        return;
    }
    backup->time = Value(sections[0], "time");
    backup->finished = Value(sections[0], "finished") == "yes";
    for (size_t i = 1; i < sections.size() && backup->problem.empty(); ++i) {
        KeptFile file;
        std::string problem = sections[i].name == "file" ? ParseFileSection(sections[i], &file)
                                                         : "[" + sections[i].name + "] is not [file]";
        if (!problem.empty()) {
            backup->problem = std::string(kManifest) + ", entry " + std::to_string(i) + ": " + problem;
        }
        backup->files.push_back(file);
    }
    // A manifest with only its [HotSync] section counts as a problem, not as an empty backup.
    if (backup->problem.empty() && backup->files.empty()) {
        backup->problem = std::string(kManifest) + " lists no file";
    }
}

// Writes the whole manifest anew from backup.files each time, so the file always matches the
// in-memory list at the moment of the call.
int WriteManifest(const Backup &backup, std::string *error) {
    const std::string path = backup.dir + "/" + kManifest;
    if (workshop::WriteAll(path, FormatManifest(backup)) == 0) return kExitOk;
    *error = "cannot write " + path;
    return kExitError;
}

// ---- Backup folders

struct Scan {
    // Each backup is paired with its parsed stamp so that sorting needs no second parse.
    std::vector<std::pair<StampName, Backup>> backups;
    std::vector<std::string> withoutManifest;  // folders a HotSync never got to list anything in
};

// A missing or unreadable BackupDir gives an empty scan, and an iteration error ends it early.
// Only directories whose names parse as stamps count. A folder with no manifest goes to
// withoutManifest; one whose manifest cannot be read is still listed, with a problem. The result
// is sorted newest first.
Scan ScanBackups(const UserContext &context) {
    Scan scan;
    const std::string dir = BackupDir(context);
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        StampName stamp;
        const std::string name = it->path().filename().string();
        if (!it->is_directory(typeError) || !ParseStamp(name, &stamp)) continue;
        Backup backup;
        backup.stamp = name;
        backup.dir = dir + "/" + name;
        std::string text;
        int status = workshop::ReadAll(backup.dir + "/" + kManifest, &text);
        if (status == kStandinErrNotFound) {
            scan.withoutManifest.push_back(backup.dir);
            continue;
        }
        if (status != 0) {
            backup.problem = std::string(kManifest) + " cannot be read";
        } else {
            ParseManifest(text, &backup);
        }
        scan.backups.emplace_back(stamp, backup);
    }
    std::sort(scan.backups.begin(), scan.backups.end(),
              [](const auto &a, const auto &b) { return Older(b.first, a.first); });
    return scan;
}

// Later than every backup there is, even when the clock went back or a
// backup of the same second was dropped: restore takes the newest by name.
StampName NextStamp(const Scan &scan, std::time_t now) {
    // next only ever grows, and after each stamp it is later than that stamp, so it ends up later
    // than all of them. For example, with the clock at base B and folders B and B-2 present, the
    // result is B-3. If the clock reads earlier than a folder L, the result is L-2.
    StampName next{FormatTime(now, "%Y%m%d-%H%M%S"), 1};
    std::vector<StampName> all;
    for (const auto &entry : scan.backups) all.push_back(entry.first);
    for (const std::string &dir : scan.withoutManifest) {
        StampName stamp;
        if (ParseStamp(BaseName(dir), &stamp)) all.push_back(stamp);
    }
    for (const StampName &stamp : all) {
        if (!Older(stamp, next)) next = StampName{stamp.base, stamp.sequence + 1};
    }
    return next;
}

// Folder-less backups found by the scan still take part in NextStamp, so a new folder never reuses
// their name.
int StartBackup(const UserContext &context, Backup *backup, std::string *error) {
    if (MakeDirectories(BackupDir(context), error) != kExitOk) return kExitError;
    const std::time_t now = std::time(nullptr);
    StampName stamp = NextStamp(ScanBackups(context), now);
    backup->stamp = stamp.base + (stamp.sequence > 1 ? "-" + std::to_string(stamp.sequence) : "");
    backup->dir = BackupDir(context) + "/" + backup->stamp;
    backup->time = FormatTime(now, "%Y-%m-%d %H:%M:%S");
    backup->finished = false;
    std::error_code ec;
    // create_directory also returns false when the folder already exists, so an existing folder is
    // never taken over. Clearing dir lets the next KeepBytes try StartBackup again.
    if (!fs::create_directory(backup->dir, ec)) {
        *error = "cannot create directory " + backup->dir + (ec ? ": " + ec.message() : "");
        backup->dir.clear();
        return kExitError;
    }
    return kExitOk;
}

// Prefixes a number until the name is free: "Cameras.txt", then "2-Cameras.txt", "3-Cameras.txt",
// and so on. "manifest.ini" itself becomes "2-manifest.ini".
std::string CopyName(const Backup &backup, const std::string &name) {
    std::string copy = name;
    auto taken = [&](const std::string &candidate) {
        return candidate == kManifest ||
               std::any_of(backup.files.begin(), backup.files.end(),
                           [&](const KeptFile &file) { return file.copy == candidate; });
    };
    for (unsigned n = 2; taken(copy); ++n) copy = std::to_string(n) + "-" + name;
    return copy;
}

// Counts as unchanged either bytes that are identical, or a .pdb of the same length (at least a
// header) that differs only in the header dates and modification number.
bool SameContent(const std::string &name, const std::string &before, const std::string &now) {
    if (before == now) return true;
    if (!EndsWith(name, ".pdb") || before.size() != now.size() || before.size() < kPdbHeaderSize) {
        return false;
    }
    return before.compare(0, kPdbDatesStart, now, 0, kPdbDatesStart) == 0 &&
           before.compare(kPdbDatesEnd, std::string::npos, now, kPdbDatesEnd, std::string::npos) == 0;
}

// A device file always counts as changed. If either the copy or the current file cannot be read,
// the file also counts as changed, so its copy is kept.
bool LeftAsItWas(const UserContext &context, const Backup &backup, const KeptFile &file) {
    if (file.place == kKeptDevice) return false;
    std::string before;
    std::string now;
    return workshop::ReadAll(backup.dir + "/" + file.copy, &before) == 0 &&
           workshop::ReadAll(KeptFilePath(context, file), &now) == 0 &&
           SameContent(file.path, before, now);
}

// Writes `bytes`, the file as it is now, into the backup, making the backup
// folder with the first file. A file kept already in this backup stays as
// first kept.
int KeepBytes(const UserContext &context, Backup *backup, KeptFile file, const std::string &bytes,
              std::string *error) {
    // The backup folder is made only when the first file is kept, so a HotSync that keeps nothing
    // leaves no folder.
    if (backup->dir.empty() && StartBackup(context, backup, error) != kExitOk) return kExitError;
    file.size = bytes.size();
    file.copy = CopyName(*backup, BaseName(file.path));
    const std::string copy = backup->dir + "/" + file.copy;
    if (workshop::WriteAll(copy, bytes) != 0) {
        *error = "cannot write " + copy;
        return kExitError;
    }
    // Only once the manifest lists the copy may the file change.
    backup->files.push_back(file);
    if (WriteManifest(*backup, error) != kExitOk) {
        backup->files.pop_back();
        RemoveFile(copy);
        return kExitError;
    }
    return kExitOk;
}

// A file is identified by place and path, not by its copy name.
bool Kept(const Backup &backup, const KeptFile &file) {
    return std::any_of(backup.files.begin(), backup.files.end(), [&](const KeptFile &kept) {
        return kept.place == file.place && kept.path == file.path;
    });
}

// Only the first KeepFile for a file in one backup reads it. Later calls return at once, so the
// backup holds the file as it was before the HotSync first changed it.
int KeepFile(const UserContext &context, Backup *backup, const KeptFile &file, std::string *error) {
    if (Kept(*backup, file)) return kExitOk;
    const std::string source = KeptFilePath(context, file);
    std::string bytes;
    if (workshop::ReadAll(source, &bytes) != 0) {
        *error = "cannot read " + source;
        return kExitError;
    }
    return KeepBytes(context, backup, file, bytes, error);
}

// Removes what the manifest does not list: the copies of files left as they
// were, and the temporary file of a copy that a HotSync cut short was
// writing (a device's database is kept only once a conduit is about to
// change it, so that can come after other changes).
void RemoveUnlisted(const Backup &backup) {
    // Runs after the finished manifest is written, so a copy is removed only once no manifest
    // lists it.
    for (const std::string &name : ListFiles(backup.dir)) {
        const bool listed = name == kManifest ||
                            std::any_of(backup.files.begin(), backup.files.end(),
                                        [&](const KeptFile &file) { return file.copy == name; });
        if (!listed) RemoveFile(backup.dir + "/" + name);
    }
}

// Drops the copies of the files left as they were, then the backup itself
// when none is left, and marks what stays finished. *kept: what stays.
int FinishBackup(const UserContext &context, Backup *backup, std::vector<KeptFile> *kept,
                 std::string *error) {
    // Without a backup folder nothing was kept, and the result is an empty *kept.
    kept->clear();
    if (backup->dir.empty()) return kExitOk;
    for (const KeptFile &file : backup->files) {
        if (!LeftAsItWas(context, *backup, file)) kept->push_back(file);
    }
    // Every kept file was left as it was, so the whole folder goes.
    if (kept->empty()) return DropBackup(*backup, error);
    Backup finished = *backup;
    finished.files = *kept;
    finished.finished = true;
    // The shortened manifest is written before any copy is removed. If the process stops between
    // the two steps, the manifest lists only copies that are still there.
    if (WriteManifest(finished, error) != kExitOk) return kExitError;
    RemoveUnlisted(finished);
    *backup = finished;
    return kExitOk;
}

// Finishes each backup that a HotSync cut short left unfinished.
int FinishLeftBackups(const UserContext &context, std::string *error) {
    // Skips finished backups and those whose manifest has a problem, and stops at the first one
    // that cannot be finished.
    for (Backup &backup : LoadBackups(context)) {
        if (backup.finished || !backup.problem.empty()) continue;
        std::vector<KeptFile> kept;
        if (FinishBackup(context, &backup, &kept, error) != kExitOk) return kExitError;
    }
    return kExitOk;
}

}  // namespace

std::string LocalTimeText() { return FormatTime(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

// Desktop files live under userDir itself; device files live under userDir/restore.
std::string KeptFilePath(const UserContext &context, const KeptFile &file) {
    switch (file.place) {
    case kKeptHandheld: return context.handheldDir + "/" + file.path;
    case kKeptDevice: return context.userDir + "/restore/" + file.path;
    default: return context.userDir + "/" + file.path;
    }
}

// For example, "handheld/LenfolDB.pdb". A desktop path is shown bare.
std::string KeptFileLabel(const KeptFile &file) {
    return file.place == kKeptDesktop ? file.path : PlaceName(file.place) + ("/" + file.path);
}

// Gives distinct causes in the order first met, joined with "; ".
std::string BackupCause(const Backup &backup) {
    std::vector<std::string> causes;
    for (const KeptFile &file : backup.files) {
        std::string cause = file.conduit.empty() ? "installed from the queue"
                                                 : file.conduit + ": " + DescribeSyncType(file.type);
        if (std::find(causes.begin(), causes.end(), cause) == causes.end()) causes.push_back(cause);
    }
    std::string text;
    for (const std::string &cause : causes) text += (text.empty() ? "" : "; ") + cause;
    return text;
}

// Newest first. This includes backups with a problem, but not folders without a manifest.
std::vector<Backup> LoadBackups(const UserContext &context) {
    std::vector<Backup> backups;
    for (auto &entry : ScanBackups(context).backups) backups.push_back(std::move(entry.second));
    return backups;
}

// *problem must be empty on entry, because the status returned depends on it alone. The copy is
// checked for presence, then for the size recorded in the manifest, then, for a .pdb, for whether
// it parses.
int ReadKeptCopy(const Backup &backup, const KeptFile &file, std::string *bytes,
                 std::string *problem) {
    const std::string path = backup.dir + "/" + file.copy;
    int status = workshop::ReadAll(path, bytes);
    if (status == kStandinErrNotFound) {
        *problem = "the copy " + file.copy + " of " + KeptFileLabel(file) + " is missing";
    } else if (status != 0) {
        *problem = "the copy " + file.copy + " cannot be read";
    } else if (bytes->size() != file.size) {
        *problem = "the copy " + file.copy + " holds " + std::to_string(bytes->size()) +
                   " bytes, not the " + std::to_string(file.size) + " it was kept with";
    } else if (EndsWith(file.path, ".pdb")) {
        PdbDatabase db;
        if (PdbParse(reinterpret_cast<const uint8_t *>(bytes->data()), bytes->size(), &db) != 0) {
            *problem = "the copy " + file.copy + " is not a valid Palm database file";
        }
    }
    return problem->empty() ? kExitOk : kExitError;
}

int DropBackup(const Backup &backup, std::string *error) {
    std::error_code ec;
    // The manifest goes first. If it cannot be removed, nothing else is touched. Once it is gone,
    // a folder that RemoveTree only partly removes is scanned as without a manifest and removed by
    // PruneBackups.
    fs::remove(backup.dir + "/" + kManifest, ec);
    if (ec) {
        *error = "cannot remove " + backup.dir + "/" + kManifest + ": " + ec.message();
        return kExitError;
    }
    RemoveTree(backup.dir);
    return kExitOk;
}

// Removes folders without a manifest, keeps the kBackupsKept newest (the scan is newest first),
// and drops the rest, ignoring their errors.
void PruneBackups(const UserContext &context) {
    Scan scan = ScanBackups(context);
    for (const std::string &dir : scan.withoutManifest) RemoveTree(dir);
    for (size_t i = kBackupsKept; i < scan.backups.size(); ++i) {
        std::string error;
        DropBackup(scan.backups[i].second, &error);
    }
    // A HotSync that kept nothing leaves no backup folder behind; one that
    // holds anything else stays.
    std::error_code ec;
    // fs::remove does not remove a non-empty directory, and ec swallows that failure.
    if (scan.backups.empty() && IsDirectory(BackupDir(context))) fs::remove(BackupDir(context), ec);
}

// The first call on a guard finishes backups left by HotSyncs that were cut short. Its failure is
// stored in guard->problem rather than stopping the guard. Keeping stops at the first file that
// fails.
int GuardFiles(const UserContext &context, const std::vector<KeptFile> &files, FileGuard *guard,
               std::string *error) {
    if (!guard->open) {
        guard->open = true;
        std::string problem;
        if (FinishLeftBackups(context, &problem) != kExitOk) guard->problem = problem;
    }
    for (const KeptFile &file : files) {
        if (KeepFile(context, &guard->backup, file, error) != kExitOk) return kExitError;
    }
    return kExitOk;
}

// Like KeepFile, but with bytes already in hand instead of reading the file. An earlier copy of
// the same file still wins.
int GuardBytes(const UserContext &context, const KeptFile &file, const std::string &bytes,
               FileGuard *guard, std::string *error) {
    if (GuardFiles(context, {}, guard, error) != kExitOk) return kExitError;
    if (Kept(guard->backup, file)) return kExitOk;
    return KeepBytes(context, &guard->backup, file, bytes, error);
}

int ReleaseFiles(const UserContext &context, FileGuard *guard, std::vector<KeptFile> *kept,
                 std::string *error) {
    // A HotSync that guarded nothing changed nothing, so the backups it
    // found are finished now as they would have been at its start.
    GuardFiles(context, {}, guard, error);
    // With an empty list GuardFiles cannot fail, so the status returned comes from FinishBackup
    // and from guard->problem.
    int status = FinishBackup(context, &guard->backup, kept, error);
    // A problem met when the guard opened makes the release fail even when finishing succeeded.
    // When both fail, the two messages are joined.
    if (!guard->problem.empty()) {
        *error = guard->problem + (status != kExitOk ? "; " + *error : std::string());
        status = kExitError;
    }
    // Pruning runs whatever the status.
    PruneBackups(context);
    return status;
}

}  // namespace host
