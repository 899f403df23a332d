// The driver's three media lists and the references into them.
//
// A list holds its records by value; a record owns its data buffer and is
// move-only, so when the list grows or shrinks every buffer moves with its
// record and is never copied or released on the way. Bank entries and
// channels refer to a record by (family, index); removing a record renumbers
// those references.
#pragma once

#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "driver/tessary.h"

namespace tessary {

// mediaIndex is 16 bits wide, so a list holds at most this many records.
constexpr int kMaxRecords = std::numeric_limits<int16_t>::max();

// Appends a record that a loader has fully built and links the bank entry to
// it: the record takes the entry's priority, the entry takes the record's
// index and the `type` it was loaded as. Loaders call this only after every check has passed, so a failed
// load never leaves a half-filled record behind. Returns false, changing
// nothing, when the list already holds as many records as an index can name
// or cannot grow for want of memory.
template <class Record>
bool AppendRecord(std::vector<Record>& list, int16_t& count, Record&& record, SoundFile* entry,
                  MediaType type) {
    if (count >= kMaxRecords) return false;
    record.priority = entry->priority;
    try {
        list.push_back(std::move(record));  // records move without throwing: the list is unchanged on failure
    } catch (const std::bad_alloc&) {
        return false;
    }
    entry->mediaIndex = count;
    entry->loadedType = type;
    ++count;
    return true;
}

inline int32_t MediaFamily(int32_t type) { return type & MEDIA_FAMILY_MASK; }

// The number of records in the list of a type's family; 0 for a type of no
// family.
inline size_t RecordsOfFamily(const SoundDriver& driver, MediaType type) {
    switch (MediaFamily(type)) {
        case MEDIA_FAMILY_VGM: return driver.vgmList.size();
        case MEDIA_FAMILY_GYM: return driver.gymList.size();
        case MEDIA_FAMILY_PCM: return driver.pcmList.size();
        default: return 0;
    }
}

// Whether the entry's reference names a record that exists.
inline bool HoldsRecord(const SoundDriver& driver, const SoundFile& entry) {
    return entry.mediaIndex >= 0 &&
           static_cast<size_t>(entry.mediaIndex) < RecordsOfFamily(driver, entry.RecordType());
}

}  // namespace tessary
