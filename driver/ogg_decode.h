// Whole-file Ogg Vorbis decoding into interleaved 16-bit samples.
//
// Internal to the driver: the Ogg Vorbis loader uses it, and the tests use it
// to see the decoded samples before any rate conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "driver/byte_source.h"

namespace tessary {

// LoadOGG's codes for a stream that passed the "OggS" check.
constexpr int kOggUndecodable = 4;
constexpr int kOggTooLarge = 5;

// The stream information the loader reads before decoding: the first logical
// stream's channel count and rate.
struct OggStreamInfo {
    int channels = 0;
    long rate = 0;
};

// Decoded sound: interleaved signed 16-bit little-endian frames, mono or
// stereo (streams of three to eight channels are mixed down to stereo).
struct DecodedOgg {
    std::unique_ptr<uint8_t[]> data;
    size_t bytes = 0;
    int channels = 0;        // 1 or 2: the channels of `data`
    int streamChannels = 0;  // the channels of the stream as coded
    long rate = 0;
};

// Decodes the whole source (or file). Holes in the data (pages lost or damaged) are
// skipped. Returns 0, kOggUndecodable (cannot open or decode; a chained
// stream whose later links change the rate or the channel count), or
// kOggTooLarge when the decoded bytes would pass `maxBytes` or the memory for
// them cannot be had. On failure `out` is left as it was.
int DecodeOggVorbis(ByteSource& source, DecodedOgg& out,
                    uint64_t maxBytes = std::numeric_limits<int32_t>::max());
int DecodeOggVorbis(const char* path, DecodedOgg& out,
                    uint64_t maxBytes = std::numeric_limits<int32_t>::max());

}  // namespace tessary
