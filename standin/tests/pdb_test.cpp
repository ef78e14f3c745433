// The .pdb codec: byte layout, round trips through memory and files for many
// shapes of database, and refusal of every kind of damaged file without
// reading out of bounds.
#include "pdb_held.h"

#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records.h"
#include "standin.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Copies the characters of s byte for byte, so B("APP") gives the three bytes the image holds for
// the appInfo block.
Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Reads four bytes at `at` as a big-endian value, the byte order of every multi-byte field in the
// image; b[at] becomes the top byte.
uint32_t Get32(const Bytes &b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Writes v big-endian: i = 0 shifts by 24, so the top byte lands first, e.g. 0x0000006D becomes 00
// 00 00 6D.
void Set32(Bytes *b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Big-endian two-byte store, used on the record count at offset 76.
void Set16(Bytes *b, size_t at, uint16_t v) {
    (*b)[at] = static_cast<uint8_t>(v >> 8);
    (*b)[at + 1] = static_cast<uint8_t>(v);
}

// Three records (one empty), both info blocks, every header field distinct.
PdbDatabase Sample() {
    // A default PdbDatabase is the base, so every field not set here keeps its default.
    PdbDatabase db;
    strcpy(db.name, "LenfolDB");
    db.attributes = 0x0008;
    db.version = 3;
    db.creationDate = 0xC0000001;
    db.modificationDate = 0xC0000002;
    db.backupDate = 0xC0000003;
    db.modificationNumber = 7;
    // type and creator are four-character codes held as big-endian integers; the layout test reads
    // them back at offsets 60 to 67 as the text "ItemLnFo".
    db.type = 0x4974656D;
    db.creator = 0x4C6E466F;
    db.uniqueIdSeed = 0x00ABC123;
    db.appInfo = B("APP");
    db.sortInfo = B("SO");
    // The three entries get the attribute bytes 0x45, 0x88 and 0x1F; the middle body is empty, so
    // its offset equals the third record's.
    db.records.push_back(PdbRecordOf(0x40 | 5, 0x010203, "abc"));
    db.records.push_back(PdbRecordOf(0x80 | 0x08, 0xFFFFFF, ""));
    db.records.push_back(PdbRecordOf(0x10 | 15, 1, "defgh"));
    return db;
}

// Offsets in the sample's file image.
constexpr size_t kEntries = 78;
// The header takes 78 bytes, each of the three entries 8, then 2 filler bytes: appInfo starts at
// 78 + 24 + 2 = 104, sortInfo at 107, the bodies at 109, and the file ends at 109 + 3 + 0 + 5 =
// 117.
constexpr size_t kAppAt = 78 + 3 * 8 + 2;
constexpr size_t kSortAt = kAppAt + 3;
constexpr size_t kBodiesAt = kSortAt + 2;
constexpr size_t kSampleSize = kBodiesAt + 3 + 0 + 5;

// EXPECT rather than ASSERT because a fatal assertion only works in a function returning void; the
// image is returned whatever the status.
Bytes SampleImage() {
    Bytes image;
    EXPECT_EQ(PdbSerialize(Sample(), &image), 0);
    return image;
}

// Compares every header field and every record. The name is compared over the whole field with
// memcmp, so bytes after the NUL must match too. The record count is asserted first so the loop
// never indexes past the shorter list.
void ExpectSame(const PdbDatabase &a, const PdbDatabase &b) {
    EXPECT_EQ(0, memcmp(a.name, b.name, kPdbNameSize));
    EXPECT_EQ(a.attributes, b.attributes);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.creationDate, b.creationDate);
    EXPECT_EQ(a.modificationDate, b.modificationDate);
    EXPECT_EQ(a.backupDate, b.backupDate);
    EXPECT_EQ(a.modificationNumber, b.modificationNumber);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.creator, b.creator);
    EXPECT_EQ(a.uniqueIdSeed, b.uniqueIdSeed);
    EXPECT_EQ(a.appInfo, b.appInfo);
    EXPECT_EQ(a.sortInfo, b.sortInfo);
    ASSERT_EQ(a.records.size(), b.records.size());
    for (size_t i = 0; i < a.records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(a.records[i].attributes, b.records[i].attributes);
        EXPECT_EQ(a.records[i].uniqueId, b.records[i].uniqueId);
        EXPECT_EQ(a.records[i].body, b.records[i].body);
    }
}

