// Big-endian fields in and out of one DLP argument. A layout is written once
// as a template over the direction (In reads, Out writes), so a request and
// its response are laid out in one place for the desktop and the device
// alike. In never reads past its bytes: a field that does not fit fails the
// whole read, and the caller checks Done() once at the end.
#ifndef LENSFOLIO_NETSYNC_FIELDS_H
#define LENSFOLIO_NETSYNC_FIELDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <type_traits>
#include <vector>

#include "dlp.h"

namespace dlp {
namespace fields {

class In {
public:
    static constexpr bool kReading = true;
    In(const uint8_t *data, size_t size) : at_(data), end_(data + size) {}
    explicit In(const std::vector<uint8_t> &data) : In(data.data(), data.size()) {}

    void U8(uint8_t &v) { v = Need(1) ? *at_++ : 0; }
    void U16(uint16_t &v) {
        v = Need(2) ? static_cast<uint16_t>(at_[0] << 8 | at_[1]) : 0;
        if (ok_) at_ += 2;
    }
    void U32(uint32_t &v) {
        v = Need(4)
                ? uint32_t{at_[0]} << 24 | uint32_t{at_[1]} << 16 | uint32_t{at_[2]} << 8 | at_[3]
                : 0;
        if (ok_) at_ += 4;
    }
    // A byte the layout reserves: whatever it holds.
    void Reserved() {
        uint8_t ignored;
        U8(ignored);
    }
    void Bytes(std::vector<uint8_t> &v, size_t size) {
        if (!Need(size)) return;
        v.assign(at_, at_ + size);
        at_ += size;
    }
    void Rest(std::vector<uint8_t> &v) { Bytes(v, Left()); }
    // Up to and including its NUL, which must be there.
    void CString(std::string &s) {
        // An empty argument has no bytes at all, and possibly no address.
        const void *nul = ok_ && Left() != 0 ? memchr(at_, 0, Left()) : nullptr;
        if (nul == nullptr) {
            ok_ = false;
            return;
        }
        const uint8_t *end = static_cast<const uint8_t *>(nul);
        s.assign(at_, end);
        at_ = end + 1;
    }
    // `size` bytes holding a text and its NUL; the text ends at the first NUL.
    void Text(std::string &s, size_t size) {
        if (!Need(size)) return;
        const void *nul = size != 0 ? memchr(at_, 0, size) : nullptr;
        s.assign(at_, nul != nullptr ? static_cast<const uint8_t *>(nul) : at_ + size);
        at_ += size;
    }
    void Date(dlp::Date &d) {
        U16(d.year);
        for (uint8_t *b : {&d.month, &d.day, &d.hour, &d.minute, &d.second, &d.pad}) U8(*b);
    }
    // The next `size` bytes on their own; this one goes on after them.
    In Part(size_t size) {
        In part(at_, Need(size) ? size : 0);
        if (ok_) at_ += size;
        else part.ok_ = false;
        return part;
    }
    void Skip(size_t size) {
        if (Need(size)) at_ += size;
    }
    void Fail() { ok_ = false; }
    size_t Left() const { return static_cast<size_t>(end_ - at_); }
    bool Ok() const { return ok_; }
    bool Done() const { return ok_ && at_ == end_; }

private:
    bool Need(size_t size) {
        if (!ok_ || Left() < size) ok_ = false;
        return ok_;
    }
    const uint8_t *at_, *end_;
    bool ok_ = true;
};

class Out {
public:
    static constexpr bool kReading = false;
    explicit Out(std::vector<uint8_t> *out) : out_(out) {}

    void U8(uint8_t v) { out_->push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v >> 8));
        U8(static_cast<uint8_t>(v));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v >> 16));
        U16(static_cast<uint16_t>(v));
    }
    void Reserved() { U8(0); }
    void Bytes(const std::vector<uint8_t> &v, size_t size) {
        out_->insert(out_->end(), v.begin(), v.begin() + static_cast<ptrdiff_t>(size));
    }
    void Rest(const std::vector<uint8_t> &v) { Bytes(v, v.size()); }
    void CString(const std::string &s) {
        if (s.find('\0') != std::string::npos) ok_ = false;
        out_->insert(out_->end(), s.begin(), s.end());
        U8(0);
    }
    void Text(const std::string &s, size_t size) {
        if (size > 0) CString(s);
    }
    void Date(const dlp::Date &d) {
        U16(d.year);
        for (uint8_t b : {d.month, d.day, d.hour, d.minute, d.second, d.pad}) U8(b);
    }
    // A count that must fit its field.
    template <class N>
    N Count(size_t count) {
        if (count > static_cast<size_t>(N(~N(0)))) ok_ = false;
        return static_cast<N>(count);
    }
    size_t Size() const { return out_->size(); }
    void Fail() { ok_ = false; }
    bool Ok() const { return ok_; }

private:
    std::vector<uint8_t> *out_;
    bool ok_ = true;
};

// The struct as a layout takes it: to fill when reading, read-only when writing.
template <class IO, class T>
using Of = std::conditional_t<IO::kReading, T, const T>;

}  // namespace fields
}  // namespace dlp

#endif  // LENSFOLIO_NETSYNC_FIELDS_H
