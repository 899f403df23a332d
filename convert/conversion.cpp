// The conversion pass: one walk through the source's commands, writing the
// 1.50 command stream as it goes, with the DAC streams simulated alongside
// and their bytes written at the samples where they fall. The data blocks
// are gathered on the way and put in front of the commands at the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert/command_writer.h"
#include "convert/dac_streams.h"
#include "convert/data_blocks.h"
#include "convert/gd3_tag.h"
#include "convert/gzip_bytes.h"
#include "convert/vgm_convert.h"
#include "convert/vgm_format.h"

namespace tessary::convert {
namespace {

constexpr uint8_t kDacSilence = 0x80;
constexpr uint8_t kAllStreams = 0xFF;
// Offsets in the header count from the field that holds them. This value therefore makes the
// output's commands start right after the 64-byte header, and ReadHeader also uses it as the
// smallest nonzero data offset it accepts from a source.
constexpr uint32_t kOutputDataOffset = kHeaderSize150 - field::kDataOffset;
// A block opens with 0x67, 0x66, the type byte and a four-byte size; the samples follow.
constexpr size_t kDataBlockHeader = 7;
// The driver keeps a log in one record of at most 2^31 - 1 bytes.
constexpr uint64_t kLargestOutput = std::numeric_limits<int32_t>::max();
// A clock further than this from the Mega Drive's plays out of tune.
constexpr double kClockTolerance = 0.01;

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Sizes are given in MiB only when that is exact, so no figure is rounded: 1048576 becomes "1 MiB"
// and 1048577 stays "1048577 bytes".
std::string Size(size_t bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// Overwrites four bytes that must already exist, lowest byte first; the vector is not grown, so
// callers size it beforehand.
void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>(value >> (8 * b));
}

// Notes on what was found: each kind said once, in the words of its first
// occurrence (made only then), with how often it happened.
class Notes {
public:
    // The sentence is built before Add returns, so callers may capture locals by reference. The
    // kind is kept as a bare pointer and compared by its text; it has to outlive the notes, which
    // the string literals passed here do.
    template <class MakeSentence>
    void Add(const char* kind, MakeSentence makeSentence) {
        for (Note& note : notes_) {
            if (std::strcmp(note.kind, kind) == 0) {
                ++note.count;
                return;
            }
        }
        notes_.push_back({kind, makeSentence(), 1});
    }

    std::vector<std::string> Sentences() const {
        std::vector<std::string> sentences;
        for (const Note& note : notes_) {
            sentences.push_back(note.count > 1 ? note.sentence + " (" + std::to_string(note.count) + " times in all)"
                                               : note.sentence);
        }
        return sentences;
    }

private:
    struct Note {
        const char* kind;
        std::string sentence;
        uint64_t count;
    };
    std::vector<Note> notes_;
};

// What the report counts, carried or dropped.
enum Counted {
    kFmWrites,
    kPsgWrites,
    kDacWrites,
    kWaits,
    kStreamCommands,
    kSecondFmWrites,
    kSecondPsgWrites,
    kGameGearStereo,
    kOtherChipCommands,
    kOtherStreamCommands,
    kBadStreamCommands,
    kPcmRamWrites,
    kNoCommand,
    // Placed last so that its value is the number of kinds above; it sizes both kCounted and the
    // converter's counts_.
    kCountedKinds
};
struct CountedKind {
    const char* what;
    bool carried;
};
// Rows are looked up by their Counted value, so a new kind needs its row at the same position as
// in the enum. The flag decides whether FinishReport lists the count as carried or as dropped.
constexpr CountedKind kCounted[kCountedKinds] = {
    {"YM2612 writes (0x52/0x53)", true},
    {"SN76489 writes (0x50)", true},
    {"DAC writes (0x52 0x2A, 0x80-0x8F)", true},
    {"waits", true},
    {"DAC stream commands (0x90-0x95), played into the output", true},
    {"second YM2612 writes (0xA2/0xA3)", false},
    {"second SN76489 writes (0x30)", false},
    {"Game Gear stereo (0x4F)", false},
    {"other chips' commands", false},
    {"DAC stream commands of other chips (0x90-0x95)", false},
    {"DAC stream commands for stream 0xFF (no such stream)", false},
    {"PCM RAM writes (0x68)", false},
    {"bytes that are no command", false},
};

// Counts in the order the kinds were first met.
class Tallies {
public:
    // The text itself is the key: adding the same words again raises the existing count, and a new
    // wording opens a new entry at the end.
    void Add(const std::string& what, uint64_t count = 1) {
        for (Tally& tally : tallies_) {
            if (tally.what == what) {
                tally.count += count;
                return;
            }
        }
        tallies_.push_back({what, count});
    }
    const std::vector<Tally>& list() const { return tallies_; }

private:
    std::vector<Tally> tallies_;
};

// The bytes of the file being converted, read where they lie.
struct InputBytes {
    // A view without ownership. The memory behind it has to stay in place until the conversion is
    // over, since commands, data blocks and the GD3 tag are read from it directly.
    const uint8_t* bytes;
    size_t count;
    const uint8_t* data() const { return bytes; }
    size_t size() const { return count; }
    const uint8_t* begin() const { return bytes; }
    const uint8_t* end() const { return bytes + count; }
};

// Holds the state of a single conversion and is meant for one Run. The header stage fixes the
// range of commands, the command stage fills the writer and the sample banks against the clock
// now_, and the last stage joins them into the result, which is written through a reference as the
// work proceeds.
class Converter {
public:
    Converter(InputBytes file, const ConvertLimits& limits, ConversionResult& result)
        : in_(file), limits_(limits), result_(result), report_(result.report) {}