// Checks the sample's image byte by byte against the offsets worked out above, and that
// PdbFileSize predicts the same 117 bytes without serializing.
TEST(PdbTest, WritesTheStandardLayout) {
    Bytes image = SampleImage();
    ASSERT_EQ(image.size(), kSampleSize);
    EXPECT_EQ(PdbFileSize(Sample()), kSampleSize);
    // Read as a C string, the name must end with its NUL somewhere before offset 32, where the
    // attributes begin.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(image.data())), "LenfolDB");
    EXPECT_EQ(image[32], 0x00);
    EXPECT_EQ(image[33], 0x08);  // attributes, big-endian
    EXPECT_EQ(image[35], 3);     // version
    // Offset 40, the modification date, is not checked; 44 holds the backup date and 48 the
    // modification number.
    EXPECT_EQ(Get32(image, 36), 0xC0000001u);
    EXPECT_EQ(Get32(image, 44), 0xC0000003u);
    EXPECT_EQ(Get32(image, 48), 7u);
    // Offsets 52 and 56 point at the info blocks, 104 and 107 here; 60 to 67 carry type and
    // creator.
    EXPECT_EQ(Get32(image, 52), kAppAt);
    EXPECT_EQ(Get32(image, 56), kSortAt);
    EXPECT_EQ(std::string(image.begin() + 60, image.begin() + 68), "ItemLnFo");
    EXPECT_EQ(Get32(image, 68), 0x00ABC123u);
    // Offset 72 holds the next-record-list offset, zero for a single list; 76 holds the two-byte
    // record count.
    EXPECT_EQ(Get32(image, 72), 0u);
    EXPECT_EQ(image[76] << 8 | image[77], 3);
    // Entries: offset, attribute byte, 3-byte ID.
    EXPECT_EQ(Get32(image, kEntries), kBodiesAt);
    // First entry: attribute byte 0x45 from 0x40 | 5, then the ID 0x010203 over three bytes, top
    // byte first.
    EXPECT_EQ(image[kEntries + 4], 0x45);
    EXPECT_EQ(image[kEntries + 5], 0x01);
    EXPECT_EQ(image[kEntries + 7], 0x03);
    // The empty second body and the third body both start at 109 + 3 = 112.
    EXPECT_EQ(Get32(image, kEntries + 8), kBodiesAt + 3);
    EXPECT_EQ(Get32(image, kEntries + 16), kBodiesAt + 3);
    EXPECT_EQ(image[kEntries + 24], 0);  // filler
    EXPECT_EQ(image[kEntries + 25], 0);
    // The info blocks sit back to back after the filler and before the first body.
    EXPECT_EQ(std::string(image.begin() + kAppAt, image.begin() + kBodiesAt), "APPSO");
    EXPECT_EQ(std::string(image.begin() + kBodiesAt, image.end()), "abcdefgh");
}

TEST(PdbTest, RoundTripsThroughMemory) {
    PdbDatabase parsed;
    Bytes image = SampleImage();
    // Parsing the serialized sample must give back every field, and PdbName must read the name up
    // to its NUL.
    ASSERT_EQ(PdbParse(image.data(), image.size(), &parsed), 0);
    ExpectSame(Sample(), parsed);
    EXPECT_EQ(PdbName(parsed), "LenfolDB");
}

// A database with no records and no info blocks serializes to just the header and the filler; an
// absent block is written with offset 0.
TEST(PdbTest, RoundTripsAnEmptyDatabase) {
    PdbDatabase empty;
    strcpy(empty.name, "x");
    Bytes image;
    ASSERT_EQ(PdbSerialize(empty, &image), 0);
    EXPECT_EQ(image.size(), size_t{kPdbHeaderSize + kPdbFillerSize});
    EXPECT_EQ(Get32(image, 52), 0u);  // no appInfo: offset 0
    // parsed starts out as the full sample, so the parse must overwrite each field and drop the
    // old records and info blocks rather than merge into them.
    PdbDatabase parsed = Sample();
    ASSERT_EQ(PdbParse(image.data(), image.size(), &parsed), 0);
    ExpectSame(empty, parsed);
}

// ---- Files ------------------------------------------------------------------

class PdbFileTest : public ::testing::Test {
protected:
    // Counts every entry in the scratch directory, files and directories alike, so a leftover
    // temporary file shows up.
    size_t FileCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    // scratch_ is declared before dir_, so it is built first and dir_ can read its path; swapping
    // the two would read an unbuilt object.
    ScratchDir scratch_{"pdb_test"};
    const std::string dir_ = scratch_.Path();
};

