// Cost of reading and writing the settings record with 50 profiles: what loading at start and
// every debounced save pay. Run: build/bench/bench_settings

#include <benchmark/benchmark.h>

#include <string>

#include "model/Settings.h"

namespace {

using namespace halterby;

/// A well-used installation: a saved window target and 50 profiles of every mode, with
/// non-ASCII names as real applications have.
Settings settingsWithProfiles(int count) {
    Settings settings;
    settings.lastTarget = {ConfinementMode::window,
                           WindowSelection{"org.gnome.Nautilus", "Files", "Home — Documents"},
                           SavedRect{-1440, 25, 800, 600, "37D8832A-2D66-02CA-B9F7-8F30A301B230"}, "724"};
    for (int i = 0; i < count; ++i) {
        Profile profile = Profile::makeNew();
        // The dash and the ö are multi-byte in UTF-8, so the name takes more bytes than it has
        // characters.
        profile.name = "Spiel Nr. " + std::to_string(i) + " — Größe";
        profile.bundleIdentifier = "steam_app_" + std::to_string(1000 + i);
        profile.appName = profile.name;
        // Modes go round by index: profile 0 gets the first, and the index that equals the number
        // of modes starts again at the first. The cast keeps the remainder unsigned.
        profile.mode = allConfinementModes[static_cast<std::size_t>(i) % allConfinementModes.size()];
        profile.windowTitleHint = "Launcher";
        // The other modes leave the rectangle as makeNew() gave it. The half pixel puts a
        // fractional width in the record.
        if (profile.mode == ConfinementMode::rectangle) profile.rectangle = SavedRect{0, 0, 1920.5, 1080, {}};
        settings.profiles.push_back(std::move(profile));
    }
    return settings;
}

// The settings are built before the loop, so only encoding is timed.
void BM_EncodeSettings50Profiles(benchmark::State& state) {
    const Settings settings = settingsWithProfiles(50);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto encoded = encodeSettings(settings);
        bytes = encoded->size();
        // Keeps the compiler from dropping work whose result is otherwise unused.
        benchmark::DoNotOptimize(encoded);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    // Total over the run: 1,000 iterations of a 20,000-byte record count as 20,000,000 bytes, from
    // which the library derives throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeSettings50Profiles);

// Decodes what encodeSettings produced once, ahead of the timed loop.
void BM_DecodeSettings50Profiles(benchmark::State& state) {
    const std::string encoded = *encodeSettings(settingsWithProfiles(50));
    for (auto _ : state) {
        auto decoded = decodeSettings(encoded);
        if (!decoded) state.SkipWithError("the record did not decode");
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = static_cast<double>(encoded.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_DecodeSettings50Profiles);

}  // namespace

BENCHMARK_MAIN();