    // The stages depend on each other in this order. A log that needs no conversion has been
    // copied by ReadHeader and ends here; a refusal during the commands shows in result_ and keeps
    // Assemble from building a file out of half a log.
    void Run() {
        report_.inputBytes = in_.size();
        if (!ReadHeader() || report_.unchanged) return;
        ReadCommands();
        if (!result_.ok()) return;
        Assemble();
    }

private:
    // --- header -------------------------------------------------------------

    bool Refuse(int code, const std::string& reason) {
        // The return value is false in all cases, so ReadHeader can hand it straight on. Methods
        // without a return value ignore it, and ReadCommands notices the refusal through
        // result_.ok() before its next command.
        result_.code = code;
        result_.reason = reason;
        return false;
    }

    // A header field, or 0 where the header does not reach (it ends where
    // the commands start).
    uint32_t Field(size_t offset, size_t width) const {
        // Bytes from dataStart_ on are commands and must not be taken for header values: a field
        // at 0x7C reads as 0 when the commands start at 0x40. ReadHeader keeps dataStart_ within
        // the file, which also bounds the read, so it has to be set before the optional fields are
        // asked for.
        if (offset + width > dataStart_) return 0;
        const uint8_t* at = in_.data() + offset;
        return width == 4 ? Le32(at) : width == 2 ? Le16(at) : *at;
    }

    bool ReadHeader() {
        // Four bytes are enough for this test, and it comes before the length test so that a tiny
        // file of another kind is reported as no VGM rather than as a short one.
        if (in_.size() < 4 || std::memcmp(in_.data() + field::kIdentifier, "Vgm ", 4) != 0) {
            return Refuse(kNotVgm, report_.gzipInput ? "the gzip file holds no VGM log (no \"Vgm \" identifier)"
                                                     : "not a VGM file (no \"Vgm \" identifier)");
        }
        if (in_.size() < kHeaderSize150) return Refuse(kTooShort, "the file is shorter than a 64-byte VGM header");
        version_ = Le32(in_.data() + field::kVersion);
        report_.sourceVersion = version_;
        // Logs up to 1.50 are already in the output's form and are copied byte for byte. The
        // remaining header checks are passed over, so the report holds little more than the
        // version and the sizes.
        if (version_ <= kVersion150) {
            report_.unchanged = true;
            result_.vgm.assign(in_.begin(), in_.end());
            report_.outputBytes = in_.size();
            return true;
        }
        if (version_ > kNewestVersion) {
            return Refuse(kVersionTooNew, "VGM version " + VersionText(version_) +
                                              " is newer than 1.71, the newest this converter knows");
        }

        // The end of the file as its header declares it.
        const uint64_t declaredEnd = uint64_t{Le32(in_.data() + field::kEofOffset)} + field::kEofOffset;
        // The declared end is summed in 64 bits, so an offset near 0xFFFFFFFF cannot wrap round to
        // a small position. An end past the file leaves the file's own size in force, an end
        // between header and file size shortens the range, and an end inside the header is
        // disregarded.
        end_ = in_.size();
        if (declaredEnd > in_.size()) {
            notes_.Add("eof-short", [&] {
                return "The file ends " + std::to_string(declaredEnd - in_.size()) +
                       " bytes before the end its header declares: the commands stop where the "
                       "file does.";
            });
        } else if (declaredEnd < in_.size() && declaredEnd >= kHeaderSize150) {
            notes_.Add("eof-long", [&] {
                return std::to_string(in_.size() - declaredEnd) +
                       " bytes after the end the header declares are ignored.";
            });
            end_ = static_cast<size_t>(declaredEnd);
        } else if (declaredEnd < in_.size()) {
            notes_.Add("eof-bad", [&] {
                return "The header's end-of-file offset points into the header: the whole file is read.";
            });
        }

        const uint32_t dataOffset = Le32(in_.data() + field::kDataOffset);
        // Three kinds of offset are told apart: 0 stands for the fixed 64-byte header, a value
        // that would start the commands before 0x40 is refused, and so is one beyond end_. An
        // offset exactly at end_ passes and gives a log without commands.
        if (dataOffset == 0) {
            dataStart_ = kHeaderSize150;
            notes_.Add("data-offset-0",
                       [&] { return "The data offset is 0: the commands are taken to start at 0x40."; });
        } else if (dataOffset < kOutputDataOffset) {
            return Refuse(kBadDataOffset,
                          "the data offset " + Hex(dataOffset) + " puts the commands inside the header");
        } else if (uint64_t{field::kDataOffset} + dataOffset > end_) {
            return Refuse(kBadDataOffset, "the data offset " + Hex(dataOffset) + " points past the end of the file");
        } else {
            dataStart_ = field::kDataOffset + dataOffset;
        }
        // ReadGd3 may lower this limit to the start of the tag, and ReadLoop checks the loop
        // target against it, so the tag has to be read before the loop.
        commandsEnd_ = end_;

        ReadChips();
        if (report_.psgClock == 0 && report_.fmClock == 0) {
            return Refuse(kNoMegaDriveChip,
                          "the log plays neither a YM2612 nor an SN76489 (its header gives a clock to "
                          "neither), so the driver has nothing to play");
        }
        ReadPlaybackFields();
        ReadGd3();
        ReadLoop();
        return true;
    }

