/*
 * Checks two text helpers with tables of input and expected output: displayText, which makes
 * foreign text fit to show, and upperCased, which maps case by Unicode rules independent of the
 * user's language. Each row is one call with no shared state, so rows can be added or reordered
 * freely.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <string>

#include "platform/common/UnicodeText.h"

using namespace halterby;

namespace {

// Text any program can set (a window title, an application name) is shown and printed as text:
// it can neither drive a terminal nor reorder what is shown around it.
struct DisplayTextCase {
    std::string name;
    std::string text;
    std::string shown;
};

class DisplayTextTest : public testing::TestWithParam<DisplayTextCase> {};

TEST_P(DisplayTextTest, ShowsTextNeverControls) {
    EXPECT_EQ(displayText(GetParam().text), GetParam().shown);
}

// The first strong isolate and its closing mark. displayText puts them around right-to-left text
// itself, yet drops them when they arrive in the input.
const std::string kIsolate = "\u2068";
const std::string kEndIsolate = "\u2069";

// Each line break or tab becomes its own space, so "\r\t" gives two. Other controls vanish alone:
// dropping ESC leaves "[31m" visible as plain text. The NUL row passes the length 12 (6 + 1 + 5),
// since a string built from the bare literal would end at the NUL. A left-to-right mark stays and
// causes no isolation.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayTextTest,
    testing::Values(DisplayTextCase{"plainTextUnchanged", "Mail — Inbox (3) ×", "Mail — Inbox (3) ×"},
                    DisplayTextCase{"lineBreaksAndTabsAreSpaces", "a\nb\r\tc", "a b  c"},
                    DisplayTextCase{"escapeAndDeleteDropped", "\x1B[31mred\x7F", "[31mred"},
                    DisplayTextCase{"nulDropped", std::string("before\0after", 12), "beforeafter"},
                    DisplayTextCase{"c1CsiDropped", "a\u009B2Jb\u0085c", "a2Jbc"},
                    DisplayTextCase{"overrideCannotTurnTheExtension", "holiday\u202Egnp.exe",
                                    "holidaygnp.exe"},
                    DisplayTextCase{"embeddingsAndIsolatesDropped",
                                    "\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069", "abcdefg"},
                    DisplayTextCase{"rightToLeftIsIsolated", "שלום.txt", kIsolate + "שלום.txt" + kEndIsolate},
                    DisplayTextCase{"arabicIsIsolated", "ملف", kIsolate + "ملف" + kEndIsolate},
                    DisplayTextCase{"notUtf8Replaced", "caf\xE9", "caf\uFFFD"},
                    DisplayTextCase{"marksKept", "a\u200Eb", "a\u200Eb"}),
    CaseName{});

struct UpperCaseCase {
    const char* name;
    std::string text;
    std::string expected;
};

class UpperCaseTest : public testing::TestWithParam<UpperCaseCase> {};

TEST_P(UpperCaseTest, UpperCasesAsTheRootLocaleDoes) {
    EXPECT_EQ(upperCased(GetParam().text), GetParam().expected);
}

// The characters @ [ ` { sit directly beside the ranges A-Z and a-z, so a range check that is off
// by one would alter them. The result can have more characters than the input: "straße" has six
// letters and "STRASSE" seven.
INSTANTIATE_TEST_SUITE_P(Cases, UpperCaseTest,
                         testing::Values(UpperCaseCase{"asciiLetters", "ctrl+alt+l", "CTRL+ALT+L"},
                                         UpperCaseCase{"asciiBesideLetters", "az@[`{09-_", "AZ@[`{09-_"},
                                         UpperCaseCase{"dottedIIsNotTurkish", "i", "I"},
                                         UpperCaseCase{"accented", "é", "É"},
                                         UpperCaseCase{"sharpSBecomesTwoLetters", "straße", "STRASSE"},
                                         UpperCaseCase{"greek", "ω", "Ω"}, UpperCaseCase{"empty", "", ""}),
                         CaseName{});

}  // namespace
