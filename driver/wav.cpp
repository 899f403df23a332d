// RIFF WAVE loading into a sampled-sound record.
//
// Only the canonical 44-byte layout is accepted: "RIFF", "WAVE", a 16-byte
// "fmt " chunk of integer PCM and then the "data" chunk, each field at its
// fixed offset (all little-endian):
//
//   0 "RIFF"   4 file size - 8   8 "WAVE"   12 "fmt "   16 16
//   20 format 1   22 channels 1|2   24 rate 11025|22050|44100|48000
//   28 byte rate = rate * block align   32 block align = bits * channels / 8
//   34 bits 8|16   36 "data"   40 data size <= file size - 44   44 samples
//
// LoadWAV's result, the number of the first check that failed:
//    0 loaded
//    1 the file cannot be opened (or is not a regular file; from memory: no
//      bytes were given)
//    2 the file is shorter than 44 bytes
//    3 the file does not begin with "RIFF"
//    4 the RIFF chunk size is not the file size - 8
//    5 the form type is not "WAVE"
//    6 "fmt " does not follow at offset 12
//    7 the fmt chunk is not 16 bytes long
//    8 the audio format is not integer PCM (1)
//    9 the channel count is not 1 or 2
//   10 the sample rate is not 11025, 22050, 44100 or 48000
//   11 the byte rate is not SampleRate * BlockAlign
//   12 the block alignment is not BitsPerSample * NumChannels / 8
//   13 the sample size is not 8 or 16 bits
//   14 "data" does not follow at offset 36
//   15 the data chunk claims more bytes than the file holds
//   16 the file cannot be read in full (it changed or failed under the
//      loader): a sound with bytes missing is never stored
//   17 the sound is too large to hold: its stored size would pass the
//      record's 32-bit length, or the memory for it cannot be had, or the
//      list already holds as many records as an index can name
//   35 (LOAD_OVER_LIMIT, shared by every loader) its stored size would pass
//      the driver's loadLimits.sampledBytes: known from the data size, so
//      refused before a sample is read
// Every check comes before anything is appended, so a refused file leaves
// the list and the bank entry as they were, and no file is left open.
//
// Every rate the header check lets through is one of the table of the
// parabola converter (rate_converter.h); a WAV file at another rate is
// refused (10) and tessary-convert makes it playable.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "driver/loaders.h"
#include "driver/media_list.h"
#include "driver/rate_converter.h"
#include "driver/sample_store.h"
#include "driver/tessary.h"