    void ReadChips() {
        const uint32_t psg = Field(field::kPsgClock, 4);
        const uint32_t fm = Field(field::kFmClock, 4);
        // The clock field carries flags above the frequency, so the mask is applied before the
        // value is used as a clock. A second-chip flag beside a clock of 0 counts for nothing,
        // because the two tests below also ask for a nonzero clock.
        report_.psgClock = psg & kClockMask;
        report_.fmClock = fm & kClockMask;
        report_.secondPsg = report_.psgClock && (psg & kSecondChipBit);
        report_.secondFm = report_.fmClock && (fm & kSecondChipBit);
        for (size_t type = 0; type < kChipCount; ++type) {
            if (type == kChipTypePsg || type == kChipTypeFm) continue;
            // Chips whose clock field lies beyond a short header read as 0 here and so count as
            // absent.
            const uint32_t clock = Field(kChips[type].clockOffset, 4);
            if (clock & kClockMask) {
                report_.otherChips.push_back(std::string(kChips[type].name) + (clock & kSecondChipBit ? " x2" : ""));
            }
        }
        CheckClock(report_.fmClock, kMegaDriveFmClock, "YM2612");
        CheckClock(report_.psgClock, kMegaDrivePsgClock, "SN76489");
    }

    void CheckClock(uint32_t clock, uint32_t megaDrive, const char* chip) {
        if (clock == 0) return;
        const double ratio = static_cast<double>(clock) / megaDrive;
        // Both directions are covered by the absolute difference: ratios from 0.99 to 1.01 pass
        // without a note, while 1.02 gets one. A clock of 0 has left above, as that chip is not in
        // the log.
        if (std::fabs(ratio - 1.0) <= kClockTolerance) return;
        char cents[32];
        std::snprintf(cents, sizeof cents, "%+.0f", 1200.0 * std::log2(ratio));
        // The chip's name serves as the kind of the note, so the YM2612 and the SN76489 can each
        // have their own.
        notes_.Add(chip, [&] {
            return std::string("The ") + chip + " clock is " + std::to_string(clock) + " Hz; the driver plays it at " +
                   std::to_string(megaDrive) + " Hz, " + cents + " cents from the log's pitch.";
        });
    }

    void ReadPlaybackFields() {
        report_.psgFeedback = static_cast<uint16_t>(Field(field::kPsgFeedback, 2));
        report_.psgShiftWidth = static_cast<uint8_t>(Field(field::kPsgShiftWidth, 1));
        report_.psgFlags = static_cast<uint8_t>(Field(field::kPsgFlags, 1));
        // A feedback of 0 is taken as not stated and raises no note; otherwise both the feedback
        // and the register width have to match for the noise to count as the driver's own.
        if (report_.psgClock && report_.psgFeedback &&
            (report_.psgFeedback != kSegaPsgFeedback || report_.psgShiftWidth != kSegaPsgShiftWidth)) {
            notes_.Add("psg-noise", [&] {
                return "The PSG's noise is that of another chip (feedback " + Hex(report_.psgFeedback) + ", " +
                       std::to_string(report_.psgShiftWidth) +
                       "-bit register); the driver's PSG is Sega's (0x9, 16 bits).";
            });
        }
        // The version is written in hexadecimal digits, so 0x160 is 1.60; in older logs these
        // bytes are not interpreted. Volume bytes up to 0xC0 stay positive (0xC0 is 192) and
        // larger ones have 256 taken off, so 0xFF becomes -1.
        if (version_ >= 0x160) {
            const uint8_t volume = static_cast<uint8_t>(Field(field::kVolumeModifier, 1));
            report_.volumeModifier = volume <= 0xC0 ? volume : volume - 0x100;
            report_.loopBase = static_cast<int8_t>(Field(field::kLoopBase, 1));
        }
        const uint8_t modifier = static_cast<uint8_t>(Field(field::kLoopModifier, 1));
        // A modifier of 0, which Field also returns when the header is too short to hold one, is
        // reported as 16.
        report_.loopModifier = modifier == 0 ? 16 : modifier;
        report_.headerTotalSamples = Field(field::kTotalSamples, 4);
        report_.headerLoopSamples = Field(field::kLoopSamples, 4);
    }

    void ReadGd3() {
        const uint32_t offset = Field(field::kGd3Offset, 4);
        if (offset == 0) return;
        const uint64_t at = uint64_t{field::kGd3Offset} + offset;
        // The tag's size is asked for only when its position lies before end_; otherwise it counts
        // as 0, and both cases share one note. A tag that starts before the commands is rejected
        // too. After a rejection commandsEnd_ stays as it was, so a bad tag does not shorten the
        // log.
        const size_t size = at < end_ ? Gd3TagSize(in_.data(), end_, static_cast<size_t>(at)) : 0;
        if (size == 0 || at < dataStart_) {
            notes_.Add("gd3",
                       [&] { return "The GD3 tag at " + Hex(at) + " is damaged or cut short: it is left out."; });
            return;
        }
        // The commands never run into the tag.
        commandsEnd_ = std::min(commandsEnd_, static_cast<size_t>(at));
        gd3At_ = static_cast<size_t>(at);
        gd3Size_ = size;
        report_.gd3Kept = true;
        // The strings serve the report alone; Assemble copies the tag itself byte for byte from
        // gd3At_.
        const std::vector<std::string> strings = Gd3Strings(in_.data(), end_, gd3At_);
        report_.title = Gd3Pick(strings, Gd3Field::kTitle);
        report_.game = Gd3Pick(strings, Gd3Field::kGame);
        report_.author = Gd3Pick(strings, Gd3Field::kAuthor);
    }

    void ReadLoop() {
        const uint32_t offset = Field(field::kLoopOffset, 4);
        if (offset == 0) return;
        const uint64_t target = uint64_t{field::kLoopOffset} + offset;
        // The upper bound is exclusive: a target equal to commandsEnd_ has no command left to loop
        // over. Without a usable target the conversion goes on and the output plays once.
        if (target < dataStart_ || target >= commandsEnd_) {
            notes_.Add("loop-outside", [&] {
                return "The loop offset points outside the commands (" + Hex(target) +
                       "): the output has no loop point.";
            });
            return;
        }
        loopTarget_ = static_cast<size_t>(target);
        hasLoopTarget_ = true;
    }