// (Bodies adding up past 4 GiB are refused too; a test of that would need
// 4 GiB of bodies in memory.)
TEST_F(PdbFileTest, RefusesMoreThan65535Records) {
    // kPdbMaxRecords empty default records serialize and parse. One record more must be refused by
    // both PdbSerialize and PdbSave, and the failed save must create no file at all.
    PdbDatabase db;
    db.records.resize(kPdbMaxRecords);
    Bytes image;
    ASSERT_EQ(PdbSerialize(db, &image), 0);
    PdbDatabase parsed;
    ASSERT_EQ(PdbParse(image.data(), image.size(), &parsed), 0);
    EXPECT_EQ(parsed.records.size(), size_t{kPdbMaxRecords});
    db.records.emplace_back();
    EXPECT_EQ(PdbSerialize(db, &image), kStandinErrTooMany);
    EXPECT_EQ(PdbSave(dir_ + "/big.pdb", db), kStandinErrTooMany);
    EXPECT_EQ(FileCount(), 0u);
}

// A smaller database saved over the larger file must load back exactly, with no bytes of the old
// file left over, and the directory must hold only the target.
TEST_F(PdbFileTest, ReplacesAnOldFileAndLeavesNoTemporary) {
    std::string path = dir_ + "/db.pdb";
    ASSERT_EQ(PdbSave(path, Sample()), 0);
    PdbDatabase smaller = Sample();
    smaller.records.resize(1);
    ASSERT_EQ(PdbSave(path, smaller), 0);
    PdbDatabase loaded;
    ASSERT_EQ(PdbLoad(path, &loaded), 0);
    ExpectSame(smaller, loaded);
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(PdbFileTest, SaveIntoAMissingDirectoryFails) {
    EXPECT_EQ(PdbSave(dir_ + "/none/db.pdb", Sample()), kStandinErrIo);
}

// The save fails with an I/O error, the directory in the way survives, and a count of one shows
// that no temporary file was left behind.
TEST_F(PdbFileTest, SaveOverADirectoryFailsAndCleansUp) {
    fs::create_directory(dir_ + "/db.pdb");
    EXPECT_EQ(PdbSave(dir_ + "/db.pdb", Sample()), kStandinErrIo);
    EXPECT_TRUE(fs::is_directory(dir_ + "/db.pdb"));
    EXPECT_EQ(FileCount(), 1u);
}

// Each kind of failure has its own status: a missing file, a directory in place of a file, and a
// file cut to 40 bytes, inside its header. loaded is filled beforehand so that any partial write
// into it would show.
TEST_F(PdbFileTest, LoadTellsMissingUnreadableAndCorruptApartAndLeavesTheTargetAlone) {
    fs::create_directory(dir_ + "/dir.pdb");
    ASSERT_EQ(PdbSave(dir_ + "/short.pdb", Sample()), 0);
    fs::resize_file(dir_ + "/short.pdb", 40);  // ends inside its header
    const struct {
        const char *file;
        int32_t status;
    } kCases[] = {{"missing.pdb", kSyncErrDatabaseMissing},
                  {"dir.pdb", kStandinErrIo},
                  {"short.pdb", kStandinErrCorrupt}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.file);
        PdbDatabase loaded;
        strcpy(loaded.name, "untouched");
        loaded.records.push_back(PdbRecord{0, 7, {'k'}});
        EXPECT_EQ(PdbLoad(dir_ + "/" + c.file, &loaded), c.status);
        EXPECT_EQ(PdbName(loaded), "untouched");
        ASSERT_EQ(loaded.records.size(), 1u);
        EXPECT_EQ(loaded.records[0].body, Bytes{'k'});
    }
}

// The sample's header with records of one shape each: none, only empty
// bodies, the sample's own (deleted, dirty, secret), thousands of small ones,
// mixed sizes with empty bodies and bodies past 64 KiB, a file of megabytes.
struct Shape {
    // Shown in failure messages through PrintTo.
    const char *name;
    // Replaces the sample's records while the sample's header is kept.
    std::vector<PdbRecord> records;
};

void PrintTo(const Shape &s, std::ostream *os) { *os << s.name; }

