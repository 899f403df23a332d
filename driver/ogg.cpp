// Ogg Vorbis loading into a sampled-sound record.
//
// The whole file is decoded at load time with libvorbisfile, the reference
// decoder, into interleaved signed 16-bit samples, brought to a playable rate
// and stored as a 16-bit record; from then on it plays like a WAV file.
//
// LoadOGG's result:
//   0 loaded
//   1 the file cannot be opened (or is not a regular file; from memory: no
//     bytes were given)
//   2 the file is shorter than 44 bytes
//   3 the file does not begin with "OggS"
//   4 the Vorbis stream cannot be decoded: the decoder cannot open it, a read
//     fails (a hole in the data, where pages are lost or damaged, is skipped
//     and is no failure), it has no channels or more than eight, its rate does
//     not fit 31 bits, or a chained file changes the rate or the channel count
//     from one logical stream to the next
//   5 the decoded sound is too large to hold: its stored size would pass the
//     record's 32-bit length, or the memory for it cannot be had, or the
//     list already holds as many records as an index can name
//  35 (LOAD_OVER_LIMIT, shared by every loader) its stored size would pass
//     the driver's loadLimits.sampledBytes: known from the stream's packets
//     before anything is decoded (driver/ogg_length.h), and watched again as
//     the frames come
// Nothing is appended unless the whole file decoded, so a refused file leaves
// the list and the bank entry as they were, and no file or decoder is left
// open. The decoder reads through the loader's byte source (a file or a
// buffer the host owns), with libvorbisfile's callbacks.
//
// Memory. The frames are decoded a packet at a time and go straight through
// the rate conversion into the record's buffer (driver/sample_store.h),
// which is reserved once from the packet count: a load takes about the
// stored size, never the decoded sound and the converted one side by side.
//
// Channels. The Vorbis channel order for one to eight channels is fixed:
//   1 mono   2 L R   3 L C R   4 FL FR RL RR   5 FL C FR RL RR
//   6 FL C FR RL RR LFE   7 FL C FR SL SR RC LFE   8 FL C FR SL SR RL RR LFE
// The player plays mono or stereo, so wider streams are mixed down to stereo
// as they decode (driver/downmix.h): the front pair goes to its sides
// unchanged, a centre channel (front or rear) to both sides at -3 dB, side
// and rear channels to their own side at -3 dB, and the LFE channel is
// dropped. The sums saturate at the 16-bit limits. More than eight channels
// have no defined layout and are refused.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "driver/downmix.h"
#include "driver/loaders.h"
#include "driver/media_list.h"
#include "driver/ogg_decode.h"
#include "driver/ogg_length.h"
#include "driver/rate_converter.h"
#include "driver/sample_store.h"
#include "driver/tessary.h"

namespace tessary {
namespace {

enum OggResult {
    kOggLoaded = 0,
    kOggCannotOpen = 1,
    kOggTooShort = 2,
    kOggNotOgg = 3,
};

constexpr long kMinimumFileBytes = 44;
constexpr int kMaxChannels = kMaxLayoutChannels;

// The decoder reads through a cursor on the byte source, with the four
// callbacks of libvorbisfile: read, seek, tell, and no close (the source
// belongs to the loader).
struct SourceCursor {
    ByteSource& source;
    int64_t position = 0;
};

size_t ReadCallback(void* out, size_t size, size_t count, void* data) {
    auto& cursor = *static_cast<SourceCursor*>(data);
    const int64_t left = std::max<int64_t>(cursor.source.size() - cursor.position, 0);
    const size_t wanted = size == 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(left), size * count);
    // libvorbisfile tells a failed read from the end of the data by errno.
    if (wanted > 0 && !cursor.source.ReadAt(cursor.position, out, wanted)) {
        errno = EIO;
        return 0;
    }
    errno = 0;
    cursor.position += static_cast<int64_t>(wanted);
    return size == 0 ? 0 : wanted / size;
}

int SeekCallback(void* data, ogg_int64_t offset, int whence) {
    auto& cursor = *static_cast<SourceCursor*>(data);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cursor.position : cursor.source.size();
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    const int64_t target = base + offset;
    if (target < 0 || target > cursor.source.size()) return -1;
    cursor.position = target;
    return 0;
}

long TellCallback(void* data) { return static_cast<long>(static_cast<SourceCursor*>(data)->position); }

constexpr ov_callbacks kSourceCallbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};

// An open decoder on a source, cleared when it goes.
class VorbisFile {
public:
    explicit VorbisFile(ByteSource& source)
        : cursor_{source}, open_(ov_open_callbacks(&cursor_, &file_, nullptr, 0, kSourceCallbacks) == 0) {}
    ~VorbisFile() {
        if (open_) ov_clear(&file_);
    }
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;

