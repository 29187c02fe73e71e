#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/CaseName.h"

#include "platform/linux/DBusConnection.h"
#include "platform/linux/PortalAppearance.h"
#include "tests/linux/PortalStandIn.h"
#include "tests/linux/PrivateBus.h"
#include "tests/linux/TempDir.h"

using halterby::Appearance;
using halterby::Registration;
using halterby::desktop::DBusConnection;
using halterby::desktop::gtkThemeAppearance;
using halterby::desktop::GtkThemeSettings;
using halterby::desktop::PortalAppearance;

namespace {

constexpr auto kLight = Appearance::light;
constexpr auto kDark = Appearance::dark;

// An unset optional means the source is missing: no variable, or no file written. That differs
// from a file holding only a group header, which exists but states nothing. An empty `expected`
// means no source made a choice.
struct GtkCase {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::string> gtk4Settings;
    std::optional<std::string> gtk3Settings;
    std::optional<Appearance> expected;
};

class GtkThemeTest : public testing::TestWithParam<GtkCase> {};

TEST_P(GtkThemeTest, ReadsTheThemeChoice) {
    const auto& c = GetParam();
    TempDir home;
    for (const auto& [dir, text] :
         {std::pair{"gtk-4.0", c.gtk4Settings}, std::pair{"gtk-3.0", c.gtk3Settings}}) {
        if (!text) continue;
        std::filesystem::create_directories(home.path() / dir);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // gtkThemeAppearance looks for it.
        std::ofstream(home.path() / dir / "settings.ini") << *text;
    }
    EXPECT_EQ(gtkThemeAppearance({c.variable, home.path()}), c.expected);
}

// The cases fix the order of sources: variable, then gtk-4.0, then gtk-3.0. In variableLight the
// variable says Adwaita and the answer is light, although the gtk-4.0 file names Adwaita-dark. In
// gtk4SaysNothing the gtk-4.0 file has no theme key, so gtk-3.0 decides and the answer is dark.
// Within one file the prefer-dark key outweighs a light theme name.
INSTANTIATE_TEST_SUITE_P(
    Cases, GtkThemeTest,
    testing::Values(
        GtkCase{"nothingSet", {}, {}, {}, std::nullopt},
        GtkCase{"variableDarkVariant", "Adwaita:dark", {}, {}, kDark},
        GtkCase{"variableDarkTheme", "Adwaita-Dark", {}, {}, kDark},
        GtkCase{"variableLight", "Adwaita", "[Settings]\ngtk-theme-name=Adwaita-dark\n", {}, kLight},
        GtkCase{"darkThemeName", {}, {}, "[Settings]\ngtk-theme-name = Yaru-dark\n", kDark},
        GtkCase{"lightThemeName", {}, {}, "[Settings]\ngtk-theme-name=Breeze\n", kLight},
        GtkCase{"prefersDark",
                {},
                {},
                "[Settings]\ngtk-theme-name=Breeze\ngtk-application-prefer-dark-theme=1\n",
                kDark},
        GtkCase{"prefersDarkAsWord", {}, {}, "[Settings]\ngtk-application-prefer-dark-theme = true\n", kDark},
        GtkCase{"prefersLightOnly", {}, {}, "[Settings]\ngtk-application-prefer-dark-theme=0\n", kLight},
        GtkCase{"gtk4First",
                {},
                "[Settings]\ngtk-theme-name=Adwaita\n",
                "[Settings]\ngtk-theme-name=Adwaita-dark\n",
                kLight},
        GtkCase{"gtk4SaysNothing", {}, "[Settings]\n", "[Settings]\ngtk-theme-name=Adwaita-dark\n", kDark},
        GtkCase{"otherGroupIgnored", {}, {}, "[Other]\ngtk-theme-name=Adwaita-dark\n", std::nullopt},
        GtkCase{"commentIgnored", {}, {}, "[Settings]\n# gtk-theme-name=Adwaita-dark\n", std::nullopt}),
    CaseName{});

class PortalTest : public testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests may use
    // `connection` and `standIn` without checking them.
    void SetUp() override {
        if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon could not be started; D-Bus tests skipped";
        connection = DBusConnection::open(DBusConnection::Bus::session, bus.address());
        ASSERT_NE(connection, nullptr);
        standIn = std::make_unique<BusStandIn>(bus.address());
        ASSERT_TRUE(standIn->ok());
    }