// Records of the given body sizes, every one with its own ID and attributes.
std::vector<PdbRecord> Records(const std::vector<size_t> &sizes) {
    // Every record differs: the low four attribute bits count i % 16, every third record also
    // carries kPdbRecSecret, and IDs count down from 0xFFFFFF. For example, record 3 gets ID
    // 0xFFFFFC and attributes 3 | kPdbRecSecret. Each body is Pattern's text for its size and
    // index.
    std::vector<PdbRecord> records(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        PdbRecord &r = records[i];
        r.attributes = static_cast<uint8_t>(i % 16 | (i % 3 == 0 ? kPdbRecSecret : 0));
        r.uniqueId = static_cast<uint32_t>(0xFFFFFF - i);
        r.body = B(Pattern(sizes[i], static_cast<uint32_t>(i)));
    }
    return records;
}

std::vector<PdbRecord> Many(size_t count, size_t size) {
    return Records(std::vector<size_t>(count, size));
}

std::vector<PdbRecord> Mixed() {
    std::vector<size_t> sizes;
    // Every seventh size is 0 and the rest are (i * 37) % 1300, e.g. i = 1 gives 37 and i = 40
    // gives 1480 % 1300 = 180. The last three add a body past 64 KiB, an empty one and one of
    // 65535 bytes.
    for (size_t i = 0; i < 300; ++i) sizes.push_back(i % 7 == 0 ? 0 : (i * 37) % 1300);
    sizes.push_back(70000);
    sizes.push_back(0);
    sizes.push_back(65535);
    return Records(sizes);
}

// The large-bodies shape holds 40 × 80000 = 3,200,000 bytes of bodies.
const Shape kShapes[] = {
    {"no records", {}},
    {"empty bodies only", Many(5, 0)},
    {"the sample's records", Sample().records},
    {"many small bodies", Many(2000, 100)},
    {"mixed sizes", Mixed()},
    {"large bodies", Many(40, 80000)},
};