    // --- commands -----------------------------------------------------------

    void ReadCommands() {
        // One command is handled per round and p moves on by its full length. The walk stops at
        // the source's end command, at the end of the data, or once a data block has been refused.
        bool ended = false;
        size_t p = dataStart_;
        while (p < commandsEnd_ && !ended && result_.ok()) {
            // This comes before the command is translated, so that the loop offset lies in front
            // of whatever the command at p writes.
            PlaceLoopPoint(p);
            const uint8_t* at = in_.data() + p;
            const CommandShape shape = ShapeOf(*at, version_);
            if (p + shape.length > commandsEnd_) {
                notes_.Add("cut", [&] {
                    return "The command " + Hex(*at) + " at " + Hex(p) +
                           " is cut off by the end of the data: the log ends there.";
                });
                break;
            }
            size_t length = shape.length;
            switch (shape.kind) {
                case CommandKind::kPsg:
                    writer_.Command(at, length);
                    ++counts_[kPsgWrites];
                    break;
                case CommandKind::kFmPort0:
                case CommandKind::kFmPort1:
                    writer_.Command(at, length);
                    // The bytes are copied whatever they are; only the tally differs. A write to
                    // the DAC register counts as a DAC write on port 0, while the same register
                    // number on port 1 stays an ordinary FM write.
                    ++counts_[shape.kind == CommandKind::kFmPort0 && at[1] == kFmDacRegister ? kDacWrites : kFmWrites];
                    break;
                // Waits are turned into sample counts and written anew instead of being copied,
                // because stream writes may fall inside them.
                case CommandKind::kWait: SourceWait(Le16(at + 1)); break;
                case CommandKind::kWaitNtscFrame: SourceWait(735); break;
                case CommandKind::kWaitPalFrame: SourceWait(882); break;
                // The low four bits hold the length less one, so 0x70 waits 1 sample and 0x7F
                // waits 16.
                case CommandKind::kShortWait: SourceWait((*at & 0x0F) + 1u); break;
                // The source's end command is not copied; the output's own 0x66 is added after the
                // walk, which also serves logs that lack one.
                case CommandKind::kEnd: ended = true; break;
                case CommandKind::kDataBlock: {
                    // The size field also carries the second-chip mark, which has to be masked out
                    // before the value is used as a length.
                    const uint32_t size = Le32(at + 3) & ~kBlockSecondChipBit;
                    // Comparing the size with the room left avoids a sum that could overflow. The
                    // subtraction relies on the seven header bytes lying before commandsEnd_,
                    // which the cut-off test above establishes for the command's fixed length.
                    if (size > commandsEnd_ - p - kDataBlockHeader) {
                        notes_.Add("block-cut", [&] {
                            return "The data block at " + Hex(p) + " claims " + std::to_string(size) +
                                   " bytes, but the data ends after " +
                                   std::to_string(commandsEnd_ - p - kDataBlockHeader) + ": the log ends there.";
                        });
                        // Moving p to the end stops the walk without handling the block. Since
                        // ended stays false, the note about the absent end command follows as
                        // well.
                        p = commandsEnd_;
                        continue;
                    }
                    DataBlock(p, at[2], (Le32(at + 3) & kBlockSecondChipBit) != 0, at + kDataBlockHeader, size);
                    // The fixed length covers the block's header; the samples are added here so
                    // that they are not read as commands.
                    length += size;
                    break;
                }
                case CommandKind::kPcmRamWrite: ++counts_[kPcmRamWrites]; break;
                case CommandKind::kDacFromBlock: DacFromBlock(*at & 0x0F); break;
                // A seek writes nothing. It moves the source's pointer, and the writer adds its
                // own seek later if a byte is really wanted from there, so repeated seeks leave no
                // trace in the output.
                case CommandKind::kSeek: pcmPointer_ = Le32(at + 1); break;
                case CommandKind::kStreamSetup:
                case CommandKind::kStreamData:
                case CommandKind::kStreamFrequency:
                case CommandKind::kStreamStart:
                case CommandKind::kStreamStop:
                case CommandKind::kStreamStartBlock: StreamCommand(shape.kind, at); break;
                case CommandKind::kGameGearStereo: ++counts_[kGameGearStereo]; break;
                case CommandKind::kSecondPsg: ++counts_[kSecondPsgWrites]; break;
                case CommandKind::kSecondFm: ++counts_[kSecondFmWrites]; break;
                case CommandKind::kOtherChip: ++counts_[kOtherChipCommands]; break;
                case CommandKind::kUnknown:
                    ++counts_[kNoCommand];
                    notes_.Add("unknown", [&] {
                        return "Bytes that are no VGM command (the first " + Hex(*at) + " at " + Hex(p) +
                               ") are stepped over one at a time.";
                    });
                    break;
            }
            p += length;
        }
        if (!result_.ok()) return;
        if (!ended)
            notes_.Add("no-end", [] { return std::string("The log has no end command (0x66): one is added."); });
        // This happens when the end command, or a cut in the data, comes before the walk has
        // reached the target.
        if (hasLoopTarget_ && !loopPlaced_) {
            notes_.Add("loop-lost",
                       [&] { return "The commands end before the loop point: the output has no loop point."; });
        }
        // Writes due now would sound during a sample that is never rendered.
        writer_.Command({0x66});
    }

