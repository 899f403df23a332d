/*
 * Lets libsndfile decode a sound from a buffer in memory and hands out its frames as bounded
 * floats. SoundReader's constructor opens the file through a table of callbacks that work on its
 * `memory_` member, and the position kept there moves with every read and seek. The buffer is not
 * copied, so it must outlive the reader. Callers check open() first; the format, loops and
 * speakers describe the sound, while repeated calls of Read go through it once from start to end.
 */
#include "convert/sound_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessary::convert {
namespace {

// The largest sample value taken from a file: 1000 times full scale.
constexpr float kLargestSample = 1000.0f;

sf_count_t FileLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

// An unknown `whence` gets the file's size as its base but is refused below, and a refused seek
// leaves the position as it was. In a file of 100 bytes, -10 from SEEK_END lands on 90.
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position : file.size;
    const sf_count_t target = base + offset;
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || target < 0) return -1;
    file.position = target;  // past the end reads nothing, as a file does
    return file.position;
}

sf_count_t Read(void* out, sf_count_t count, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    if (count <= 0 || file.position >= file.size) return 0;
    // A request past the end is cut short: at position 90 of 100, asking for 64 bytes gives 10.
    // The check above keeps this difference positive even after a seek beyond the end.
    const sf_count_t n = std::min(count, file.size - file.position);
    std::memcpy(out, file.data + file.position, static_cast<size_t>(n));
    file.position += n;
    return n;
}

// Fills the table's write slot. The reader opens files with SFM_READ, so it takes no bytes.
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

// The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
SF_VIRTUAL_IO kMemoryIo = {FileLength, Seek, Read, Write, Tell};

// libsndfile's speaker names, by where the mix-down puts them.
bool SpeakerOfMap(int map, Speaker& speaker) {
    switch (map) {
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT: speaker = Speaker::kFrontLeft; return true;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT: speaker = Speaker::kFrontRight; return true;
        case SF_CHANNEL_MAP_MONO:
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
        // Rear and top centres share the front centre's place, since a stereo mix has no depth or
        // height.
        case SF_CHANNEL_MAP_REAR_CENTER:
        case SF_CHANNEL_MAP_TOP_CENTER:
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
        case SF_CHANNEL_MAP_TOP_REAR_CENTER: speaker = Speaker::kCentre; return true;
        case SF_CHANNEL_MAP_LFE: speaker = Speaker::kLfe; return true;
        // Left speakers other than the plain front one share a single place, and the right ones
        // below mirror them. The two lists must stay in step or the mix would lean to one side.
        case SF_CHANNEL_MAP_REAR_LEFT:
        case SF_CHANNEL_MAP_SIDE_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        case SF_CHANNEL_MAP_TOP_REAR_LEFT: speaker = Speaker::kLeft; return true;
        case SF_CHANNEL_MAP_REAR_RIGHT:
        case SF_CHANNEL_MAP_SIDE_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT: speaker = Speaker::kRight; return true;
        default: return false;  // ambisonic components and unknown values
    }
}

// Needs no open file, hence the null handle. A format libsndfile does not know gives an empty
// name, which FormatName relies on to leave out the comma.
std::string FormatInfoName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return "";
    return info.name;
}

}  // namespace

SoundReader::SoundReader(const uint8_t* data, size_t size) : memory_{data, static_cast<sf_count_t>(size)} {
    // libsndfile keeps the address of `memory_` for its later callbacks, so the object must stay
    // where it is; the deleted copy operations see to that.
    file_ = sf_open_virtual(&kMemoryIo, SFM_READ, &info_, &memory_);
    if (!file_) {
        // With a null handle libsndfile gives the error of the last failed open, so it is fetched
        // at once, before another open can replace it.
        error_ = sf_strerror(nullptr);
    } else if (info_.channels < 1 || info_.samplerate < 1 || info_.frames < 0) {
        error_ = "the file declares no channels or no sample rate";
        sf_close(file_);
        file_ = nullptr;
    }
}

SoundReader::~SoundReader() {
    if (file_) sf_close(file_);
}

