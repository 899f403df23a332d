// The format loaders, each reading one kind of file from a byte source, and
// the two ways in: a path (SoundDriver::LoadVGM and its kin) or a buffer the
// host owns (SoundDriver::LoadFromMemory). Internal to the driver.
//
// A format loader starts where the source is open: every code it returns is
// its format's own (see the list at the top of vgm.cpp, gym.cpp, wav.cpp and
// ogg.cpp), and it appends a record only after every check has passed.
#pragma once

#include "driver/byte_source.h"
#include "driver/tessary.h"

namespace tessary {

// Code 1 of every format: the file cannot be opened (or is no regular file);
// from memory, no bytes were given.
constexpr int kLoadCannotOpen = 1;

using FormatLoader = int (*)(SoundDriver& driver, ByteSource& source, SoundFile& entry);

int LoadVgmFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry);
int LoadVgzFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry);
int LoadGymFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry);
int LoadWavFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry);
int LoadOggFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry);

// The format loader of a media type, or null for a type that has none.
FormatLoader FormatLoaderFor(MediaType type);

// Opens `path` and hands it to the type's format loader.
int LoadFromFile(SoundDriver& driver, MediaType type, const char* path, SoundFile* entry);

}  // namespace tessary