    void PlaceLoopPoint(size_t p) {
        // The first command that starts at or after the target takes the loop point, and later
        // calls return at once. With a target of 0x102 and a three-byte command at 0x101, the loop
        // starts at 0x104.
        if (!hasLoopTarget_ || loopPlaced_ || p < loopTarget_) return;
        if (p > loopTarget_) {
            notes_.Add("loop-inside", [&] {
                return "The loop offset points into the middle of a command: the loop starts at "
                       "the next one.";
            });
        }
        // Stream writes due at this very sample have not been sent yet, as they go out when the
        // next wait begins. They therefore land after the loop point and are repeated on each
        // pass.
        loopOffsetInBody_ = writer_.LoopPoint();
        loopTime_ = now_;
        loopPlaced_ = true;
    }

    void SourceWait(uint64_t samples) {
        // Counts the wait commands of the source, even those of length 0. The wait inside a
        // 0x80-0x8F command goes straight to Wait and is not counted here.
        ++counts_[kWaits];
        Wait(samples);
    }

    // Time passing: the stream writes that fall inside it cut it.
    void Wait(uint64_t samples) {
        if (samples == 0) return;  // no time passes: the streams send nothing yet
        const int64_t end = now_ + static_cast<int64_t>(samples);
        // Writes due at the current sample go out before time moves, then the wait is cut at each
        // later one. From sample 1000 a wait of 100 with a write due at 1040 becomes a wait of 40,
        // the write and a wait of 60. A write due at 1100 is left for the next wait, so the
        // source's own commands at that sample come first.
        SendStreamWrites();
        for (int64_t due = streams_.NextDue(); due < end; due = streams_.NextDue()) {
            // The writes cut the wait: the pieces count as theirs.
            const size_t before = writer_.size();
            writer_.Wait(static_cast<uint64_t>(due - now_));
            streamBytes_ += writer_.size() - before;
            now_ = due;
            SendStreamWrites();
        }
        writer_.Wait(static_cast<uint64_t>(end - now_));
        now_ = end;
    }

    void DacFromBlock(unsigned wait) {
        ++counts_[kDacWrites];
        // The bank holds the blocks met so far, so a byte from a block that comes later in the log
        // counts as past the end. The bound also makes the narrowing to 32 bits below lossless.
        if (pcmPointer_ < banks_[kBlockYm2612Pcm].bytes.size()) {
            writer_.DacFromBlock(static_cast<uint32_t>(pcmPointer_));
        } else {
            notes_.Add("dac-past-end", [&] { return "DAC bytes read past the end of the PCM data play as silence."; });
            writer_.Command({0x52, kFmDacRegister, kDacSilence});
        }
        // The pointer moves on even when silence was sent, so later bytes are read from the
        // positions the source meant until it seeks again.
        ++pcmPointer_;
        // If no stream write comes between, the writer folds this wait back into the byte just
        // written: a source 0x85 gives 0x80, then 0x85. If a stream write is due at this sample,
        // the 0x80 stays alone and the wait follows that write as 0x74.
        if (wait) Wait(wait);
    }

    // --- data blocks --------------------------------------------------------

    uint64_t PcmTotal() const { return pcmTotal_; }

    void AppendToBank(uint8_t type, const uint8_t* data, size_t size) {
        // Bank contents and pcmTotal_ have to grow together, because the sample limit and
        // StreamCap are both worked out from the total. New code that fills a bank should go
        // through here.
        banks_[type].Append(data, size);
        pcmTotal_ += size;
    }

    void DataBlock(size_t at, uint8_t type, bool secondChip, const uint8_t* data, uint32_t size) {
        // A block for a second chip is dropped whatever its type; the tests after it go up through
        // the type ranges, so their order matters.
        if (secondChip) {
            droppedBlocks_.Add("second chips' data blocks");
        } else if (type <= kLastStreamBlock) {
            // The limit applies to the sum over the banks and is tested before the bytes are
            // copied, so a refused block takes no memory.
            if (PcmTotal() + size > limits_.maxPcmBytes) {
                Refuse(kTooLarge, "its data blocks hold more than " + Size(limits_.maxPcmBytes) + " of samples");
                return;
            }
            AppendToBank(type, data, size);
            if (type == kBlockYm2612Pcm) ++report_.pcmBlocks;
        } else if (type < kDecompressionTable) {
            // Taking off the first compressed type gives the number of the bank, so compressed and
            // plain blocks of the same data line up in one bank, in the order they came.
            CompressedBlock(at, static_cast<uint8_t>(type - kFirstCompressedBlock), data, size);
        } else if (type == kDecompressionTable) {
            // The table is handed to the compressed blocks that follow, so the order of blocks in
            // the source matters. A faulty table is noted and the conversion goes on.
            const std::string problem = ReadDecompressionTable(data, size, table_);
            if (!problem.empty()) notes_.Add("table", [&] { return "The block at " + Hex(at) + ": " + problem + "."; });
        } else {
            droppedBlocks_.Add(type < 0xC0 ? "ROM images of other chips (0x67 0x80-0xBF)"
                                           : "RAM writes of other chips (0x67 0xC0-0xFF)");
        }
    }

    void CompressedBlock(size_t at, uint8_t bankType, const uint8_t* data, uint32_t size) {
        const uint64_t total = PcmTotal();
        // The test keeps the unsigned subtraction from wrapping: with a limit of 100 and 60 bytes
        // held there is room for 40, and with 100 or more held there is room for none.
        const size_t room = total < limits_.maxPcmBytes ? static_cast<size_t>(limits_.maxPcmBytes - total) : 0;
        std::vector<uint8_t> bytes;
        const Decompression outcome = DecompressBlock(data, size, table_, room, bytes);
        const std::string where = "The compressed block at " + Hex(at);
        switch (outcome.status) {
            case Decompression::kTooLarge:
                // Unlike the faults below, running out of room ends the whole conversion, just as
                // it does for plain blocks.
                Refuse(kTooLarge,
                       "its data blocks hold more than " + Size(limits_.maxPcmBytes) + " of samples once decompressed");
                return;
            case Decompression::kBad:
                // An empty block keeps the numbers of the blocks after it.
                notes_.Add("bad-block", [&] {
                    return where + " cannot be decompressed: " + outcome.problem + "; it is left empty.";
                });
                break;
            case Decompression::kShort:
                notes_.Add("short-block", [&] { return where + ": " + outcome.problem + "; what it holds is kept."; });
                break;
            case Decompression::kDone: break;
        }
        AppendToBank(bankType, bytes.data(), bytes.size());
        // Both counts cover the YM2612's samples alone; blocks for other banks show up in the
        // report as dropped.
        if (bankType == kBlockYm2612Pcm) {
            ++report_.pcmBlocks;
            ++report_.compressedBlocks;
        }
    }

