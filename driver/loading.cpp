// Loading by media type: the table of format loaders, and the two ways in,
// a file named by its path or a buffer the host owns. Both open a byte
// source and hand it to the same format loader, so they share every check,
// every code and the rule that a refused load changes nothing.
#include "driver/loaders.h"

namespace {

// Which loaders read which kind of file. A type that is not listed loads
// nothing.
struct LoadersOfType {
    MediaType type;
    MediaLoader fromFile;
    tessary::FormatLoader fromSource;
};

constexpr LoadersOfType kLoaders[] = {
    {MEDIA_VGM, &SoundDriver::LoadVGM, tessary::LoadVgmFrom},
    {MEDIA_VGZ, &SoundDriver::LoadVGZ, tessary::LoadVgzFrom},
    {MEDIA_GYM, &SoundDriver::LoadGYM, tessary::LoadGymFrom},
    {MEDIA_WAV, &SoundDriver::LoadWAV, tessary::LoadWavFrom},
    {MEDIA_OGG, &SoundDriver::LoadOGG, tessary::LoadOggFrom},
};

const LoadersOfType* Find(MediaType type) {
    for (const LoadersOfType& loaders : kLoaders) {
        if (loaders.type == type) return &loaders;
    }
    return nullptr;
}

}  // namespace

MediaLoader LoaderFor(MediaType type) {
    const LoadersOfType* loaders = Find(type);
    return loaders ? loaders->fromFile : nullptr;
}

tessary::FormatLoader tessary::FormatLoaderFor(MediaType type) {
    const LoadersOfType* loaders = Find(type);
    return loaders ? loaders->fromSource : nullptr;
}

int tessary::LoadFromFile(SoundDriver& driver, MediaType type, const char* path, SoundFile* entry) {
    if (entry->mediaIndex >= 0) return LOAD_ENTRY_LOADED;  // a second record would orphan the first
    int64_t size = -1;
    const FileHandle file = OpenSoundFile(path, size);  // closed on every return
    if (!file) return kLoadCannotOpen;
    FileSource source(file.get(), size);
    return FormatLoaderFor(type)(driver, source, *entry);
}

int SoundDriver::LoadVGM(const char* path, SoundFile* entry) {
    return tessary::LoadFromFile(*this, MEDIA_VGM, path, entry);
}
int SoundDriver::LoadVGZ(const char* path, SoundFile* entry) {
    return tessary::LoadFromFile(*this, MEDIA_VGZ, path, entry);
}
int SoundDriver::LoadGYM(const char* path, SoundFile* entry) {
    return tessary::LoadFromFile(*this, MEDIA_GYM, path, entry);
}
int SoundDriver::LoadWAV(const char* path, SoundFile* entry) {
    return tessary::LoadFromFile(*this, MEDIA_WAV, path, entry);
}
int SoundDriver::LoadOGG(const char* path, SoundFile* entry) {
    return tessary::LoadFromFile(*this, MEDIA_OGG, path, entry);
}
int SoundDriver::LoadPCM(const char*, SoundFile*) { return 0; }

int SoundDriver::LoadFromMemory(MediaType type, const void* bytes, size_t size, SoundFile* entry) {
    const tessary::FormatLoader load = tessary::FormatLoaderFor(type);
    if (!load) return LOAD_NO_LOADER;
    if (entry->mediaIndex >= 0) return LOAD_ENTRY_LOADED;
    if (!bytes && size > 0) return tessary::kLoadCannotOpen;
    tessary::MemorySource source(bytes, size);
    return load(*this, source, *entry);
}

namespace {

LoadResult Result(MediaType type, int code) { return {code, LoadErrorText(type, code)}; }

}  // namespace

LoadResult SoundFile::LoadWithResult(SoundDriver* driver) {
    if (!fileName) return Result(mediaType, LOAD_NO_FILE_NAME);
    const MediaLoader load = LoaderFor(mediaType);
    if (!load) return Result(mediaType, LOAD_NO_LOADER);
    return Result(mediaType, (driver->*load)(fileName.get(), this));
}

LoadResult SoundFile::LoadFromMemory(SoundDriver* driver, const void* bytes, size_t size) {
    const int code = driver->LoadFromMemory(mediaType, bytes, size, this);
    if (code == tessary::kLoadCannotOpen && !bytes && size > 0) return {code, "no bytes were given"};
    return Result(mediaType, code);
}
