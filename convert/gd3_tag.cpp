/*
 * Finds a GD3 tag in a file's bytes and turns its text into UTF-8. Gd3Strings is lenient and
 * returns the terminated strings that a cut-off tag still holds, while Gd3TagSize accepts only a
 * tag whose declared length fits; both start from the same check of the header. Gd3Pick then
 * chooses among the strings that were read.
 */
#include "convert/gd3_tag.h"

#include <algorithm>
#include <cstring>

#include "convert/vgm_format.h"

namespace tessary::convert {
namespace {

constexpr size_t kStringCount = 11;

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Testing `at` first keeps size - at from wrapping. Success also means that the length field at
// offset 8 can be read.
bool HasTag(const uint8_t* data, size_t size, size_t at) {
    return at <= size && size - at >= kGd3HeaderSize && std::memcmp(data + at, "Gd3 ", 4) == 0;
}

}  // namespace

std::vector<std::string> Gd3Strings(const uint8_t* data, size_t size, size_t at) {
    std::vector<std::string> strings;
    if (!HasTag(data, size, at)) return strings;
    const size_t end = at + kGd3HeaderSize + std::min<size_t>(size - at - kGd3HeaderSize, Le32(data + at + 8));
    std::string current;
    // Needs a whole 16-bit unit, so an odd last byte is ignored. Text without its closing NUL is
    // not returned.
    for (size_t p = at + kGd3HeaderSize; p + 1 < end && strings.size() < kStringCount; p += 2) {
        uint32_t c = Le16(data + p);
        if (c == 0) {
            strings.push_back(current);
            current.clear();
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && p + 3 < end) {
            const uint32_t low = Le16(data + p + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // A surrogate pair makes one character: 0xD83D, 0xDE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. The extra step skips the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                p += 2;
            }
        }
        AppendUtf8(current, c);
    }
    return strings;
}

size_t Gd3TagSize(const uint8_t* data, size_t size, size_t at) {
    if (!HasTag(data, size, at)) return 0;
    const uint64_t length = Le32(data + at + 8);
    return length <= size - at - kGd3HeaderSize ? kGd3HeaderSize + static_cast<size_t>(length) : 0;
}

std::string Gd3Pick(const std::vector<std::string>& strings, Gd3Field field) {
    // The enum's value is the index of the English string, and the Japanese one follows it: kGame
    // looks at 2, then 3.
    const size_t english = static_cast<size_t>(field);
    if (strings.size() > english && !strings[english].empty()) return strings[english];
    return strings.size() > english + 1 ? strings[english + 1] : std::string();
}

}  // namespace tessary::convert
