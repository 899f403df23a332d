// The GD3 tag at the end of a VGM file: "Gd3 ", a version, a 32-bit length,
// then eleven NUL-terminated UTF-16LE strings: track title (English,
// Japanese), game (both), system (both), author (both), release date, the
// name of who logged it, notes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessary::convert {

constexpr size_t kGd3HeaderSize = 12;

// The tag's strings as UTF-8, read from the tag at `at` up to its declared
// length or the end of the bytes, whichever comes first; none when there is
// no "Gd3 " at `at`.
std::vector<std::string> Gd3Strings(const uint8_t* data, size_t size, size_t at);

// Size of the whole tag at `at` (header and strings), or 0 when there is no
// complete tag there.
size_t Gd3TagSize(const uint8_t* data, size_t size, size_t at);

// Which string: the English one, or the Japanese one when the English one is
// empty.
enum class Gd3Field { kTitle = 0, kGame = 2, kSystem = 4, kAuthor = 6 };
std::string Gd3Pick(const std::vector<std::string>& strings, Gd3Field field);

}  // namespace tessary::convert
