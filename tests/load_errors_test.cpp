// The loaders' result codes in words: every code a loader gives has its own
// sentence, and a code no loader gives is still answered in words.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "driver/tessary.h"

namespace {

const char* const kGeneric = "refused by the loader";

TEST(LoadErrorText, EveryCodeOfEveryLoaderHasItsOwnSentence) {
    // lastCode is the highest code with a sentence of its own. A loader that gains a code needs it
    // raised here, or the check of lastCode + 1 fails.
    struct Case { MediaType type; int lastCode; };
    const Case cases[] = {{MEDIA_VGM, 8}, {MEDIA_VGZ, 8}, {MEDIA_GYM, 2}, {MEDIA_WAV, 17}, {MEDIA_OGG, 5}};
    for (const Case& c : cases) {
        // A new set for each type, because two types may share a sentence, as VGM and VGZ do for
        // code 3. It holds strings, so equal wording counts as a duplicate even at different
        // addresses.
        std::set<std::string> seen;
        for (int code = 1; code <= c.lastCode; ++code) {
            SCOPED_TRACE("type " + std::to_string(c.type) + " code " + std::to_string(code));
            const char* text = LoadErrorText(c.type, code);
            ASSERT_NE(text, nullptr);
            EXPECT_STRNE(text, kGeneric);
            EXPECT_TRUE(seen.insert(text).second) << "two codes share \"" << text << "\"";
        }
        EXPECT_STREQ(LoadErrorText(c.type, 0), "loaded");
        EXPECT_STREQ(LoadErrorText(c.type, c.lastCode + 1), kGeneric);
        EXPECT_STREQ(LoadErrorText(c.type, -1), kGeneric);
    }
}

TEST(LoadErrorText, CompressedLogsWordTheirOwnChecks) {
    // Code 3 reads the same for both types, while code 1 must mention gzip for the compressed one.
    EXPECT_STREQ(LoadErrorText(MEDIA_VGM, 3), LoadErrorText(MEDIA_VGZ, 3));
    EXPECT_STRNE(LoadErrorText(MEDIA_VGM, 1), LoadErrorText(MEDIA_VGZ, 1));
    EXPECT_NE(std::strstr(LoadErrorText(MEDIA_VGZ, 1), "gzip"), nullptr);
}

TEST(LoadErrorText, TypesWithoutALoaderGetTheGenericSentence) {
    EXPECT_STREQ(LoadErrorText(MEDIA_NONE, 1), kGeneric);
    EXPECT_STREQ(LoadErrorText(static_cast<MediaType>(7), 1), kGeneric);
}

}  // namespace
