// How many frames an Ogg Vorbis stream decodes to, counted from its packets
// without decoding them.
//
// The length a stream declares, the granule position of its last page, is
// no bound: a damaged or crafted file may say a second and hold hours (a
// few hundred kilobytes of packets that each code a long block of silence
// decode to gigabytes), and libvorbisfile decodes what the packets hold
// whatever the last page says. The packets themselves tell the truth: the
// first byte of an audio packet names its mode, the mode its block size,
// and each packet after the first of a logical stream adds a quarter of its
// own block size and a quarter of the one before. Reading the pages costs
// a pass over the file's bytes (microseconds for a sound effect,
// milliseconds for minutes of music), so the load limit is checked, and the
// record's buffer reserved, before a sample is decoded.
//
// Internal to the driver: the Ogg Vorbis loader uses it.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>

#include "driver/byte_source.h"

namespace tessary {

// The most frames the decoder can give for the file opened (seekable) in
// `file` from `source`: every logical stream's packets counted with that
// stream's own set-up. Counting stops once the total passes `enough`.
// Returns -1 when the file could not be opened as seekable (its streams are
// then not known in advance).
int64_t CountVorbisFrames(OggVorbis_File* file, ByteSource& source, uint64_t enough);

}  // namespace tessary
