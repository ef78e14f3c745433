// The sync type each conduit runs with, per user: ROOT/<user dir>/sync.ini.
//
//   [LnFo]
//   default = 3
//   once = 2
//
// "default" is the permanent choice, "once" the choice for the next HotSync
// only. A conduit without a section runs with the default action it reports.
#include <cstdint>

#include "host.h"
#include "workshop/files.h"
#include "workshop/text.h"

namespace host {

namespace {

// A missing file is not an error: it returns kExitOk with no sections, so a user who never chose a
// sync type reads as having none. A file that cannot be read, or that ParseIni rejects, fills
// error and returns kExitError; on a parse failure the message carries the line number ParseIni
// reported.
int ReadSections(const std::string &path, std::vector<standin::IniSection> *sections,
                 std::string *error) {
    std::string text;
    int status = workshop::ReadAll(path, &text);
    if (status == workshop::kFileMissing) return kExitOk;
    if (status != 0) {
        *error = "cannot read " + path;
        return kExitError;
    }
    size_t line = 0;
    if (standin::ParseIni(text, sections, &line) != 0) {
        *error = path + ":" + std::to_string(line) + ": not a \"[section]\" or \"key = value\" line";
        return kExitError;
    }
    return kExitOk;
}

// has tells the caller whether the key is present at all. An absent key returns kExitOk and leaves
// type untouched. A present value must parse as a base-10 integer between INT32_MIN and INT32_MAX:
// "3" stores 3, while "5000000000" is out of range and returns an error naming the file, section
// and key.
int ReadValue(const std::string &path, const standin::IniSection &section, const char *key,
              bool *has, int32_t *type, std::string *error) {
    const std::string *value = standin::FindIniValue(section, key);
    *has = value != nullptr;
    if (!*has) return kExitOk;
    long long number = 0;
    if (!workshop::ParseInteger(*value, 10, INT32_MIN, INT32_MAX, &number)) {
        *error = path + ": [" + section.name + "] " + key + " = \"" + *value +
                 "\" is not a sync type number";
        return kExitError;
    }
    *type = static_cast<int32_t>(number);
    return kExitOk;
}

}  // namespace

// stored is reset first, so a missing file or a missing section leaves both has flags false. Only
// the first section named creator is read. "once" is read only when "default" parsed, so the first
// bad value is the one reported.
int LoadStoredSyncType(const std::string &path, const std::string &creator, StoredSyncType *stored,
                       std::string *error) {
    *stored = StoredSyncType();
    std::vector<standin::IniSection> sections;
    int status = ReadSections(path, &sections, error);
    if (status != kExitOk) return status;
    for (const standin::IniSection &section : sections) {
        if (section.name != creator) continue;
        status = ReadValue(path, section, "default", &stored->hasDefault, &stored->defaultType, error);
        if (status == kExitOk) {
            status = ReadValue(path, section, "once", &stored->hasOnce, &stored->onceType, error);
        }
        return status;
    }
    return kExitOk;
}

// Rewrites the whole file from the sections it reads, so a missing file starts from an empty list.
// Every section named creator is replaced by the same rebuilt section, and one is appended when
// none exists. With neither flag set, the section stays as an empty header.
int SaveStoredSyncType(const std::string &path, const std::string &creator,
                       const StoredSyncType &stored, std::string *error) {
    std::vector<standin::IniSection> sections;
    int status = ReadSections(path, &sections, error);
    if (status != kExitOk) return status;
    standin::IniSection replacement{creator, {}};
    if (stored.hasDefault) replacement.entries.push_back({"default", std::to_string(stored.defaultType)});
    if (stored.hasOnce) replacement.entries.push_back({"once", std::to_string(stored.onceType)});
    bool placed = false;
    for (standin::IniSection &section : sections) {
        if (section.name != creator) continue;
        section = replacement;
        placed = true;
    }
    if (!placed) sections.push_back(replacement);
    if (workshop::WriteAll(path, standin::FormatIni(sections)) != 0) {
        *error = "cannot write " + path;
        return kExitError;
    }
    return kExitOk;
}

}  // namespace host