    // GTK settings that say dark, to tell a fallback from the portal's own answer.
    GtkThemeSettings darkGtk{"Adwaita:dark", {}};
    GtkThemeSettings silentGtk{std::nullopt, {}};

    PrivateBus bus;
    std::unique_ptr<DBusConnection> connection;
    std::unique_ptr<BusStandIn> standIn;
};

// `colorScheme` is the portal's raw number: 0 for no preference, 1 for dark, 2 for light.
struct PortalCase {
    const char* name;
    PortalStandIn::Version version;
    std::uint32_t colorScheme;
    bool gtkSaysDark;
    std::optional<Appearance> expected;
};

// PortalTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class PortalReadTest : public PortalTest, public testing::WithParamInterface<PortalCase> {};

TEST_P(PortalReadTest, ThePortalsStatedPreferenceComesFirst) {
    const auto& c = GetParam();
    PortalStandIn portal(*standIn, c.version, c.colorScheme);
    PortalAppearance appearance(connection.get(), c.gtkSaysDark ? darkGtk : silentGtk);
    // The raw number comes back unchanged, even an unknown 7; only effectiveAppearance interprets
    // it.
    EXPECT_EQ(appearance.readColorScheme(), c.colorScheme);
    EXPECT_EQ(appearance.effectiveAppearance(), c.expected);
}

using V = PortalStandIn::Version;

// Where the portal says dark, GTK is silent, and where it says light, GTK says dark, so a wrong
// source shows in the result. Values 0 and 7 both fall through to GTK.
INSTANTIATE_TEST_SUITE_P(Cases, PortalReadTest,
                         testing::Values(PortalCase{"prefersDark", V::withReadOne, 1, false, kDark},
                                         PortalCase{"prefersLightOverGtk", V::withReadOne, 2, true, kLight},
                                         PortalCase{"noPreferenceFallsBack", V::withReadOne, 0, true, kDark},
                                         PortalCase{"noPreferenceAnywhere", V::withReadOne, 0, false,
                                                    std::nullopt},
                                         PortalCase{"olderPortalDark", V::readOnly, 1, false, kDark},
                                         PortalCase{"olderPortalLight", V::readOnly, 2, true, kLight},
                                         PortalCase{"unknownValue", V::withReadOne, 7, true, kDark}),
                         CaseName{});

// With no portal on the bus the read gives no value, which is distinct from a stated 0. A null
// connection is allowed too and leaves the decision to GTK.
TEST_F(PortalTest, WithoutAPortalTheGtkThemeDecides) {
    PortalAppearance appearance(connection.get(), darkGtk);
    EXPECT_FALSE(appearance.readColorScheme().has_value());
    EXPECT_EQ(appearance.effectiveAppearance(), kDark);
    PortalAppearance noBus(nullptr, darkGtk);
    EXPECT_EQ(noBus.effectiveAppearance(), kDark);
}

TEST_F(PortalTest, AColorSchemeChangeIsAnnouncedAndOtherSettingsAreNot) {
    PortalStandIn portal(*standIn, V::withReadOne, 2);
    PortalAppearance appearance(connection.get(), silentGtk);
    // Declared before the Registration whose callback refers to it, so it outlives the observer
    // even when an assertion leaves the test early.
    int changes = 0;
    Registration observing = appearance.observeChanges([&] { ++changes; });

    portal.change("org.gnome.desktop.interface", "font-name", 3);
    portal.change("org.freedesktop.appearance", "accent-color", 3);
    portal.change("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(processUntil(*connection, [&] { return changes > 0; }));
    EXPECT_EQ(changes, 1);
    // The portal began at 2, light, and GTK is silent, so dark can only come from the new value 1.
    EXPECT_EQ(appearance.effectiveAppearance(), kDark);

    observing.reset();
    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    // A change seen by a second observer shows the first one's signal was handled too.
    int later = 0;
    Registration second = appearance.observeChanges([&] { ++later; });
    portal.change("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(processUntil(*connection, [&] { return later > 0; }));
    EXPECT_EQ(changes, 1);
}

}  // namespace
