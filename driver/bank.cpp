// The sound bank: entries, loading by media type, and the removal of records
// with the renumbering of every reference behind them.
#include <cstring>

#include "driver/media_list.h"
#include "driver/tessary.h"

using tessary::MediaFamily;

namespace {

// Removes record k of a list. Channels that play it stop; the records behind
// it move one place toward the front, each with its own buffer; bank entries
// and channels whose type has `familyBit` set and whose index lies behind k
// follow their record. The removed entry itself keeps k; Unload clears it.
template <class Record>
void RemoveRecord(SoundDriver& driver, std::vector<Record>& list, int16_t& count,
                  int32_t familyBit, const SoundFile& entry) {
    const int16_t k = entry.mediaIndex;
    const MediaType type = entry.RecordType();
    // An entry whose index names no record of this list has nothing to remove.
    if (k < 0 || static_cast<size_t>(k) >= list.size()) return;

    for (int c = 0; c < driver.channelCount; ++c) {
        SoundChannel& channel = driver.channels[c];
        if (channel.mediaIndex == k && channel.mediaType == type) channel.StopSound();
    }
    list.erase(list.begin() + k);  // releases record k's buffer, moves the others
    --count;

    for (int e = 0; e < driver.bankSize; ++e) {
        SoundFile& other = driver.bank[e];
        if ((other.RecordType() & familyBit) && other.mediaIndex > k) --other.mediaIndex;
    }
    for (int c = 0; c < driver.channelCount; ++c) {
        SoundChannel& channel = driver.channels[c];
        if ((channel.mediaType & familyBit) && channel.mediaIndex > k) --channel.mediaIndex;
    }
}

}  // namespace

void SoundFile::SetFile(const char* name, MediaType type, int8_t newPriority, double newLoop) {
    if (name) {
        const size_t size = std::strlen(name) + 1;
        std::unique_ptr<char[]> copy(new char[size]);
        std::memcpy(copy.get(), name, size);
        fileName = std::move(copy);
    } else {
        fileName.reset();
    }
    mediaType = type;
    priority = newPriority;
    loop = newLoop;
}

int SoundFile::Load(SoundDriver* driver) {
    if (!fileName) return 1;
    if (mediaType == MEDIA_NONE) return 2;
    if (mediaIndex >= 0) return 3;
    const MediaLoader load = LoaderFor(mediaType);
    if (load) (driver->*load)(fileName.get(), this);  // a refusal shows in mediaIndex
    return 0;
}

uint8_t SoundFile::Unload(SoundDriver* driver) {
    // The record is found through the type it was loaded as, whatever
    // SetFile has named since.
    if (RecordType() == MEDIA_NONE) return 1;
    if (mediaIndex < 0) return 2;
    switch (MediaFamily(RecordType())) {
        case MEDIA_FAMILY_GYM: driver->UnloadGYM(this); break;
        case MEDIA_FAMILY_PCM: driver->UnloadPCM(this); break;
        case MEDIA_FAMILY_VGM: driver->UnloadVGM(this); break;
        default: break;
    }
    mediaIndex = -1;
    loadedType = MEDIA_NONE;
    return 0;
}

void SoundDriver::SetBankSize(int16_t count) {
    // Records loaded through the old entries stay in their lists (and keep
    // playing); they are released with the driver.
    const int16_t size = count > 0 ? count : 0;
    bank.reset(new SoundFile[size]);
    bankSize = size;
}

int SoundDriver::UnloadVGM(SoundFile* entry) {
    RemoveRecord(*this, vgmList, vgmCount, MEDIA_FAMILY_VGM, *entry);
    return 0;
}

int SoundDriver::UnloadGYM(SoundFile* entry) {
    RemoveRecord(*this, gymList, gymCount, MEDIA_FAMILY_GYM, *entry);
    return 0;
}

int SoundDriver::UnloadPCM(SoundFile* entry) {
    RemoveRecord(*this, pcmList, pcmCount, MEDIA_FAMILY_PCM, *entry);
    return 0;
}