    // --- DAC streams --------------------------------------------------------

    void StreamCommand(CommandKind kind, const uint8_t* at) {
        const uint8_t id = at[1];
        // Stream number 0xFF addresses all the streams and is accepted for a stop; with other
        // stream commands it names no stream, so they are counted and left out.
        if (id == kAllStreams && kind != CommandKind::kStreamStop) {
            ++counts_[kBadStreamCommands];
            return;
        }
        // The commands here change the state of the simulated streams and write nothing
        // themselves. Starts and frequency changes are given now_ as their time, and the resulting
        // bytes go out as Wait moves through the samples.
        switch (kind) {
            case CommandKind::kStreamSetup: streams_.Setup(id, at[2], at[3], at[4]); break;
            case CommandKind::kStreamData: streams_.SetData(id, at[2], at[3], at[4]); break;
            case CommandKind::kStreamFrequency: streams_.SetFrequency(id, Le32(at + 2), now_); break;
            // Once the streams have reached their cap, nothing starts them again.
            case CommandKind::kStreamStart:
                if (!capped_) Started(id, streams_.Start(id, Le32(at + 2), at[6], Le32(at + 7), now_, banks_));
                break;
            case CommandKind::kStreamStartBlock:
                if (!capped_) Started(id, streams_.StartBlock(id, Le16(at + 2), at[4], now_, banks_));
                break;
            default: streams_.Stop(id); break;
        }
        const DacStream& stream = streams_.stream(id);
        // The choice is made after the command has been applied, so a setup is counted by the chip
        // it has just selected. A stop for all streams counts as carried.
        ++counts_[id == kAllStreams || stream.Carried() ? kStreamCommands : kOtherStreamCommands];
        // A stream earns an entry in the report once one of its commands finds it set up; stream
        // numbers that were started without a setup stay out.
        if (id != kAllStreams && stream.setUp) streamSeen_[id] = true;
    }

    void Started(uint8_t id, DacStreams::StartResult started) {
        using R = DacStreams::StartResult;
        const DacStream& s = streams_.stream(id);
        const std::string stream = "Stream " + std::to_string(id);
        // A start that fails is dropped without ending the conversion. The kinds of note do not
        // include the stream's number, so the sentence names the first stream affected and later
        // ones only raise its count.
        switch (started) {
            case R::kStarted:
                if (s.frequency == 0) {
                    notes_.Add("still", [&] { return stream + " plays at 0 Hz: it sends its first byte and no more."; });
                }
                break;
            case R::kNotCarried:
                // A start can also be dropped because the stream drives another chip. That case
                // gets no note here, as the tally of other chips' stream commands already shows
                // it.
                if (!s.setUp) notes_.Add("unset", [&] { return stream + " is started before it is set up: dropped."; });
                break;
            case R::kNoSuchBank:
                notes_.Add("bank", [&] {
                    return stream + " reads data bank " + Hex(s.bank) +
                           ", which holds no stream "
                           "data: its starts are dropped.";
                });
                break;
            case R::kNoSuchBlock:
                notes_.Add("block", [&] {
                    return stream +
                           " starts a block its bank does not hold (yet): that start "
                           "is dropped.";
                });
                break;
            case R::kZeroStep:
                notes_.Add("step", [&] { return stream + " has a step size of 0: its starts are dropped."; });
                break;
            case R::kNothingToPlay:
                notes_.Add("empty",
                           [&] { return stream + " is started with a length of no command: it plays nothing."; });
                break;
        }
    }

    // The allowance grows with the log: four bytes for each byte of input and of samples read so
    // far, on top of a fixed base. An input of 1000 bytes with 500 bytes of samples may gain 6000
    // bytes beyond the base. Later data blocks raise the figure while the log is read.
    uint64_t StreamCap() const { return limits_.streamBytesBase + 4 * (in_.size() + PcmTotal()); }

    // Every stream write due at the present sample.
    void SendStreamWrites() {
        StreamWrite write;
        // The cap is tested first, so the streams are not asked for more once it has been reached.
        while (!capped_ && streams_.NextWrite(now_, banks_, write)) {
            const size_t before = writer_.size();
            const uint8_t value = banks_[write.bank].bytes[write.address];
            // The short form reads through the player's data pointer, so it can serve only the
            // YM2612's DAC register and the one bank that Assemble puts in the output. A byte out
            // of sequence would need a five-byte seek before its 0x80, six bytes in all, against
            // three for a write that carries its value.
            if (write.port == 0 && write.reg == kFmDacRegister && write.bank == kBlockYm2612Pcm && write.forward) {
                writer_.DacFromBlock(static_cast<uint32_t>(write.address));
            } else {
                // Adding the port gives 0x52 for port 0 and 0x53 for port 1. The value travels in
                // the command itself, so samples from banks that are not written to the output can
                // still be played.
                writer_.Command({static_cast<uint8_t>(0x52 + write.port), write.reg, value});
                ++plainWrites_[write.stream];
            }
            ++report_.streamWrites;
            streamBytes_ += writer_.size() - before;
            // The test follows the write, so the total may pass the cap by the size of that last
            // write, which stays in the output. Setting capped_ also blocks later starts in
            // StreamCommand, while the log's other commands go on as before.
            if (streamBytes_ > StreamCap()) {
                capped_ = true;
                streams_.StopAll();
                notes_.Add("capped", [&] {
                    return "The DAC streams' writes reached " + std::to_string(streamBytes_) +
                           " bytes, the most a log of this size may gain: every stream stops at "
                           "sample " +
                           std::to_string(now_) + " (" + std::to_string(now_ / kSampleClock) +
                           " s) and the rest of the log plays without them.";
                });
            }
        }
    }

