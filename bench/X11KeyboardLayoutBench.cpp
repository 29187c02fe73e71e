// What naming a key on the current layout costs, on a real X server (its own Xvfb): reading
// the core keyboard's keymap from the server (what re-reading it on every call would cost)
// beside translating one key with the keymap kept until the server reports a change.
// Run: build/bench/bench_x11_keyboard

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QCoreApplication>

#include "platform/common/Xkb.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::x11::X11Connection;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;

constexpr std::uint16_t kLKeyCode = 37;

struct Session {
    std::unique_ptr<XSession> x;
    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    std::unique_ptr<X11Connection> connection;
};

Session* session = nullptr;

void readKeymap(benchmark::State& state) {
    xcb_connection_t* c = session->connection->get();
    const halterby::xkb::Context owned(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    xkb_context* context = owned.get();
    xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    for (auto _ : state) {
        const halterby::xkb::Keymap keymap(
            xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        benchmark::DoNotOptimize(keymap.get());
    }
}
BENCHMARK(readKeymap)->Unit(benchmark::kMicrosecond);

void translateWithKeptKeymap(benchmark::State& state) {
    const halterby::x11::X11KeyboardLayout layout(*session->connection, session->log);
    for (auto _ : state) benchmark::DoNotOptimize(layout.translate(kLKeyCode));
}
BENCHMARK(translateWithKeptKeymap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    XSession::StartError error;
    Session s;
    s.x = XSession::start({"1920x1080x24", WindowManager::none}, error);
    if (!s.x) {
        std::fprintf(stderr, "no X session: %s\n", error.message.c_str());
        return 1;
    }
    s.connection = X11Connection::open(s.x->display(), s.log.main);
    if (!s.connection) return 1;
    session = &s;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
