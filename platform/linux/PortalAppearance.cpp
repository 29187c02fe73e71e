/*
 * Decides between dark and light from the desktop portal's color scheme, falling back to GTK's
 * theme variable and settings files. Each call of effectiveAppearance asks the portal again and
 * blocks until it answers or the timeout passes; nothing is cached. The change signal only wakes
 * the observers without handing on the new value, so they have to ask for it themselves.
 */
#include "platform/linux/PortalAppearance.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/linux/AtomicFile.h"
#include "platform/linux/DBusConnection.h"

namespace halterby::desktop {

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

std::string lowerCase(std::string text) {
    // The parameter is unsigned because std::tolower is undefined for negative values other than
    // EOF, which a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Also drops the "\r" that getline leaves on CRLF files: "  dark\r" has first 2 and last 5, giving
// the 4 characters "dark".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// What one settings.ini says, from its [Settings] group.
std::optional<Appearance> settingsFileAppearance(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::optional<Appearance> byThemeName;
    std::optional<bool> prefersDark;
    bool inSettings = false;
    for (std::string line; std::getline(file, line);) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // Every header sets this anew, so keys of other groups are ignored.
            inSettings = line == "[Settings]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inSettings || equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = lowerCase(trimmed(line.substr(equals + 1)));
        if (key == "gtk-application-prefer-dark-theme") {
            prefersDark = value == "1" || value == "true";
        } else if (key == "gtk-theme-name" && !value.empty()) {
            byThemeName = value.find("dark") != std::string::npos ? Appearance::dark : Appearance::light;
        }
    }
    // An explicit wish for dark beats the theme name, but an explicit false does not: false with
    // "Adwaita-dark" is still dark. False counts as light only when no theme is named.
    if (prefersDark == true) return Appearance::dark;
    if (byThemeName) return byThemeName;
    if (prefersDark) return Appearance::light;
    return std::nullopt;
}

// Reads a "u" out of `message`, looking through up to two layers of variants (Read wraps the
// value once more than ReadOne).
std::optional<std::uint32_t> readNestedUnsigned(sd_bus_message* message) {
    // Three passes cover two variants and the value: for a "u" inside two variants, depths 0 and 1
    // enter them and depth 2 reads it.
    for (int depth = 0; depth < 3; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return std::nullopt;
        if (type == SD_BUS_TYPE_UINT32) {
            std::uint32_t value = 0;
            if (sd_bus_message_read_basic(message, SD_BUS_TYPE_UINT32, &value) < 0) return std::nullopt;
            return value;
        }
        if (type != SD_BUS_TYPE_VARIANT ||
            sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) <= 0) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

// Receives SettingChanged; announces only changes of the color scheme.
struct PortalSignal {
    // `self` is the PortalAppearance passed when the match was installed. Returning 0 lets sd-bus
    // go on to other handlers, also for signals that are malformed or about other settings.
    static int settingChanged(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* space = nullptr;
        const char* key = nullptr;
        if (sd_bus_message_read(message, "ss", &space, &key) < 0) return 0;
        if (std::string_view(space) != kNamespace || std::string_view(key) != kKey) return 0;
        static_cast<PortalAppearance*>(self)->observers_.notify();
        return 0;
    }
};

GtkThemeSettings GtkThemeSettings::fromEnvironment() {
    GtkThemeSettings settings;
    // An empty GTK_THEME counts as unset; otherwise it would read as a light theme and keep the
    // settings files from being looked at.
    if (const char* theme = std::getenv("GTK_THEME"); theme != nullptr && *theme != '\0') {
        settings.gtkThemeVariable = theme;
    }
    settings.configHome = desktop::configHome();
    return settings;
}

std::optional<Appearance> gtkThemeAppearance(const GtkThemeSettings& settings) {
    if (settings.gtkThemeVariable) {
        // "Name" or "Name:variant"; either part may say dark.
        return lowerCase(*settings.gtkThemeVariable).find("dark") != std::string::npos ? Appearance::dark
                                                                                       : Appearance::light;
    }
    if (settings.configHome.empty()) return std::nullopt;
    for (const char* version : {"gtk-4.0", "gtk-3.0"}) {
        // A file that is missing or has neither key gives no answer, so the GTK 3 file is tried
        // after the GTK 4 one.
        if (auto found = settingsFileAppearance(settings.configHome / version / "settings.ini")) return found;
    }
    return std::nullopt;
}

PortalAppearance::PortalAppearance(DBusConnection* bus, GtkThemeSettings gtk,
                                   std::chrono::milliseconds timeout)
    : bus_(bus), gtk_(std::move(gtk)), timeout_(timeout) {
    if (bus_ == nullptr) return;
    // Installing the match waits for the bus daemon (not the portal), so no change can slip
    // past between now and the first processing of the bus.
    if (sd_bus_match_signal(bus_->bus(), match_.put(), portalService, portalPath, settingsInterface,
                            "SettingChanged", &PortalSignal::settingChanged, this) < 0) {
        // Without the match no changes are announced, but the color scheme can still be read.
        match_.reset();
    }
}

PortalAppearance::~PortalAppearance() = default;

std::optional<std::uint32_t> PortalAppearance::readColorScheme() {
    if (bus_ == nullptr) return std::nullopt;
    const auto usec =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout_).count());
    // ReadOne came with version 2 of the interface; older portals only have Read.
    for (const char* method : {"ReadOne", "Read"}) {
        sdbus::Message reply;
        sd_bus_error error{};
        sdbus::Message call;
        int r = sd_bus_message_new_method_call(bus_->bus(), call.put(), portalService, portalPath,
                                               settingsInterface, method);
        if (r >= 0) r = sd_bus_message_append(call.get(), "ss", kNamespace, kKey);
        if (r >= 0) r = sd_bus_call(bus_->bus(), call.get(), usec, &error, reply.put());
        std::optional<std::uint32_t> value;
        if (r >= 0) value = readNestedUnsigned(reply.get());
        // Only an unknown method leads to the older call. A timeout or any other error ends here,
        // so an unresponsive portal is not waited for twice.
        const bool tryOlder = r < 0 && sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_METHOD);
        // Has to follow the name check above, since freeing also clears the error.
        sd_bus_error_free(&error);
        if (!tryOlder) return value;
    }
    return std::nullopt;
}

std::optional<Appearance> PortalAppearance::effectiveAppearance() {
    // No answer is treated like 0: both, and any value other than 1 and 2, leave the choice to the
    // GTK settings.
    switch (readColorScheme().value_or(0)) {
        case 1: return Appearance::dark;
        case 2: return Appearance::light;
        default: return gtkThemeAppearance(gtk_);
    }
}

Registration PortalAppearance::observeChanges(std::function<void()> onChange) {
    return observers_.add(std::move(onChange));
}

}  // namespace halterby::desktop