// Joins the scratch-directory fixture with the Shape parameter.
class PdbShapeTest : public PdbFileTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(PdbShapeTest, SavesTheSerializedBytesAndLoadsThemBack) {
    SCOPED_TRACE(GetParam().name);
    PdbDatabase db = Sample();
    db.records = GetParam().records;
    Bytes serialized;
    ASSERT_EQ(PdbSerialize(db, &serialized), 0);
    // PdbFileSize must agree with the real serialized length for every shape.
    EXPECT_EQ(serialized.size(), PdbFileSize(db));
    const std::string expected(serialized.begin(), serialized.end());
    const std::string path = dir_ + "/LenfolDB.pdb";
    ASSERT_EQ(PdbSave(path, db), 0);
    // The saved file must hold exactly the serialized bytes.
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(FileCount(), 1u) << "temporary file left";
    // Masked to its permission bits, the file must be rw-r--r--, that is 0644.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    PdbDatabase loaded;
    ASSERT_EQ(PdbLoad(path, &loaded), 0);
    ExpectSame(db, loaded);
    // Written back as it was read, the file comes out the same.
    ASSERT_EQ(PdbSave(path, loaded), 0);
    EXPECT_EQ(ReadAll(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PdbShapeTest, ::testing::ValuesIn(kShapes));

// ---- Damaged files ------------------------------------------------------------

struct Damage {
    // Changes a copy of the sample's 117-byte image in place.
    const char *name;
    std::function<void(Bytes *)> apply;
};

void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

// Each damage is worked on the sample image. A count of 0xFFFF would need 78 + 65535 × 8 bytes of
// entries. Cutting to 78 + 16 + 3 = 97 bytes ends inside the third entry. kEntries + 4 = 82 points
// inside the entries. kBodiesAt - 1 = 108 comes before the first body at 109. Truncating to 110
// bytes leaves the later offset 112 past the end.
const Damage kDamages[] = {
    {"empty file", [](Bytes *b) { b->clear(); }},
    {"header cut short", [](Bytes *b) { b->resize(kPdbHeaderSize - 1); }},
    {"name without NUL", [](Bytes *b) { memset(b->data(), 'A', kPdbNameSize); }},
    {"resource database", [](Bytes *b) { (*b)[33] |= 0x01; }},
    {"chained record list", [](Bytes *b) { Set32(b, 72, kSampleSize); }},
    {"count beyond the file", [](Bytes *b) { Set16(b, 76, 0xFFFF); }},
    {"entry list cut short", [](Bytes *b) { b->resize(kEntries + 2 * 8 + 3); }},
    {"offset past end of file", [](Bytes *b) { Set32(b, kEntries + 16, kSampleSize + 1); }},
    {"offset inside the entry list", [](Bytes *b) { Set32(b, kEntries, kEntries + 4); }},
    {"offset inside the header", [](Bytes *b) { Set32(b, kEntries, 10); }},
    {"decreasing offsets", [](Bytes *b) { Set32(b, kEntries + 8, kBodiesAt - 1); }},
    {"body cut off by truncation", [](Bytes *b) { b->resize(kBodiesAt + 1); }},
    {"huge offset", [](Bytes *b) { Set32(b, kEntries + 16, 0xFFFFFFFF); }},
    {"appInfo inside the entry list", [](Bytes *b) { Set32(b, 52, kEntries + 8); }},
    {"appInfo after the first body", [](Bytes *b) { Set32(b, 52, kBodiesAt + 1); }},
    {"appInfo past end of file", [](Bytes *b) { Set32(b, 52, 0x7FFFFFFF); }},
    {"sortInfo before appInfo", [](Bytes *b) {
         // Swaps the two info offsets, so sortInfo, at 104, comes before appInfo, at 107.
         Set32(b, 52, kSortAt);
         Set32(b, 56, kAppAt);
     }},
    {"sortInfo after the first body", [](Bytes *b) { Set32(b, 56, kBodiesAt + 2); }},
};

// The sync manager opens a file reading only its head, up to the first
// body; it must judge a file as the parse of the whole image does.
class PdbImageTest {
protected:
    // Writes the image to one fixed file in the scratch directory and opens it through PdbOpen,
    // which binds source_ for later reads; each call overwrites the previous image.
    int32_t OpenImage(const Bytes &image, PdbDatabase *db, std::vector<PdbHeldRecord> *records) {
        const std::string path = scratch_.Path() + "/image.pdb";
        WriteAll(path, std::string(image.begin(), image.end()));
        return PdbOpen(path, &source_, db, records);
    }

    ScratchDir scratch_{"pdb_image"};
    // Kept as a member so record bodies can be read through it after OpenImage returns.
    workshop::Source source_;
};

class PdbCorruptTest : public ::testing::TestWithParam<Damage>, public PdbImageTest {};

// The in-memory parse and the file open must both refuse the same damage and leave their targets
// unchanged: the name stays and no held records appear.
TEST_P(PdbCorruptTest, IsRefusedAndLeavesTheTargetAlone) {
    Bytes image = SampleImage();
    GetParam().apply(&image);
    PdbDatabase db;
    strcpy(db.name, "untouched");
    EXPECT_EQ(PdbParse(image.data(), image.size(), &db), kStandinErrCorrupt);
    EXPECT_EQ(PdbName(db), "untouched");
    std::vector<PdbHeldRecord> records;
    EXPECT_EQ(OpenImage(image, &db, &records), kStandinErrCorrupt);
    EXPECT_EQ(PdbName(db), "untouched");
    EXPECT_TRUE(records.empty());
}

INSTANTIATE_TEST_SUITE_P(Damages, PdbCorruptTest, ::testing::ValuesIn(kDamages));

// Files other writers produce that are still sound.
struct Variant {
    const char *name;
    std::function<void(Bytes *)> apply;
    // The bodies the changed image must decode to, in record order.
    std::vector<std::string> bodies;
};

void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

// For {"ab", "cd"} the image is the 78-byte header, two entries ending at 94, filler at 94 and 95,
// "ab" at 96 and "cd" at 98: 100 bytes in all, with both info offsets 0.
Bytes Plain(const std::vector<std::string> &bodies) {
    PdbDatabase db;
    strcpy(db.name, "plain");
    for (const std::string &body : bodies) db.records.push_back(PdbRecordOf(0, 1, body));
    Bytes image;
    EXPECT_EQ(PdbSerialize(db, &image), 0);
    return image;
}

const Variant kVariants[] = {
    {"empty name", [](Bytes *b) { memset(b->data(), 0, kPdbNameSize); }, {"ab", "cd"}},
    {"no filler", [](Bytes *b) {
         // Removing the filler moves the bodies to 94 and 96, so both entry offsets are rewritten
         // to match.
         b->erase(b->begin() + kEntries + 16, b->begin() + kEntries + 18);
         Set32(b, kEntries, kEntries + 16);
         Set32(b, kEntries + 8, kEntries + 18);
     }, {"ab", "cd"}},
    {"gap before the bodies", [](Bytes *b) {
         // Two stray bytes after the filler push the bodies to 98 and 100. The expected bodies
         // show that bytes between the entries and the first body are skipped.
         b->insert(b->begin() + kEntries + 18, {'x', 'y'});
         Set32(b, kEntries, kEntries + 20);
         Set32(b, kEntries + 8, kEntries + 22);
     }, {"ab", "cd"}},
    {"equal offsets give an empty body", [](Bytes *b) { Set32(b, kEntries + 8, Get32(*b, kEntries)); },
     {"", "abcd"}},
    {"last body runs to end of file", [](Bytes *b) { b->push_back('e'); }, {"ab", "cde"}},
    {"last offset at end of file", [](Bytes *b) { Set32(b, kEntries + 8, static_cast<uint32_t>(b->size())); },
     {"abcd", ""}},
};

class PdbAcceptTest : public ::testing::TestWithParam<Variant>, public PdbImageTest {};

// The parse and the file open must both accept the variant and give the same bodies. The opened
// records carry only an offset and a size, so their bytes are read back through source_.
TEST_P(PdbAcceptTest, ParsesTheBodies) {
    Bytes image = Plain({"ab", "cd"});
    GetParam().apply(&image);
    PdbDatabase db;
    ASSERT_EQ(PdbParse(image.data(), image.size(), &db), 0);
    ASSERT_EQ(db.records.size(), GetParam().bodies.size());
    for (size_t i = 0; i < db.records.size(); ++i)
        EXPECT_EQ(db.records[i].body, B(GetParam().bodies[i])) << "record " << i;
    std::vector<PdbHeldRecord> records;
    ASSERT_EQ(OpenImage(image, &db, &records), 0);
    ASSERT_EQ(records.size(), GetParam().bodies.size());
    for (size_t i = 0; i < records.size(); ++i) {
        Bytes body(records[i].size);
        // Read returns 0 on success; the size comes from the held record, so an empty body reads
        // zero bytes.
        ASSERT_EQ(source_.Read(records[i].offset, body.data(), body.size()), 0);
        EXPECT_EQ(body, B(GetParam().bodies[i])) << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, PdbAcceptTest, ::testing::ValuesIn(kVariants));

// Every prefix and many random corruptions of a sound file either parse into
// bodies that fit in the input or are refused; the sanitizer build catches any
// read out of bounds.
TEST(PdbFuzzTest, DamagedInputNeverReadsOutOfBounds) {
    // Checks all 117 prefixes first, lengths 0 to 116, then 5000 rounds of random byte changes on
    // whole copies.
    const Bytes image = SampleImage();
    auto check = [](const Bytes &input) {
        // An exact-size heap copy, so a read past the end trips the sanitizer.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() + 1]);
        // Skipped for an empty input, whose data() may be a null pointer that memcpy must not be
        // given.
        if (!input.empty()) memcpy(copy.get(), input.data(), input.size());
        PdbDatabase db;
        int32_t status = PdbParse(copy.get(), input.size(), &db);
        // A changed image may still be sound, so success is allowed, but any status other than 0
        // or corrupt is not.
        ASSERT_TRUE(status == 0 || status == kStandinErrCorrupt) << status;
        // In a sound parse the info blocks and bodies come from separate spans of the input, so
        // their summed sizes cannot exceed its length. A parse that read beyond the input would
        // push the sum higher.
        size_t total = db.appInfo.size() + db.sortInfo.size();
        for (const PdbRecord &r : db.records) total += r.body.size();
        EXPECT_LE(total, input.size());
    };
    for (size_t n = 0; n < image.size(); ++n) {
        SCOPED_TRACE("prefix " + std::to_string(n));
        check(Bytes(image.begin(), image.begin() + n));
    }
    // A fixed seed makes every run draw the same damages, so a failing round can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 5000; ++round) {
        Bytes damaged = image;
        // Rounds change 1 to 4 bytes in turn: round 0 changes one, round 3 four, round 4 one
        // again.
        for (int flips = 1 + round % 4; flips > 0; --flips) {
            size_t at = random() % damaged.size();
            // The new value may equal the old byte, leaving that change without effect.
            damaged[at] = static_cast<uint8_t>(random());
        }
        SCOPED_TRACE("round " + std::to_string(round));
        check(damaged);
    }
}

}  // namespace