    bool open() const { return open_; }
    OggVorbis_File* get() { return &file_; }

private:
    SourceCursor cursor_;
    OggVorbis_File file_;
    bool open_;
};

// A file opened as a source for the path-taking forms of the calls below.
struct OpenedFile {
    explicit OpenedFile(const char* path) : handle(OpenSoundFile(path, size)), source(handle.get(), size) {}
    int64_t size = -1;
    FileHandle handle;
    FileSource source;
};

bool IsPlayableLayout(const vorbis_info* info) {
    return info && info->channels >= 1 && info->channels <= kMaxChannels && info->rate >= 1 &&
           info->rate <= std::numeric_limits<int32_t>::max();
}

int16_t ReadLe16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

void WriteLe16(uint8_t* p, double v) {
    const double rounded = std::floor(v + 0.5);
    const double limited = std::min(32767.0, std::max(-32768.0, rounded));
    const auto bits = static_cast<uint16_t>(static_cast<int16_t>(limited));
    p[0] = static_cast<uint8_t>(bits & 0xFF);
    p[1] = static_cast<uint8_t>(bits >> 8);
}

// Mixes `frames` frames of `channels` coded channels down to stereo, in place
// (the stereo frame is never larger than the coded one).
void MixDownToStereo(uint8_t* samples, size_t frames, int channels) {
    SideWeights weights[kMaxChannels];
    for (int c = 0; c < channels; ++c) weights[c] = WeightsOf(kVorbisOrder[channels][c]);
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* in = samples + f * channels * 2;
        double left = 0.0;
        double right = 0.0;
        for (int c = 0; c < channels; ++c) {
            const double v = ReadLe16(in + c * 2);
            left += weights[c].left * v;
            right += weights[c].right * v;
        }
        uint8_t* out = samples + f * 4;
        WriteLe16(out, left);
        WriteLe16(out + 2, right);
    }
}

// The open decoder's first stream, checked: 0 or kOggUndecodable.
int ReadInfo(VorbisFile& decoder, OggStreamInfo& info) {
    if (!decoder.open()) return kOggUndecodable;
    const vorbis_info* first = ov_info(decoder.get(), -1);
    if (!IsPlayableLayout(first)) return kOggUndecodable;
    info.channels = first->channels;
    info.rate = first->rate;
    return 0;
}

// Decodes every frame of the open decoder into the store, a packet at a
// time, wide streams mixed down to stereo on the way. Holes in the data
// (pages lost or damaged) are skipped. 0, or the code of the failure.
int DecodeInto(VorbisFile& decoder, const OggStreamInfo& info, SampleStore& store) {
    // libvorbisfile leaves a freshly opened chained file positioned at the
    // start of its second logical stream, so that reading on would lose the
    // first one: go back to the beginning.
    if (ov_streams(decoder.get()) > 1 && ov_raw_seek(decoder.get(), 0) != 0) return kOggUndecodable;
    const size_t outFrameBytes = static_cast<size_t>(info.channels == 1 ? 1 : 2) * 2;

    uint8_t chunk[8192];
    int checkedLink = -1;
    for (;;) {
        int link = 0;
        const long got = ov_read(decoder.get(), reinterpret_cast<char*>(chunk), sizeof chunk,
                                 0 /* little-endian */, 2 /* 16-bit */, 1 /* signed */, &link);
        if (got == 0) break;
        if (got == OV_HOLE) continue;
        if (got < 0) return kOggUndecodable;
        if (link != checkedLink) {
            // A chained file: every logical stream must keep the first one's
            // layout, or the stored frames would change meaning midway.
            const vorbis_info* current = ov_info(decoder.get(), link);
            if (!current || current->channels != info.channels || current->rate != info.rate) return kOggUndecodable;
            checkedLink = link;
        }
        const size_t frames = static_cast<size_t>(got) / (static_cast<size_t>(info.channels) * 2);
        if (info.channels > 2) MixDownToStereo(chunk, frames, info.channels);
        if (const int code = LoadCode(store.Push(chunk, frames * outFrameBytes), kOggTooLarge)) return code;
    }
    return LoadCode(store.Finish(), kOggTooLarge);
}