    // --- output -------------------------------------------------------------

    void Assemble() {
        // The output is laid out as header, one data block if there are samples, commands and GD3
        // tag. The total is summed in 64 bits and checked before anything is built, and because it
        // stays below 2^31 the casts of positions to 32 bits further down lose nothing.
        const std::vector<uint8_t>& pcm = banks_[kBlockYm2612Pcm].bytes;
        const std::vector<uint8_t>& body = writer_.bytes();
        const size_t blockBytes = pcm.empty() ? 0 : kDataBlockHeader + pcm.size();
        const uint64_t total = uint64_t{kHeaderSize150} + blockBytes + body.size() + gd3Size_;
        if (total > kLargestOutput) {
            Refuse(kTooLarge, "the converted log would be larger than the driver can hold (2 GiB)");
            return;
        }
        std::vector<uint8_t>& out = result_.vgm;
        // Fields that are not filled in below stay 0; a log without a loop or a tag relies on this
        // for its offsets.
        out.assign(kHeaderSize150, 0);
        std::memcpy(out.data(), "Vgm ", 4);
        PutLe32(out, field::kVersion, kVersion150);
        // The clocks written here have been masked, so the second-chip flags are gone, in keeping
        // with the second chips' commands having been dropped.
        PutLe32(out, field::kPsgClock, report_.psgClock);
        PutLe32(out, field::kRate, Field(field::kRate, 4));
        out[field::kPsgFeedback] = static_cast<uint8_t>(report_.psgFeedback);
        out[field::kPsgFeedback + 1] = static_cast<uint8_t>(report_.psgFeedback >> 8);
        out[field::kPsgShiftWidth] = report_.psgShiftWidth;
        PutLe32(out, field::kFmClock, report_.fmClock);
        PutLe32(out, field::kDataOffset, kOutputDataOffset);

        if (!pcm.empty()) {
            // The YM2612's blocks are joined into one in front of the commands, in the order the
            // bank received them, so bank positions used by the writer are valid offsets into it.
            // The four zeros hold the place of the size, which the next lines fill in once the
            // header is in the vector.
            const uint8_t block[kDataBlockHeader] = {0x67, 0x66, kBlockYm2612Pcm, 0, 0, 0, 0};
            out.insert(out.end(), block, block + kDataBlockHeader);
            PutLe32(out, out.size() - 4, static_cast<uint32_t>(pcm.size()));
            out.insert(out.end(), pcm.begin(), pcm.end());
        }
        // The writer counts loop offsets from the start of its own stream; this position turns
        // them into places in the file.
        const size_t bodyStart = out.size();
        out.insert(out.end(), body.begin(), body.end());
        if (gd3Size_) {
            // The size of the output at this moment is where the tag will begin, so the offset has
            // to be written before the tag is appended.
            PutLe32(out, field::kGd3Offset, static_cast<uint32_t>(out.size() - field::kGd3Offset));
            out.insert(out.end(), in_.begin() + gd3At_, in_.begin() + gd3At_ + gd3Size_);
        }
        // Written once everything has been appended, because it depends on the final size.
        PutLe32(out, field::kEofOffset, static_cast<uint32_t>(out.size() - field::kEofOffset));

        report_.totalSamples = static_cast<uint64_t>(now_);
        if (now_ > std::numeric_limits<uint32_t>::max()) {
            notes_.Add("long", [&] {
                return "The log lasts longer than its header can count (over 27 hours): its length "
                       "field says the most it can.";
            });
        }
        PutLe32(out, field::kTotalSamples, static_cast<uint32_t>(std::min<int64_t>(now_, 0xFFFFFFFF)));
        // A loop in which no time passes would send the player back without a sample between
        // jumps, so it is left out and noted instead.
        if (loopPlaced_ && now_ > loopTime_) {
            report_.loops = true;
            report_.loopStartSample = static_cast<uint64_t>(loopTime_);
            report_.loopSamples = static_cast<uint64_t>(now_ - loopTime_);
            // With 100 bytes of samples the commands begin at 64 + 7 + 100 = 171. A loop point 20
            // bytes into them lies at 171 + 20 = 191, and the field at 0x1C stores 191 - 28 = 163.
            PutLe32(out, field::kLoopOffset, static_cast<uint32_t>(bodyStart + loopOffsetInBody_ - field::kLoopOffset));
            PutLe32(out, field::kLoopSamples,
                    static_cast<uint32_t>(std::min<uint64_t>(report_.loopSamples, 0xFFFFFFFF)));
        } else if (loopPlaced_) {
            notes_.Add("loop-empty", [&] {
                return "No time passes between the loop point and the end: the output has no loop point.";
            });
        }
        // The length counted from the commands is what the output carries; a differing header is
        // reported and does not stop the conversion.
        if (report_.headerTotalSamples != report_.totalSamples) {
            notes_.Add("total", [&] {
                return "The header gives a length of " + std::to_string(report_.headerTotalSamples) +
                       " samples; the commands hold " + std::to_string(report_.totalSamples) +
                       ", which the output gives.";
            });
        }
        if (report_.loops && report_.headerLoopSamples != report_.loopSamples) {
            notes_.Add("loop-length", [&] {
                return "The header gives a loop of " + std::to_string(report_.headerLoopSamples) +
                       " samples; the commands hold " + std::to_string(report_.loopSamples) +
                       ", which the output gives.";
            });
        }
        // Comes last because it turns the notes into sentences: a note added after this call would
        // not reach the report.
        FinishReport();
    }

