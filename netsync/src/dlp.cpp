// The generic DLP message: function, argument count, arguments in their three
// forms; the names of functions and errors; dates.
#include <string.h>

#include <string>

#include "dlp.h"
#include "hex.h"
#include "netsync.h"

namespace dlp {

namespace {

using netsync::Hex;

// Argument forms: the top two bits of the first header byte.
enum : uint8_t { kTiny = 0x00, kLong = 0x40, kShort = 0x80, kLongWide = 0xC0, kFormMask = 0xC0 };

// Big-endian: with bytes = 2, the bytes 0x01 0x2C give 0x012C.
uint32_t Get(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

void Put(std::vector<uint8_t> *out, uint32_t v, int bytes) {
    // Writes the low `bytes` bytes of v, most significant first, the inverse of Get.
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Picks the smallest form that holds the size: tiny up to 0xFF (2-byte header), short up to 0xFFFF
// (4 bytes), else long (6 bytes). A 300-byte argument with ID 5 is written 0x85 0x00 0x01 0x2C,
// then its data; the ID keeps only its low six bits.
void PutArgument(const Argument &arg, std::vector<uint8_t> *out) {
    const size_t size = arg.data.size();
    const uint8_t id = arg.id & 0x3F;
    if (size <= 0xFF) {
        out->push_back(kTiny | id);
        out->push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xFFFF) {
        out->push_back(kShort | id);
        out->push_back(0);
        Put(out, static_cast<uint32_t>(size), 2);
    } else {
        out->push_back(kLong | id);
        out->push_back(0);
        Put(out, static_cast<uint32_t>(size), 4);
    }
    out->insert(out->end(), arg.data.begin(), arg.data.end());
}

// Only validates and writes the count byte; callers then write the arguments themselves, after the
// error word in a response.
int PutArguments(const std::vector<Argument> &args, std::vector<uint8_t> *out) {
    if (args.size() > 0xFF) return netsync::kErrBadRequest;
    for (const Argument &arg : args)
        if (arg.data.size() > netsync::kMaxPayload) return netsync::kErrBadRequest;
    out->push_back(static_cast<uint8_t>(args.size()));
    return 0;
}

// problem may be null when the caller wants only the status.
int Malformed(std::string *problem, std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return netsync::kErrMalformed;
}

// `count` arguments from payload[at..size), which they must fill exactly.
int GetArguments(const uint8_t *payload, size_t size, size_t at, unsigned count,
                 std::vector<Argument> *args, std::string *problem) {
    // Parsing goes into a local vector, so *args is left unchanged on any failure.
    std::vector<Argument> parsed(count);
    for (Argument &arg : parsed) {
        if (at >= size) return Malformed(problem, "an argument header runs past the datagram");
        const uint8_t form = payload[at] & kFormMask;
        const size_t header = form == kTiny ? 2 : form == kShort ? 4 : 6;
        // Comparing size - at rather than at + header keeps the test free of overflow, since at <
        // size here.
        if (size - at < header)
            return Malformed(problem, "an argument header runs past the datagram");
        const uint8_t *h = payload + at;
        // The wide long form has a 16-bit ID under its two form bits.
        if (form == kLongWide && (h[0] & 0x3F) != 0)
            return Malformed(problem, "an argument ID over 0xFF");
        // The wide long form keeps its ID in the second byte, which the check above limits to 8
        // bits; every other form uses the low six bits of the first byte.
        arg.id = form == kLongWide ? h[1] : static_cast<uint8_t>(h[0] & 0x3F);
        const uint32_t length = form == kTiny    ? h[1]
                                : form == kShort ? Get(h + 2, 2)
                                                 : Get(h + 2, 4);
        at += header;
        // A tiny argument claiming 10 bytes with 4 left fails here, before any copy.
        if (size - at < length)
            return Malformed(problem, "argument " + Hex(arg.id) + " claims " +
                                          std::to_string(length) + " bytes, " +
                                          std::to_string(size - at) + " are left");
        arg.data.assign(payload + at, payload + at + length);
        at += length;
    }
    // The arguments must fill the payload exactly: bytes after the last one are an error, not
    // ignored.
    if (at != size)
        return Malformed(problem, std::to_string(size - at) + " bytes after the last argument");
    *args = std::move(parsed);
    return 0;
}

struct FunctionEntry {
    uint8_t id;
    const char *name;
};
#define DLP_FUNCTION_ENTRY(name, id) {id, #name},
// DLP_FUNCTIONS expands each (name, id) into {id, "name"}, so a function's printed name is its
// identifier as spelled in that list.
const FunctionEntry kFunctions[] = {DLP_FUNCTIONS(DLP_FUNCTION_ENTRY)};

struct ErrorEntry {
    uint16_t code;
    const char *name;
};
#define DLP_ERROR_ENTRY(name, code, text) {code, text},
// Entries keep each error's text rather than its identifier, so ErrorName answers a description.
const ErrorEntry kErrors[] = {DLP_ERRORS(DLP_ERROR_ENTRY)};

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1904-01-01, the Palm epoch, to 1970-01-01.
constexpr int64_t kPalmEpochDays = 24107;

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Moving January and February to the end of the previous year puts the leap day last, so the
    // day count from March needs no leap-year test.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years subtract 399 first to round the
    // era down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, Date *date) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // Adds back the year taken off for January and February, whose year starts the previous March.
    date->year = static_cast<uint16_t>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
    date->month = static_cast<uint8_t>(month);
    date->day = static_cast<uint8_t>(doy - (153 * mp + 2) / 5 + 1);
}

}  // namespace

int EncodeRequest(const Request &request, std::vector<uint8_t> *payload) {
    // The payload is the function byte, the argument count, then the arguments; a response adds
    // the response bit and puts a 2-byte error between count and arguments.
    payload->clear();
    payload->push_back(request.function);
    int status = PutArguments(request.args, payload);
    if (status != 0) return status;
    for (const Argument &arg : request.args) PutArgument(arg, payload);
    return 0;
}

int EncodeResponse(const Response &response, std::vector<uint8_t> *payload) {
    payload->clear();
    payload->push_back(response.function | kResponseBit);
    int status = PutArguments(response.args, payload);
    if (status != 0) return status;
    Put(payload, response.error, 2);
    for (const Argument &arg : response.args) PutArgument(arg, payload);
    return 0;
}

int DecodeRequest(const uint8_t *payload, size_t size, Request *request, std::string *problem) {
    // A request needs at least its function byte and count byte; the count is payload[1].
    if (size < 2) return Malformed(problem, "a request of " + std::to_string(size) + " bytes");
    int status = GetArguments(payload, size, 2, payload[1], &request->args, problem);
    // The function is set only on success, and GetArguments sets args only on success, so a failed
    // decode leaves *request unchanged.
    if (status == 0) request->function = payload[0];
    return status;
}

int DecodeResponse(const uint8_t *payload, size_t size, Response *response, std::string *problem) {
    // Four bytes at least: function, argument count and the 2-byte error.
    if (size < 4) return Malformed(problem, "a response of " + std::to_string(size) + " bytes");
    if ((payload[0] & kResponseBit) == 0)
        return Malformed(problem, "a response without the response bit");
    const uint16_t error = static_cast<uint16_t>(Get(payload + 2, 2));
    std::vector<Argument> args;
    // An error response's arguments mean nothing; none was ever seen.
    if (error == 0) {
        int status = GetArguments(payload, size, 4, payload[1], &args, problem);
        if (status != 0) return status;
    }
    // With a non-zero error, arguments are not parsed and args comes back empty.
    response->function = payload[0] & ~kResponseBit;
    response->error = error;
    response->args = std::move(args);
    return 0;
}

// The first argument with the ID wins if it repeats; null when none has it.
const Argument *FindArgument(const std::vector<Argument> &args, uint8_t id) {
    for (const Argument &arg : args)
        if (arg.id == id) return &arg;
    return nullptr;
}

const char *FunctionName(uint8_t function) {
    for (const FunctionEntry &e : kFunctions)
        if (e.id == function) return e.name;
    return nullptr;
}

const char *ErrorName(uint16_t code) {
    for (const ErrorEntry &e : kErrors)
        if (e.code == code) return e.name;
    return nullptr;
}

Date DateFromPalmSeconds(uint32_t seconds) {
    Date date;
    // Palm time 0 stands for no date and answers the default Date.
    if (seconds == 0) return date;
    // Example: 86400 gives days 1 and rest 0, then CivilFromDays(1 - 24107) yields 1904-01-02
    // 00:00:00.
    const int64_t days = seconds / kSecondsPerDay;
    uint32_t rest = static_cast<uint32_t>(seconds % kSecondsPerDay);
    CivilFromDays(days - kPalmEpochDays, &date);
    date.hour = static_cast<uint8_t>(rest / 3600);
    date.minute = static_cast<uint8_t>(rest / 60 % 60);
    date.second = static_cast<uint8_t>(rest % 60);
    return date;
}

uint32_t PalmSecondsFromDate(const Date &date) {
    // Year 0 stands for no date and answers Palm time 0, the inverse of the zero case above.
    if (date.year == 0) return 0;
    // The month is clamped to 1..12 before DaysFromCivil's month arithmetic uses it.
    const unsigned month = date.month < 1 ? 1 : date.month > 12 ? 12 : date.month;
    // Example: 1970-01-01 00:00:00 gives 0 + 24107 days, so 24107 × 86400 = 2082844800 seconds.
    const int64_t days = DaysFromCivil(date.year, month, date.day) + kPalmEpochDays;
    const int64_t seconds =
        days * kSecondsPerDay + date.hour * 3600 + date.minute * 60 + int64_t{date.second};
    // Dates before 1904 clamp to 0 and dates past the 32-bit range to 0xFFFFFFFF instead of
    // wrapping.
    return seconds < 0 ? 0 : seconds > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(seconds);
}

uint32_t Code(const char four[4]) {
    // Four characters become one big-endian 32-bit code, the first character in the top byte;
    // CodeText undoes it.
    return static_cast<uint32_t>(Get(reinterpret_cast<const uint8_t *>(four), 4));
}

std::string CodeText(uint32_t code) {
    std::string text(4, ' ');
    // Character i comes from bits 24 − 8i upward, so the top byte comes first.
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(code >> (24 - 8 * i));
    return text;
}

}  // namespace dlp