// Input frames enough to pass `limitBytes` of stored frames of
// `frameBytes`, with room to spare: counting the packets stops there.
uint64_t FramesPastLimit(uint64_t limitBytes, int frameBytes, const RateConversion& conversion, long rate) {
    const uint64_t stored = limitBytes / static_cast<uint64_t>(frameBytes) + 1;
    const uint64_t ratio = static_cast<uint64_t>(rate) / static_cast<uint64_t>(conversion.storedRate) + 1;
    return stored > UINT64_MAX / ratio ? UINT64_MAX : stored * ratio + 2;
}

}  // namespace

int DecodeOggVorbis(const char* path, DecodedOgg& out, uint64_t maxBytes) {
    OpenedFile file(path);
    if (!file.handle) return kOggUndecodable;
    return DecodeOggVorbis(file.source, out, maxBytes);
}

int DecodeOggVorbis(ByteSource& source, DecodedOgg& out, uint64_t maxBytes) {
    VorbisFile decoder(source);
    OggStreamInfo info;
    if (const int code = ReadInfo(decoder, info)) return code;
    const int outChannels = info.channels == 1 ? 1 : 2;
    // The samples as decoded: no conversion. The stream's declared length
    // is not used: memory follows what actually decodes.
    SampleStore store({static_cast<int32_t>(info.rate), 1, 1}, outChannels, 16, maxBytes);
    if (const int code = DecodeInto(decoder, info, store)) {
        return code == kOggUndecodable ? kOggUndecodable : kOggTooLarge;  // past maxBytes, or no memory
    }
    out.bytes = store.bytes();
    out.data = store.Release();
    out.channels = outChannels;
    out.streamChannels = info.channels;
    out.rate = info.rate;
    return 0;
}

}  // namespace tessary

namespace {

// Fills a record by decoding a whole Ogg Vorbis stream from a source:
// MediaPCM::CreateFromOggFile over any source. With `expected`, the stream
// must still be the one the caller looked at.
int CreateFromOggSource(MediaPCM& record, tessary::ByteSource& source, double newLoop, const SoundDriver& driver,
                        const tessary::OggStreamInfo* expected) {
    using namespace tessary;
    VorbisFile decoder(source);
    OggStreamInfo info;
    if (const int code = ReadInfo(decoder, info)) return code;
    // The file changed between the look at its header and the decoding.
    if (expected && (expected->rate != info.rate || static_cast<int8_t>(expected->channels) !=
                                                         static_cast<int8_t>(info.channels))) {
        return kOggUndecodable;
    }

    const int8_t storedChannels = static_cast<int8_t>(info.channels == 1 ? 1 : 2);
    const RateConversion conversion = ChooseConversion(driver.rate, info.rate);
    const uint64_t limit = driver.loadLimits.sampledBytes;
    SampleStore store(conversion, storedChannels, 16, limit);
    // The length the packets give: the limit is checked and the buffer
    // reserved before a sample is decoded.
    const int64_t frames = CountVorbisFrames(decoder.get(), source,
                                             FramesPastLimit(limit, FrameBytes(storedChannels, 16), conversion,
                                                             info.rate));
    if (frames >= 0) {
        if (const int code = LoadCode(store.Expect(static_cast<uint64_t>(frames)), kOggTooLarge)) return code;
    }
    if (const int code = DecodeInto(decoder, info, store)) return code;

    record.length = static_cast<int32_t>(store.bytes());
    record.loop = newLoop;
    record.numChannels = storedChannels;
    record.bitsPerSample = 16;
    record.sampleRate = conversion.storedRate;
    record.data = store.Release();
    return kOggLoaded;
}

}  // namespace

int tessary::LoadOggFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry) {
    if (source.size() < kMinimumFileBytes) return kOggTooShort;
    char magic[4];
    if (!source.ReadAt(0, magic, sizeof magic) || std::memcmp(magic, "OggS", 4) != 0) return kOggNotOgg;

    // The record is built in full before it joins the list: a load that
    // fails from here on leaves nothing behind.
    MediaPCM record;
    if (const int code = CreateFromOggSource(record, source, entry.loop, driver, nullptr)) return code;
    // A full list (as many records as an index can name) holds no more.
    if (!AppendRecord(driver.pcmList, driver.pcmCount, std::move(record), &entry, MEDIA_OGG)) return kOggTooLarge;
    return kOggLoaded;
}

int MediaPCM::CreateFromOggFile(const char* fileName, double newLoop, int8_t streamChannels,
                                long streamRate, SoundDriver* driver) {
    using namespace tessary;
    int64_t size = -1;
    const FileHandle file = OpenSoundFile(fileName, size);
    if (!file) return kOggUndecodable;
    FileSource source(file.get(), size);
    const OggStreamInfo expected{streamChannels, streamRate};
    return CreateFromOggSource(*this, source, newLoop, *driver, &expected);
}