    void FinishReport() {
        report_.outputBytes = result_.vgm.size();
        report_.pcmBytes = banks_[kBlockYm2612Pcm].bytes.size();
        report_.streamsCapped = capped_;
        for (int kind = 0; kind < kCountedKinds; ++kind) {
            if (counts_[kind] == 0) continue;
            (kCounted[kind].carried ? report_.carried : report_.dropped)
                .push_back({kCounted[kind].what, counts_[kind]});
        }
        // Bank 0 is passed over, being the one the output contains. Blocks of the other banks are
        // listed as dropped even if a stream has read them, since their bytes then appear in plain
        // writes and not as a data block.
        for (int type = 1; type < kBankCount; ++type) {
            const size_t blocks = banks_[type].blocks.size();
            if (blocks) droppedBlocks_.Add("other chips' sample data (0x67 " + Hex(type) + ")", blocks);
        }
        report_.droppedBlocks = droppedBlocks_.list();
        for (int id = 0; id < kStreamCount; ++id) {
            if (!streamSeen_[id]) continue;
            // The settings are those in force when the log ended: a stream that was set up twice
            // is reported with its last chip, port and register.
            const DacStream& s = streams_.stream(static_cast<uint8_t>(id));
            StreamReport stream;
            stream.id = static_cast<uint8_t>(id);
            stream.chipType = s.chipType;
            stream.port = s.port;
            stream.reg = s.reg;
            stream.carried = s.Carried();
            stream.frequency = s.frequency;
            stream.starts = s.starts;
            stream.writes = s.writes;
            // Tells how many of the stream's writes were spelt out as 0x52 or 0x53 commands
            // instead of reading from the data block.
            stream.plainWrites = plainWrites_[id];
            stream.ranPastEnd = s.ranPastEnd;
            report_.streams.push_back(stream);
        }
        report_.notes = notes_.Sentences();
    }

    const InputBytes in_;
    const ConvertLimits limits_;
    ConversionResult& result_;
    ConversionReport& report_;

    uint32_t version_ = 0;
    // Where the source counts as finished: the file's size, or the declared end when that is
    // usable. commandsEnd_ may lie before it when a GD3 tag follows the commands.
    size_t end_ = 0;
    size_t dataStart_ = kHeaderSize150;
    size_t commandsEnd_ = 0;
    size_t gd3At_ = 0;
    size_t gd3Size_ = 0;

    bool hasLoopTarget_ = false;
    size_t loopTarget_ = 0;
    bool loopPlaced_ = false;
    // This and loopTime_ have a meaning once loopPlaced_ is set; the offset counts from the start
    // of the writer's stream.
    size_t loopOffsetInBody_ = 0;
    int64_t loopTime_ = 0;

    CommandWriter writer_;
    int64_t now_ = 0;          // samples at 44100 Hz since the start
    // Kept apart from the writer's own pointer, which follows what the output has read. Its 64
    // bits let it run past 0xFFFFFFFF without wrapping back into the bank.
    uint64_t pcmPointer_ = 0;  // the source's PCM bank position for 0x80-0x8F
    PcmBank banks_[kBankCount];
    uint64_t pcmTotal_ = 0;  // bytes in all the banks
    DecompressionTable table_;
    DacStreams streams_;
    bool streamSeen_[kStreamCount] = {};
    uint64_t plainWrites_[kStreamCount] = {};
    // Bytes the streams have added to the output: their writes with any seeks, and the pieces of
    // wait in front of them. The remainder of a cut wait is not included, as the log needed a wait
    // there in any case.
    uint64_t streamBytes_ = 0;
    bool capped_ = false;

    Notes notes_;
    uint64_t counts_[kCountedKinds] = {};
    Tallies droppedBlocks_;
};

}  // namespace

// The size limit is applied to the VGM data itself: a plain file is measured directly, and a gzip
// file by what it unpacks to, for which Gunzip is given the limit.
ConversionResult ConvertVgm(const uint8_t* data, size_t size, const ConvertLimits& limits) {
    ConversionResult result;
    std::vector<uint8_t> unzipped;  // a gzip file's contents; a plain file is read where it lies
    InputBytes file{data, size};
    if (IsGzip(data, size)) {
        result.report.gzipInput = true;
        switch (Gunzip(data, size, limits.maxInputBytes, unzipped)) {
            // The view now points into unzipped, which must not be changed or destroyed until Run
            // has returned.
            case GunzipResult::kDone: file = {unzipped.data(), unzipped.size()}; break;
            case GunzipResult::kDamaged:
                result.code = kDamagedGzip;
                result.reason = "the gzip stream is damaged or ends early";
                return result;
            case GunzipResult::kTooLarge:
                result.code = kTooLarge;
                result.reason = "the gzip file holds more than " + Size(limits.maxInputBytes);
                return result;
        }
    } else {
        if (size > limits.maxInputBytes) {
            result.code = kTooLarge;
            result.reason = "the file is larger than " + Size(limits.maxInputBytes);
            return result;
        }
    }
    Converter(file, limits, result).Run();
    // A refused conversion hands back no bytes; its code, its reason and what the report had
    // gathered by then remain.
    if (!result.ok()) result.vgm.clear();
    return result;
}

}  // namespace tessary::convert
