/*
 * Generates the benchmark camera lists from the record index alone, so a text file and a database
 * written separately, or regenerated later for checking, agree record by record. MakeColumns is
 * the single source of records. MakeLine joins its columns with tabs for the text file, and Body
 * joins the first eleven with NULs for a database record, while AttributesOf takes the flags from
 * the same reduced index that sets the trailing columns. WriteCamerasTxt also totals sizes into
 * ListFacts, WriteLenfolPdb builds and saves a whole database, PdbHoldsList regenerates the
 * records and compares, and MakeBenchCase writes both files into one folder.
 */
#include "bench_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_common.h"
#include "standin/pdb.h"

namespace {

// Every derived choice uses index modulo this period, so record 997 repeats record 0's choices;
// only the serial in the model column keeps records apart.
const uint32_t kLengthPeriod = 997;
const uint32_t kCreatorLnFo = 0x4C6E466F;
const uint32_t kTypeItem = 0x4974656D;
// A fixed date keeps the generated .pdb the same from run to run.
const uint32_t kFixedDate = 3900000000u;

const char *const kModels[] = {"Spotmatic F", "F3", "AE-1 Program", "M6", "OM-1n",
                               "K1000", "X-700", "Rolleiflex 2.8F", "Bessa R", "XA"};
const char *const kMakers[] = {"Pentax", "Nikon",   "Canon",  "Leica",   "Olympus",
                               "Minolta", "Rollei", "Voigtlander", "Yashica", "Zeiss Ikon",
                               "Kodak",  "Mamiya",  "Fujica"};
const char *const kTypes[] = {"35mm SLR", "Rangefinder", "TLR", "Medium format",
                              "Compact", "Large format", "Folding"};
const char *const kMounts[] = {"M42", "Nikon F", "Leica M", "K mount", "FD", "fixed"};
const char *const kShutters[] = {"1/500", "1/1000", "1/250", "1/2000", "1/60"};
const char *const kRatings[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "None"};
const char kNote[] =
    "Bought at a flea market; light seals replaced, meter reads half a stop over. "
    "Shutter checked at all speeds, lens clean, no fungus, a little brassing on the top plate. "
    "Takes the old mercury cells, use an adapter.";

// Each table has its own length, so a single k lands at different positions: k=12 picks model 2,
// maker 12 and type 5.
template <size_t N>
const char *Pick(const char *const (&list)[N], uint32_t k) {
    return list[k % N];
}

std::string Serial(uint32_t index) {
    char text[16];
    // %06u pads to six digits; the buffer holds the ten digits of any uint32_t plus the NUL.
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(index));
    return text;
}

// `pattern` repeated and cut to exactly `width` bytes.
std::string Fill(const std::string &pattern, size_t width) {
    std::string text;
    while (text.size() < width) text += pattern;
    text.resize(width);
    return text;
}

std::vector<std::string> TypicalColumns(uint32_t index, uint32_t k) {
    // The first year runs from 1930 to 1999 and the second adds 0 to 8: k=75 gives 1935 and 1938.
    const uint32_t from = 1930 + k % 70;
    // The note is a prefix of kNote between 25 and 105 bytes long: k=2 gives 25 + 74 = 99.
    const size_t noteLength = 25 + (k * 37) % 81;
    return {
        std::string(Pick(kModels, k)) + " #" + Serial(index),
        Pick(kMakers, k),
        Pick(kTypes, k),
        std::to_string(from),
        std::to_string(from + k % 9),
        std::string(kNote, noteLength),
        Pick(kMounts, k),
        Pick(kShutters, k),
        "$" + std::to_string(20 + (k * 13) % 900),
        k % 2 ? "1" : "0",
        Pick(kRatings, k),
    };
}

std::vector<std::string> FullColumns(uint32_t index, uint32_t k) {
    const uint32_t from = 1930 + k % 70;
    // The widths 45+45+30+4+4+1024+10+10+10+1+4 make 1187 bytes, and Body's eleven NULs bring
    // every body to 1198. The four-digit years and the fixed rating "None" keep the unpadded
    // columns the same length too.
    return {
        Fill(std::string("Full width camera ") + Pick(kModels, k) + " #" + Serial(index) + " ", 45),
        Fill(std::string(Pick(kMakers, k)) + " ", 45),
        Fill(std::string(Pick(kTypes, k)) + " ", 30),
        std::to_string(from),
        std::to_string(from + k % 9),
        Fill(std::string(kNote) + " ", 1024),
        Fill(std::string(Pick(kMounts, k)) + " ", 10),
        Fill(std::string(Pick(kShutters, k)) + " ", 10),
        Fill("$" + std::to_string(20 + (k * 13) % 900) + " ", 10),
        k % 2 ? "1" : "0",
        "None",
    };
}

// One reduced index in seven is private (k = 3, 10, 17, ...), and the category cycles through 0 to
// 15.
bool IsPrivate(uint32_t k) { return k % 7 == 3; }
uint8_t CategoryOf(uint32_t k) { return static_cast<uint8_t>(k % 16); }

std::string Body(const std::vector<std::string> &columns) {
    std::string body;
    // Only the first eleven columns form a body; the private flag and category among the trailing
    // columns travel in the record attributes through AttributesOf instead.
    for (size_t i = 0; i < 11; ++i) {
        body += columns[i];
        body.push_back('\0');
    }
    return body;
}

