// UTF-8 <-> wide conversion at the layer's edge, and the runtime's bounded string functions.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "win32_api.h"

namespace {

// Each case is converted in both directions. The last one covers the edges between the 1-, 2-, 3-
// and 4-byte forms, up to U+10FFFF.
TEST(Utf8Conversion, WellFormedTextRoundTrips) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {L"", ""},
        {L"plain ASCII", "plain ASCII"},
        {L"\u00e9\u00df", "\xC3\xA9\xC3\x9F"},  // two-byte
        {L"\u6253\u5f00\u6587\u4ef6\u5931\u8d25",
         "\xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB1\xE8\xB4\xA5"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},  // beyond 16 bits
        {L"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},  // boundaries
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32Utf8FromWide(c.wide), c.utf8);
        EXPECT_EQ(win32WideFromUtf8(c.utf8), c.wide);
    }
}

TEST(Utf8Conversion, IllFormedBytesBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string utf8;
        std::wstring wide;
    };
    // As these cases expect, each ill-formed sequence becomes exactly one U+FFFD and the valid
    // byte after it is kept. For example, the two bytes of "\xC0\xAF|" give one replacement
    // followed by '|'.
    const Case cases[] = {
        {"cut off", "a\xC3", L"a\uFFFD"},
        {"overlong slash", "\xC0\xAF|", L"\uFFFD|"},
        {"surrogate", "\xED\xA0\x80x", L"\uFFFDx"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD"},
        {"stray continuation", "\x80z", L"\uFFFDz"},
        {"invalid lead", "\xFF", L"\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32WideFromUtf8(c.utf8), c.wide) << c.name;
    }
}

TEST(Utf8Conversion, UnitsThatAreNoCharacterBecomeReplacementCharacters) {
    // wchar_t is 32 bits on this side, so a lone surrogate and a unit above U+10FFFF can be
    // stored; each must become EF BF BD, the UTF-8 form of U+FFFD.
    const std::wstring wide{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'b'};
    EXPECT_EQ(win32Utf8FromWide(wide),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
}

TEST(CrtStrings, FormatAndCopyWithinTheBuffer) {
    wchar_t text[32];
    // 18 is the number of characters written, without the terminating null.
    EXPECT_EQ(swprintf_s(text, 32, L"[%d,%d]-[%d,%d]", 10, 20, 1279, 719), 18);
    EXPECT_EQ(std::wstring(text), L"[10,20]-[1279,719]");
    wchar_t label[32];
    EXPECT_EQ(wcscpy_s(label, 32, text), 0);
    EXPECT_EQ(std::wstring(label), std::wstring(text));
}

TEST(CrtStrings, TooSmallBufferLeavesAnEmptyString) {
    wchar_t text[8];
    // The array overload takes the size 8 from the type. The text needs 23 characters plus a null,
    // so the call returns -1 and empties the buffer.
    EXPECT_EQ(swprintf_s(text, L"[%d,%d]-[%d,%d]", 1000, 2000, 3000, 4000), -1);
    EXPECT_EQ(text[0], L'\0');
    wchar_t copy[4] = L"abc";
    // "four" needs five units with its null and copy holds four, so ERANGE is returned and the
    // destination is emptied.
    EXPECT_EQ(wcscpy_s(copy, L"four"), ERANGE);
    EXPECT_EQ(copy[0], L'\0');
    EXPECT_EQ(wcscpy_s(copy, 4, nullptr), EINVAL);
}

}  // namespace
