/*
 * Checks the saved description of what the pointer is confined to: its one-line summary, how well
 * a saved window matches a live one, its mode names, its equality and hashing, and its JSON form.
 * Small builder functions create targets, and tables of named cases feed them to parameterized
 * tests, so a new rule is usually one more row. A target can hold details for several modes at
 * once; the mode alone selects what the summary speaks of, while equality and JSON cover all the
 * details. Text is compared by canonical Unicode equivalence throughout, so scoring, equality and
 * hashing have to agree on it.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "tests/support/ModelPrinters.h"

#include <limits>
#include <string>
#include <vector>

#include "model/ConfinementTarget.h"
#include "platform/common/UnicodeText.h"

using namespace halterby;

namespace {

// "é" precomposed and as "e" with a combining acute accent: the same text to the user.
constexpr const char* kCafeComposed = "Caf\u00e9";
// In UTF-8 this spelling takes six bytes and the composed one five, so a plain byte comparison
// would call them different.
constexpr const char* kCafeDecomposed = "Cafe\u0301";

// Leaves the bundle identifier empty, so a target built here names its application by name only.
ConfinementTarget windowTarget(std::string app, std::string title) {
    ConfinementTarget target;
    target.mode = ConfinementMode::window;
    target.windowSelection = WindowSelection{std::nullopt, std::move(app), std::move(title)};
    return target;
}

// Leaves the display unset; a test that needs one fills in the saved rectangle itself.
ConfinementTarget rectangleTarget(double x, double y, double width, double height) {
    ConfinementTarget target;
    target.mode = ConfinementMode::rectangle;
    target.rectangle = SavedRect{x, y, width, height, std::nullopt};
    return target;
}

// ---- summary

struct SummaryCase {
    // The name becomes part of the generated test's name, so it has to be unique within the table.
    std::string name;
    ConfinementTarget target;
    std::string expected;
};

class SummaryTest : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, DescribesTheTargetInOneLine) {
    EXPECT_EQ(GetParam().target.summary(), GetParam().expected);
}

// Window mode with a rectangle and a display filled in as well. It serves to show that the summary
// ignores details of other modes, and as a full starting point for the equality and round-trip
// tests.
ConfinementTarget windowModeHoldingARectangle() {
    ConfinementTarget target = windowTarget("Mail", "Inbox");
    target.rectangle = SavedRect{1, 2, 3, 4, "UUID"};
    target.displayUUID = "UUID";
    return target;
}

// Passing an empty optional gives display mode with no display chosen.
ConfinementTarget displayTarget(std::optional<std::string> uuid) {
    ConfinementTarget target;
    target.mode = ConfinementMode::display;
    target.displayUUID = std::move(uuid);
    return target;
}

// Changes the mode of a copy and nothing else. With an empty target it produces a mode whose
// detail is missing; with a filled one, details that the new mode does not use.
ConfinementTarget withMode(ConfinementTarget target, ConfinementMode mode) {
    target.mode = mode;
    return target;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Covers the chosen, the missing and the irrelevant detail for the modes. Coordinates are cut
// toward zero, so -0.7 prints as 0 without a minus sign and -1.9 as -1. Values such as -3e12 do
// not fit a 32-bit integer and must still print in full, and values that are not finite are
// printed as words, since converting them to an integer is undefined.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryTest,
    testing::Values(
        SummaryCase{"window", windowTarget("Mail", "Inbox"), "Mail — Inbox"},
        SummaryCase{"windowWithEmptyTitle", windowTarget("Terminal", ""), "Terminal — "},
        SummaryCase{"windowNotChosen", withMode({}, ConfinementMode::window), "No window chosen"},
        SummaryCase{"windowModeSpeaksOnlyOfTheWindow", windowModeHoldingARectangle(), "Mail — Inbox"},
        SummaryCase{"none", ConfinementTarget::none(), "Whichever window is active"},
        SummaryCase{"focusedWindowIgnoresHeldDetails",
                    withMode(windowModeHoldingARectangle(), ConfinementMode::focusedWindow),
                    "Whichever window is active"},
        SummaryCase{"rectangle", rectangleTarget(-1440, 25, 800, 600), "Region 800×600 at (-1440, 25)"},
        SummaryCase{"rectangleTruncatesTowardZero", rectangleTarget(-0.7, -1.9, 800.99, 0.5),
                    "Region 800×0 at (0, -1)"},
        SummaryCase{"rectangleFarOutside", rectangleTarget(-3e12, 9.9e15, 1, 1),
                    "Region 1×1 at (-3000000000000, 9900000000000000)"},
        SummaryCase{"rectangleNotFinite", rectangleTarget(kNaN, kInf, -kInf, 2),
                    "Region -inf×2 at (nan, inf)"},
        SummaryCase{"rectangleNotChosen", withMode({}, ConfinementMode::rectangle), "No region chosen"},
        SummaryCase{"display", displayTarget("37D8832A-2D66-02CA-B9F7-8F30A301B230"), "A specific display"},
        SummaryCase{"displayNotChosen", displayTarget(std::nullopt), "No display chosen"}),
    CaseName{});

// ---- matchScore

WindowInfo live(std::optional<std::string> bundle, std::string app, std::string title) {
    // Builds a window as the system would list it. The id is the same in each one, so no expected
    // score can come from a difference in ids.
    WindowInfo window;
    window.id = 7;
    window.bundleIdentifier = std::move(bundle);
    window.appName = std::move(app);
    window.title = std::move(title);
    return window;
}

// A saved selection, a live window and the score expected between them; zero means that the
// application does not match.
struct ScoreCase {
    std::string name;
    WindowSelection saved;
    WindowInfo window;
    int expected;
};

class MatchScoreTest : public testing::TestWithParam<ScoreCase> {};

// The score is an application part plus a title part. A matching bundle identifier gives 100,
// otherwise a matching name gives 50, and with neither the result is 0 whatever the title. The
// title adds 50 when equal, 20 when the live title contains the saved one and 10 the other way
// round. A live "Inbox (3 unread)" against a saved "Inbox" in the same bundle thus scores 100 + 20
// = 120.
TEST_P(MatchScoreTest, ScoresApplicationThenTitle) {
    EXPECT_EQ(GetParam().saved.matchScore(GetParam().window), GetParam().expected);
}

const std::optional<std::string> kMail = "org.gnome.Evolution";

// An unrelated window of the right bundle (100) ties with an exact title found by name only (100).
// Differing bundles fall back to the name instead of ruling the window out. An empty title earns
// no containment points, although each text contains the empty one; only two empty titles count as
// equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchScoreTest,
    testing::Values(
        ScoreCase{"bundleAndExactTitle", {kMail, "Mail", "Inbox"}, live(kMail, "Mail", "Inbox"), 150},
        ScoreCase{"bundleAndLiveTitleContainsSaved",
                  {kMail, "Mail", "Inbox"},
                  live(kMail, "Mail", "Inbox (3 unread)"),
                  120},
        ScoreCase{"bundleAndSavedTitleContainsLive",
                  {kMail, "Mail", "Inbox (3 unread)"},
                  live(kMail, "Mail", "Inbox"),
                  110},
        ScoreCase{"bundleAndUnrelatedTitle", {kMail, "Mail", "Inbox"}, live(kMail, "Mail", "Drafts"), 100},
        ScoreCase{"bundleWinsOverAppName", {kMail, "Old Name", "Inbox"}, live(kMail, "Mail", "Inbox"), 150},
        ScoreCase{"nameAndExactTitle", {std::nullopt, "Mail", "Inbox"}, live(kMail, "Mail", "Inbox"), 100},
        ScoreCase{"nameAndLiveTitleContainsSaved",
                  {std::nullopt, "Mail", "Inbox"},
                  live(std::nullopt, "Mail", "Inbox (3)"),
                  70},
        ScoreCase{"nameAndSavedTitleContainsLive",
                  {std::nullopt, "Mail", "Inbox (3)"},
                  live(std::nullopt, "Mail", "Inbox"),
                  60},
        ScoreCase{
            "nameAndUnrelatedTitle", {std::nullopt, "Mail", "Inbox"}, live(kMail, "Mail", "Drafts"), 50},
        ScoreCase{"differentBundlesFallBackToName",
                  {"com.example.old", "Mail", "Inbox"},
                  live(kMail, "Mail", "Inbox"),
                  100},
        ScoreCase{"savedBundleLiveNone", {kMail, "Mail", "Inbox"}, live(std::nullopt, "Mail", "Drafts"), 50},
        ScoreCase{"otherApplicationScoresZeroWhateverTheTitle",
                  {std::nullopt, "Mail", "Inbox"},
                  live(std::nullopt, "Notes", "Inbox"),
                  0},
        ScoreCase{"differentBundlesAndNames", {kMail, "Mail", "Inbox"}, live("com.x", "X", "Inbox"), 0},
        ScoreCase{"twoEmptyTitlesAreEqual", {kMail, "Mail", ""}, live(kMail, "Mail", ""), 150},
        ScoreCase{
            "emptySavedTitleAgainstAnyTitle", {std::nullopt, "Mail", ""}, live(kMail, "Mail", "Inbox"), 50},
        ScoreCase{
            "savedTitleAgainstEmptyLiveTitle", {std::nullopt, "Mail", "Inbox"}, live(kMail, "Mail", ""), 50},
        ScoreCase{"containmentIsCaseSensitive",
                  {std::nullopt, "Mail", "inbox"},
                  live(kMail, "Mail", "Inbox (3)"),
                  50},
        ScoreCase{"namesCompareCanonically",
                  {std::nullopt, kCafeDecomposed, "Menu"},
                  live(std::nullopt, kCafeComposed, "Menu"),
                  100},
        ScoreCase{"titlesContainCanonically",
                  {std::nullopt, "Preview", "R\u00e9sum\u00e9"},
                  live(std::nullopt, "Preview", "Re\u0301sume\u0301.pdf"),
                  70}),
    CaseName{});

// ---- modes

TEST(ConfinementMode, ListsEveryModeWithItsNamesAndReadsItsStoredStringBack) {
    // Collects what belongs to one mode, so that a mode added without its strings or icon shows up
    // as a mismatch in a single table.
    struct Row {
        ConfinementMode mode;
        std::string_view stored, title, icon;
    };
    const std::vector<Row> expected{
        {ConfinementMode::window, "window", "Specific Window", "macwindow"},
        {ConfinementMode::focusedWindow, "focusedWindow", "Active Window", "rectangle.on.rectangle"},
        {ConfinementMode::rectangle, "rectangle", "Custom Region", "rectangle.dashed"},
        {ConfinementMode::display, "display", "Whole Display", "display"},
    };
    // A fatal check, because the loop indexes both lists together and would run past the end of
    // the shorter one.
    ASSERT_EQ(allConfinementModes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Row& row = expected[i];
        EXPECT_EQ(allConfinementModes[i], row.mode);
        EXPECT_EQ(storedString(row.mode), row.stored);
        EXPECT_EQ(displayTitle(row.mode), row.title);
        EXPECT_EQ(iconName(row.mode), row.icon);
        // Reading the stored string must return the mode that wrote it, or saved settings would
        // change their meaning on loading.
        EXPECT_EQ(confinementModeFrom(row.stored), row.mode);
    }
    // The lookup is case-sensitive and has no default: an unknown string gives an empty result,
    // which lets decoding fail instead of choosing a mode.
    EXPECT_EQ(confinementModeFrom("Window"), std::nullopt);
    EXPECT_EQ(confinementModeFrom(""), std::nullopt);
}

// Negative sizes lose their sign while the origin stays where it is: 100,50 with -300x-200 becomes
// 100,50 with 300x200. The origin is not shifted to the corner that the negative size pointed to.
TEST(SavedRect, TakesTheOriginAndAbsoluteSizeAndGivesItBackUnchanged) {
    const SavedRect saved = SavedRect::from(Rect{100, 50, -300, -200}, "UUID");
    EXPECT_EQ(saved, (SavedRect{100, 50, 300, 200, "UUID"}));
    EXPECT_EQ(saved.rect(), (Rect{100, 50, 300, 200}));
}

// Keeps only what can recognise the window later: bundle identifier, application name and title. A
// missing identifier stays missing and an empty title stays empty.
TEST(WindowSelection, IsMadeFromTheListedWindow) {
    EXPECT_EQ(WindowSelection::from(live(std::nullopt, "Mail", "Inbox")),
              (WindowSelection{std::nullopt, "Mail", "Inbox"}));
    EXPECT_EQ(WindowSelection::from(live(kMail, "Mail", "")), (WindowSelection{kMail, "Mail", ""}));
}

// ---- canonical equality

struct TextCase {
    std::string name;
    std::string a;
    std::string b;
    bool same;
};

class CanonicalTextTest : public testing::TestWithParam<TextCase> {};

// Runs each pair through the text comparison and then through both record types, so that a record
// comparing one of its fields byte by byte would be caught.
TEST_P(CanonicalTextTest, EquivalentSpellingsAreEqualAndHashAlike) {
    const auto& c = GetParam();
    EXPECT_EQ(sameText(c.a, c.b), c.same);
    // The records built on these texts agree, hash keys included.
    const WindowSelection a{c.a, c.a, c.a};
    const WindowSelection b{c.b, c.b, c.b};
    EXPECT_EQ(a == b, c.same);
    ConfinementTarget ta = displayTarget(c.a);
    ConfinementTarget tb = displayTarget(c.b);
    EXPECT_EQ(ta == tb, c.same);
    // Hashes are compared only for equal values. Unequal values may share a hash, so a demand that
    // they differ could fail without any error in the code.
    if (c.same) {
        EXPECT_EQ(std::hash<WindowSelection>{}(a), std::hash<WindowSelection>{}(b));
        EXPECT_EQ(std::hash<ConfinementTarget>{}(ta), std::hash<ConfinementTarget>{}(tb));
    }
}

// Canonical equivalence joins composed and decomposed forms and ignores the order of marks with
// different combining classes, such as a dot below and a circumflex. It does not join
// compatibility forms, so the "fi" ligature differs from the two letters. Bytes that are not valid
// UTF-8 keep their own values: replacing them all with one substitute character would make \xff
// and \xfe equal.
INSTANTIATE_TEST_SUITE_P(Cases, CanonicalTextTest,
                         testing::Values(TextCase{"identical", "Mail", "Mail", true},
                                         TextCase{"caseMatters", "Mail", "mail", false},
                                         TextCase{"combiningAccent", kCafeComposed, kCafeDecomposed, true},
                                         TextCase{"angstromSign", "\u212b", "\u00c5", true},
                                         TextCase{"hangulJamo", "\u1112\u1161\u11ab", "\ud55c", true},
                                         TextCase{"accentOrderOfDifferentClasses", "a\u0323\u0302",
                                                  "a\u0302\u0323", true},
                                         TextCase{"compatibilityFormsDiffer", "\ufb01", "fi", false},
                                         TextCase{"differentAccents", "e\u0301", "e\u0300", false},
                                         TextCase{"invalidBytesCompareAsBytes", "\xff", "\xfe", false},
                                         TextCase{"sameInvalidBytes", "A\xff\u00e9", "A\xff\u00e9", true}),
                         CaseName{});

// A match has to begin and end between whole characters. Searching in decomposed text alone would
// find "Cafe" inside "Café" and leave the accent behind.
TEST(UnicodeText, ContainmentNeverMatchesHalfACharacter) {
    EXPECT_TRUE(containsText("Re\u0301sume\u0301.pdf", "R\u00e9sum\u00e9"));
    EXPECT_TRUE(containsText("anything", ""));
    EXPECT_FALSE(containsText("Caf\u00e9", "Cafe"));  // the "e" is part of "é"
    EXPECT_FALSE(containsText("Inbox", "inbox"));
}

// Makes six copies and changes one field in each, so a field left out of the comparison makes
// exactly its own variant equal to the base. A field added to the type needs another variant here.
TEST(ConfinementTarget, EqualityCoversEveryField) {
    const ConfinementTarget base = windowModeHoldingARectangle();
    std::vector<ConfinementTarget> variants(6, base);
    variants[0].mode = ConfinementMode::rectangle;
    // The base has its selection and rectangle filled in, which makes the unchecked access through
    // these optionals valid.
    variants[1].windowSelection->bundleIdentifier = "org.gnome.Evolution";
    variants[2].rectangle->height = 5;
    variants[3].rectangle->displayUUID.reset();
    variants[4].displayUUID.reset();
    variants[5].rectangle->displayOrigin = Point{1920, 0};
    // Inequality alone would also hold if nothing ever compared equal; the comparison with a
    // freshly built base afterwards rules that out.
    for (const auto& variant : variants) EXPECT_NE(variant, base) << variant.summary();
    EXPECT_EQ(base, windowModeHoldingARectangle());
}

// ---- JSON

TEST(ConfinementTargetJson, NoneIsTheModeAlone) {
    const auto encoded = encodeJson(ConfinementTarget::none());
    ASSERT_TRUE(encoded) << encoded.error().what();
    EXPECT_EQ(*encoded, R"({"mode":"focusedWindow"})");
    const auto decoded = decodeJson<ConfinementTarget>(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().what();
    EXPECT_EQ(*decoded, ConfinementTarget::none());
}

// Repeats the round trip under each mode with all details filled in, since details of a mode that
// is not selected must survive as well. Quotes, a backslash and characters beyond ASCII test the
// escaping, and fractions such as -1440.25 are exact in binary, so they can be compared directly.
TEST(ConfinementTargetJson, EveryDetailSurvivesARoundTrip) {
    ConfinementTarget target = windowModeHoldingARectangle();
    target.windowSelection->bundleIdentifier = "org.gnome.Evolution";
    target.windowSelection->windowTitle = "Inbox — \"quoted\" \\ ✉";
    target.rectangle = SavedRect{-1440.25, 25, 800, 600.5, "UUID", Point{-1920, 0.5}};
    for (const ConfinementMode mode : allConfinementModes) {
        target.mode = mode;
        const auto encoded = encodeJson(target);
        ASSERT_TRUE(encoded) << encoded.error().what();
        const auto decoded = decodeJson<ConfinementTarget>(*encoded);
        ASSERT_TRUE(decoded) << decoded.error().what();
        EXPECT_EQ(*decoded, target) << *encoded;
    }
}

// Pins the exact text, including the order of the keys. The missing bundle identifier and display
// leave no key behind, whereas the empty title is a real value and is written. A whole number
// appears as -1440, while 25.5 keeps its fraction.
TEST(ConfinementTargetJson, AbsentDetailsAreOmittedAndWholeNumbersHaveNoFraction) {
    ConfinementTarget target = rectangleTarget(-1440, 25.5, 800, 600);
    target.windowSelection = WindowSelection{std::nullopt, "Mail", ""};
    EXPECT_EQ(*encodeJson(target),
              R"({"mode":"rectangle","windowSelection":{"appName":"Mail","windowTitle":""},)"
              R"("rectangle":{"x":-1440,"y":25.5,"width":800,"height":600}})");
}

// Accepted input and the target it should produce, for text that the encoder itself would not
// write in that form.
struct ReadCase {
    std::string name;
    std::string json;
    ConfinementTarget expected;
};

class TargetReadTest : public testing::TestWithParam<ReadCase> {};

// Leniency concerns the form of the input, not its content: what is read must equal a target built
// directly in code.
TEST_P(TargetReadTest, ReadsLeniently) {
    const auto decoded = decodeJson<ConfinementTarget>(GetParam().json);
    ASSERT_TRUE(decoded) << decoded.error().what();
    EXPECT_EQ(*decoded, GetParam().expected);
}

// For optional entries null and a missing key mean the same, and unknown keys are skipped, so text
// with additional entries can still be read. Numbers may take different JSON forms: -1.44e3 is
// -1440 and 8E2 is 800.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetReadTest,
    testing::Values(
        ReadCase{"nullMeansAbsent",
                 R"({"mode":"display","windowSelection":null,"rectangle":null,"displayUUID":null})",
                 displayTarget(std::nullopt)},
        ReadCase{"unknownKeysIgnored", R"({"future":{"x":1},"mode":"focusedWindow","v":2})",
                 ConfinementTarget::none()},
        ReadCase{"anyNumberForm",
                 R"({"mode":"rectangle","rectangle":{"x":-1.44e3,"y":25.0,"width":8E2,"height":600}})",
                 rectangleTarget(-1440, 25, 800, 600)},
        ReadCase{"rectangleWithoutUuid",
                 R"({"mode":"rectangle","rectangle":{"x":0,"y":0,"width":1,"height":2}})",
                 rectangleTarget(0, 0, 1, 2)},
        ReadCase{
            "selectionBundleNull",
            R"({"mode":"window","windowSelection":{"bundleIdentifier":null,"appName":"Mail","windowTitle":""}})",
            windowTarget("Mail", "")}),
    CaseName{});

// Rejected input with the dotted path of the key that caused it; an empty path means that the
// document as a whole could not be used.
struct FailureCase {
    std::string name;
    std::string json;
    std::string path;  // where decoding stopped
};

class TargetDecodeFailureTest : public testing::TestWithParam<FailureCase> {};

// One bad entry rejects the entire target, even if it belongs to a mode that is not selected, so
// callers do not receive a half-filled one. The path lets a message name the entry at fault.
TEST_P(TargetDecodeFailureTest, FailsAsAWholeNamingTheKey) {
    const auto decoded = decodeJson<ConfinementTarget>(GetParam().json);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().path(), GetParam().path) << decoded.error().what();
}

// Null is accepted only for optional entries: it fails for the mode and for a window title. An
// optional entry may be absent but not of another type, so a display UUID of 7 is an error. The
// number 1e999 exceeds the range of a double and is reported with an empty path, unlike a value of
// the wrong type, which is reported under its own key.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetDecodeFailureTest,
    testing::Values(
        FailureCase{"notJson", R"({"mode":)", ""}, FailureCase{"notAnObject", R"(["focusedWindow"])", ""},
        FailureCase{"modeMissing", R"({"displayUUID":"X"})", "mode"},
        FailureCase{"modeNull", R"({"mode":null})", "mode"},
        FailureCase{"modeWrongType", R"({"mode":1})", "mode"},
        FailureCase{"modeUnknown", R"({"mode":"Window"})", "mode"},
        FailureCase{"rectangleWithoutHeight", R"({"mode":"rectangle","rectangle":{"x":0,"y":0,"width":1}})",
                    "rectangle.height"},
        FailureCase{"rectangleNumberAsText",
                    R"({"mode":"rectangle","rectangle":{"x":"0","y":0,"width":1,"height":1}})",
                    "rectangle.x"},
        FailureCase{"numberTooLargeForADouble",
                    R"({"mode":"rectangle","rectangle":{"x":1e999,"y":0,"width":1,"height":1}})", ""},
        FailureCase{"rectangleUuidWrongType",
                    R"({"mode":"rectangle","rectangle":{"x":0,"y":0,"width":1,"height":1,"displayUUID":7}})",
                    "rectangle.displayUUID"},
        FailureCase{"rectangleNotAnObject", R"({"mode":"rectangle","rectangle":[0,0,1,1]})", "rectangle"},
        FailureCase{"selectionWithoutAppName", R"({"mode":"window","windowSelection":{"windowTitle":""}})",
                    "windowSelection.appName"},
        FailureCase{"selectionTitleNull",
                    R"({"mode":"window","windowSelection":{"appName":"A","windowTitle":null}})",
                    "windowSelection.windowTitle"},
        FailureCase{
            "selectionBundleWrongType",
            R"({"mode":"window","windowSelection":{"bundleIdentifier":false,"appName":"A","windowTitle":""}})",
            "windowSelection.bundleIdentifier"},
        FailureCase{"displayUuidWrongType", R"({"mode":"display","displayUUID":{}})", "displayUUID"}),
    CaseName{});

}  // namespace