std::string SoundReader::FormatName() const {
    const std::string major = FormatInfoName(info_.format & SF_FORMAT_TYPEMASK);
    const std::string minor = FormatInfoName(info_.format & SF_FORMAT_SUBMASK);
    if (minor.empty()) return major;
    return major + ", " + minor;
}

bool SoundReader::HoldsExact16BitValues() const {
    // Looks at the sample coding and not the container, so a 16-bit FLAC file counts as exact just
    // as a 16-bit WAV does.
    switch (info_.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:  // 14 and 13 bits after expansion
        case SF_FORMAT_ALAW: return true;
        default: return false;
    }
}

std::vector<SoundLoop> SoundReader::Loops() {
    std::vector<SoundLoop> loops;
    SF_INSTRUMENT instrument{};
    if (!file_ || sf_command(file_, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE) return loops;
    // SF_INSTRUMENT has room for 16 loops, while the count comes from the file, so it is held to
    // the array.
    const int count = std::clamp(instrument.loop_count, 0, 16);
    for (int i = 0; i < count; ++i) {
        const auto& loop = instrument.loops[i];
        SoundLoop out;
        // A mode outside the named ones is taken as forward.
        out.mode = loop.mode == SF_LOOP_BACKWARD      ? "backward"
                   : loop.mode == SF_LOOP_ALTERNATING ? "alternating"
                   : loop.mode == SF_LOOP_NONE        ? "none"
                                                      : "forward";
        out.startFrame = loop.start;
        out.endFrame = loop.end;
        out.count = loop.count;
        loops.push_back(out);
    }
    return loops;
}

bool SoundReader::Speakers(std::vector<Speaker>& speakers) {
    const int channels = info_.channels;
    speakers.clear();
    if (channels == 1) {
        speakers.push_back(Speaker::kCentre);
        return true;
    }
    // libsndfile fills one int per channel and checks the size it is given against the channel
    // count.
    std::vector<int> map(static_cast<size_t>(channels));
    if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
        SF_TRUE) {
        for (int m : map) {
            Speaker speaker;
            // One channel without a place refuses the whole layout, and `speakers` may then be
            // partly filled. ConvertSound turns this into kSoundNoLayout.
            if (!SpeakerOfMap(m, speaker)) return false;
            speakers.push_back(speaker);
        }
        return true;
    }
    if (channels == 2) {
        speakers = {Speaker::kFrontLeft, Speaker::kFrontRight};
        return true;
    }
    // Must come before the tables below, which are indexed by the channel count.
    if (channels > kMaxLayoutChannels) return false;
    const bool ogg = (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    const Speaker* order = ogg ? kVorbisOrder[channels] : kWaveOrder[channels];
    speakers.assign(order, order + channels);
    return true;
}

size_t SoundReader::Read(float* samples, size_t frames) {
    if (!file_) return 0;
    // Counts frames, not samples, so the caller's buffer must hold `frames` times the channel
    // count.
    const sf_count_t got = sf_readf_float(file_, samples, static_cast<sf_count_t>(frames));
    if (got <= 0) return 0;
    // A float file may hold anything: NaN is no sound (silence), and values
    // past 60 dB over full scale are damage, held there so that mixing,
    // filtering and normalizing stay finite.
    const size_t count = static_cast<size_t>(got) * static_cast<size_t>(info_.channels);
    for (size_t i = 0; i < count; ++i) {
        const float v = samples[i];
        // NaN is tested first because clamp would let it through: comparisons with NaN are false.
        // An infinity is held at 1000 like other large values.
        samples[i] = std::isnan(v) ? 0.0f : std::clamp(v, -kLargestSample, kLargestSample);
    }
    return static_cast<size_t>(got);
}

const char* SpeakerName(Speaker speaker) {
    switch (speaker) {
        case Speaker::kFrontLeft: return "FL";
        case Speaker::kFrontRight: return "FR";
        case Speaker::kCentre: return "C";
        case Speaker::kLfe: return "LFE";
        case Speaker::kLeft: return "Ls";
        case Speaker::kRight: return "Rs";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

}  // namespace tessary::convert