namespace {

enum WavResult {
    kWavLoaded = 0,
    kWavCannotOpen = 1,
    kWavTooShort = 2,
    kWavNotRiff = 3,
    kWavRiffSize = 4,
    kWavNotWave = 5,
    kWavNoFmt = 6,
    kWavFmtSize = 7,
    kWavNotPcm = 8,
    kWavChannels = 9,
    kWavSampleRate = 10,
    kWavByteRate = 11,
    kWavBlockAlign = 12,
    kWavBits = 13,
    kWavNoData = 14,
    kWavDataSize = 15,
    kWavShortRead = 16,
    kWavTooLarge = 17,
};

constexpr long kHeaderBytes = 44;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
bool HasId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

bool IsWavRate(uint32_t rate) {
    return rate == 11025 || rate == 22050 || rate == 44100 || rate == 48000;
}

// The header's fields checked in file order; 0 when the header is accepted.
int CheckHeader(const uint8_t* h, int64_t fileSize) {
    if (!HasId(h, "RIFF")) return kWavNotRiff;
    if (Le32(h + 4) != static_cast<uint64_t>(fileSize) - 8) return kWavRiffSize;
    if (!HasId(h + 8, "WAVE")) return kWavNotWave;
    if (!HasId(h + 12, "fmt ")) return kWavNoFmt;
    if (Le32(h + 16) != 16) return kWavFmtSize;

    const uint16_t format = Le16(h + 20);
    const uint16_t channels = Le16(h + 22);
    const uint32_t rate = Le32(h + 24);
    const uint32_t byteRate = Le32(h + 28);
    const uint16_t blockAlign = Le16(h + 32);
    const uint16_t bits = Le16(h + 34);
    if (format != 1) return kWavNotPcm;
    if (channels != 1 && channels != 2) return kWavChannels;
    if (!IsWavRate(rate)) return kWavSampleRate;
    if (byteRate != static_cast<uint64_t>(rate) * blockAlign) return kWavByteRate;
    if (blockAlign != bits * channels / 8) return kWavBlockAlign;
    if (bits != 8 && bits != 16) return kWavBits;

    if (!HasId(h + 36, "data")) return kWavNoData;
    if (Le32(h + 40) > static_cast<uint64_t>(fileSize) - kHeaderBytes) return kWavDataSize;
    return kWavLoaded;
}

// Bytes read from the source at a time: a whole number of frames of any
// layout.
constexpr size_t kReadPiece = 64 * 1024;

// Fills a record from `byteCount` bytes of PCM data at `offset` of a source,
// converted for the driver's rate: MediaPCM::CreateFromFile over any source.
// The data is read and converted piece by piece into the record's buffer,
// whose size is known (and checked against the load limit) before anything
// is read.
int CreatePcmFromSource(MediaPCM& record, tessary::ByteSource& source, long offset, long byteCount,
                        double newLoop, int8_t newChannels, int8_t newBits, long fileRate,
                        const SoundDriver& driver) {
    if (offset < 0 || byteCount < 0) return kWavShortRead;
    const int frameBytes = tessary::FrameBytes(newChannels, newBits);
    const uint64_t inputBytes = static_cast<uint64_t>(byteCount) - static_cast<uint64_t>(byteCount) % frameBytes;
    const tessary::RateConversion conversion = tessary::ChooseConversion(driver.rate, fileRate);
    tessary::SampleStore store(conversion, newChannels, newBits, driver.loadLimits.sampledBytes);
    const uint64_t inputFrames = inputBytes / static_cast<uint64_t>(frameBytes);
    if (const int code = tessary::LoadCode(store.Expect(inputFrames), kWavTooLarge)) return code;

    std::vector<uint8_t> piece;
    try {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(inputBytes, kReadPiece)));
    } catch (const std::bad_alloc&) {
        return kWavTooLarge;
    }
    for (uint64_t done = 0; done < inputBytes;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(piece.size(), inputBytes - done));
        if (!source.ReadAt(offset + static_cast<int64_t>(done), piece.data(), count)) return kWavShortRead;
        if (const int code = tessary::LoadCode(store.Push(piece.data(), count), kWavTooLarge)) return code;
        done += count;
    }
    if (const int code = tessary::LoadCode(store.Finish(), kWavTooLarge)) return code;

    // 8-bit data stays unsigned, whatever the conversion.
    record.length = static_cast<int32_t>(store.bytes());
    record.loop = newLoop;
    record.numChannels = newChannels;
    record.bitsPerSample = newBits;
    record.sampleRate = conversion.storedRate;
    record.data = store.Release();
    return kWavLoaded;
}

}  // namespace

int tessary::LoadWavFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry) {
    const int64_t fileSize = source.size();
    if (fileSize < kHeaderBytes) return kWavTooShort;

    uint8_t header[kHeaderBytes];
    if (!source.ReadAt(0, header, sizeof header)) return kWavShortRead;
    if (const int code = CheckHeader(header, fileSize)) return code;

    // The record is built in full before it joins the list: a load that
    // fails from here on leaves nothing behind.
    MediaPCM record;
    const int code = CreatePcmFromSource(
        record, source, kHeaderBytes, static_cast<long>(Le32(header + 40)), entry.loop,
        static_cast<int8_t>(Le16(header + 22)), static_cast<int8_t>(Le16(header + 34)),
        static_cast<long>(Le32(header + 24)), driver);
    if (code != 0) return code;
    // A full list (as many records as an index can name, or no memory to
    // grow it) holds no more.
    if (!AppendRecord(driver.pcmList, driver.pcmCount, std::move(record), &entry, MEDIA_WAV)) return kWavTooLarge;
    return kWavLoaded;
}

int MediaPCM::CreateFromFile(FILE* file, long offset, long byteCount, double newLoop,
                             int8_t newChannels, int8_t newBits, long fileRate,
                             SoundDriver* driver) {
    if (!file) return kWavShortRead;
    tessary::FileSource source(file, -1);
    return CreatePcmFromSource(*this, source, offset, byteCount, newLoop, newChannels, newBits, fileRate,
                               *driver);
}