uint8_t AttributesOf(uint32_t index) {
    // Reduced exactly as in MakeColumns, so the bits match that index's Y/N and category columns:
    // index 1000 gives k=3, which is private with category 3.
    const uint32_t k = index % kLengthPeriod;
    return static_cast<uint8_t>((IsPrivate(k) ? kPdbRecSecret : 0) | CategoryOf(k));
}

}  // namespace

const char *ShapeName(Shape shape) { return shape == Shape::Typical ? "typical" : "full"; }

std::vector<std::string> MakeColumns(Shape shape, uint32_t index) {
    const uint32_t k = index % kLengthPeriod;
    std::vector<std::string> columns =
        shape == Shape::Typical ? TypicalColumns(index, k) : FullColumns(index, k);
    // Four trailing columns follow the eleven data columns: private flag, category number and two
    // constant N flags.
    columns.push_back(IsPrivate(k) ? "Y" : "N");
    columns.push_back(std::to_string(CategoryOf(k)));
    columns.push_back("N");
    columns.push_back("N");
    return columns;
}

std::string MakeLine(const std::vector<std::string> &columns) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        line += columns[i];
        // Tabs go only between columns and the last column ends with a line feed, so no line ends
        // in a tab.
        line.push_back(i + 1 < columns.size() ? '\t' : '\n');
    }
    return line;
}

uint64_t RecordHeapBytes(const std::vector<std::string> &columns) {
    // One pointer per column plus each column's bytes and terminator; the heap benchmark compares
    // its peak against the largest of these.
    uint64_t bytes = columns.size() * sizeof(char *);
    for (const std::string &column : columns) bytes += column.size() + 1;
    return bytes;
}

bool WriteCamerasTxt(const std::string &path, Shape shape, uint32_t count, ListFacts *facts) {
    FILE *out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    *facts = ListFacts{};
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        const std::vector<std::string> columns = MakeColumns(shape, i);
        const std::string line = MakeLine(columns);
        ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
        facts->textBytes += line.size();
        facts->bodyBytes += Body(columns).size();
        const uint64_t recordBytes = RecordHeapBytes(columns);
        if (recordBytes > facts->largestRecord) facts->largestRecord = recordBytes;
    }
    // fclose runs even after a failed write, and a failure at close also yields false.
    return std::fclose(out) == 0 && ok;
}

bool WriteLenfolPdb(const std::string &path, Shape shape, uint32_t count) {
    PdbDatabase db;
    std::memcpy(db.name, "LenfolDB", sizeof "LenfolDB");
    db.creator = kCreatorLnFo;
    db.type = kTypeItem;
    // A fixed date, and a seed equal to the count, make the saved file depend only on shape and
    // count.
    db.creationDate = db.modificationDate = kFixedDate;
    db.uniqueIdSeed = count;
    db.records.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string body = Body(MakeColumns(shape, i));
        PdbRecord &record = db.records[i];
        record.attributes = AttributesOf(i);
        // Ids run from 1 to count, so none is zero.
        record.uniqueId = i + 1;
        record.body.assign(body.begin(), body.end());
    }
    return PdbSave(path, db) == 0;
}

bool PdbHoldsList(const std::string &path, Shape shape, uint32_t count, std::string *why) {
    PdbDatabase db;
    if (PdbLoad(path, &db) != 0) {
        *why = "cannot load " + path;
        return false;
    }
    if (db.records.size() != count) {
        *why = std::to_string(db.records.size()) + " records, expected " + std::to_string(count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const PdbRecord &record = db.records[i];
        const std::string body = Body(MakeColumns(shape, i));
        const bool sameBody = record.body.size() == body.size() &&
                              std::memcmp(record.body.data(), body.data(), body.size()) == 0;
        // Only the deleted, secret and category bits are compared, and other bits are masked off;
        // a deleted record fails, since AttributesOf never sets that bit.
        const uint8_t kept = record.attributes & (kPdbRecDeleted | kPdbRecSecret | kPdbRecCategoryMask);
        if (!sameBody || kept != AttributesOf(i)) {
            *why = "record " + std::to_string(i) + " differs";
            return false;
        }
    }
    return true;
}

std::string BenchCase::Name() const {
    return std::string(ShapeName(shape)) + "-" + std::to_string(records);
}

bool MakeBenchCase(const std::string &work, Shape shape, uint32_t records, BenchCase *out) {
    out->shape = shape;
    out->records = records;
    // The folder is named after Name(): shape Full with 1000 records gives <work>/data-full-1000.
    out->dataDir = work + "/data-" + out->Name();
    if (!MakeDirs(out->dataDir)) return false;
    if (!WriteCamerasTxt(out->CamerasTxt(), shape, records, &out->facts)) {
        std::fprintf(stderr, "bench: cannot write %s\n", out->CamerasTxt().c_str());
        return false;
    }
    if (!WriteLenfolPdb(out->LenfolPdb(), shape, records)) {
        std::fprintf(stderr, "bench: cannot write %s\n", out->LenfolPdb().c_str());
        return false;
    }
    return true;
}
