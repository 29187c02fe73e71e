/*
 * Runs the shell's sockets, file locks, signal handling and bundled images against the real system
 * rather than a simulated one. Callbacks that come through the Qt event loop need main to create
 * the application object first, and spinUntil then turns that loop until the callback has been
 * seen. The tests that touch files each make a TempDir of their own, so they share no paths.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "app/QtDesktopPorts.h"
#include "app/SingleInstance.h"
#include "app/UnixSignalHandler.h"
#include "tests/linux/TempDir.h"

using halterby::app::LaunchLock;
using halterby::app::SingleInstance;
using halterby::app::UnixSignalHandler;

namespace {

/// Runs the event loop until `done` holds or a generous bound passes.
bool spinUntil(const std::function<bool()>& done) {
    // Five seconds turn a callback that does not come into a failed expectation instead of a hang.
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again after the loop, so a condition met in the last pass counts even past the
    // deadline.
    return done();
}

TEST(SingleInstance, LaterLaunchReachesTheRunningOne) {
    TempDir dir;
    const auto path = dir.path() / "instance";
    SingleInstance first(path);
    // Nobody listens at the path yet, so the request finds no instance to reach.
    EXPECT_FALSE(first.askRunningInstanceToOpenMain());
    ASSERT_TRUE(first.listen()) << first.error();
    int requests = 0;
    first.onOpenMainRequested = [&] { ++requests; };

    SingleInstance second(path);
    EXPECT_TRUE(second.askRunningInstanceToOpenMain());
    EXPECT_TRUE(spinUntil([&] { return requests == 1; }));
}

TEST(SingleInstance, StaleSocketIsReplaced) {
    TempDir dir;
    const auto path = dir.path() / "instance";
    // A socket file with nobody behind it, as a killed instance leaves.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // bind creates the socket file and close leaves it behind, which makes the path stale.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));
    SingleInstance next(path);
    EXPECT_FALSE(next.askRunningInstanceToOpenMain());
    EXPECT_TRUE(next.listen()) << next.error();
}

TEST(LaunchLock, KeepsOtherLaunchesOutUntilItIsGone) {
    TempDir dir;
    const auto file = dir.path() / "launch.lock";
    const auto otherCanLock = [&] {
        // flock belongs to the open file description, so a second open conflicts even within one
        // process.
        const int fd = ::open(file.c_str(), O_RDWR);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Closing also drops a lock just taken, so the probe leaves nothing held.
        if (fd >= 0) ::close(fd);
        return locked;
    };
    {
        const LaunchLock lock(file);
        ASSERT_TRUE(lock.isHeld());
        EXPECT_FALSE(otherCanLock());
    }
    EXPECT_TRUE(otherCanLock());
    // The parent directory does not exist, so no lock file can be opened there.
    EXPECT_FALSE(LaunchLock(dir.path() / "missing" / "launch.lock").isHeld())
        << "and never waits for nothing";
}

TEST(UnixSignalHandler, DeliversTerminationSignalsOnTheLoop) {
    std::vector<int> received;
    UnixSignalHandler handler([&](int number) { received.push_back(number); });
    // The handler must exist by now, since SIGTERM would by default end the test process.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
}

TEST(QtResourceImages, BothIconsAreBundledAndPremultiplied) {
    halterby::app::QtResourceImages images;
    for (const char* name : {"icon-light", "icon-dark"}) {
        const auto image = images.loadImage(name);
        ASSERT_TRUE(image) << name << " is not bundled";
        EXPECT_EQ(image->width, 256);
        EXPECT_EQ(image->height, 256);
        ASSERT_EQ(image->pixels.size(), 256U * 256U);
        // Every image is premultiplied: no colour exceeds its alpha. The soft edges of the
        // drawing are what would show it.
        bool hasSoftEdges = false;
        std::size_t brighterThanAlpha = 0;
        for (const std::uint32_t pixel : image->pixels) {
            // Alpha is the top byte: 0x80402010 has alpha 128 and colours 64, 32 and 16, which
            // pass.
            const std::uint32_t alpha = pixel >> 24;
            hasSoftEdges = hasSoftEdges || (alpha > 0 && alpha < 255);
            for (const int shift : {16, 8, 0}) {
                if (((pixel >> shift) & 0xFF) > alpha) ++brighterThanAlpha;
            }
        }
        // An opaque pixel cannot fail the colour check, so partly transparent ones must be
        // present.
        EXPECT_TRUE(hasSoftEdges) << name;
        EXPECT_EQ(brighterThanAlpha, 0U) << name;
    }
    EXPECT_FALSE(images.loadImage("no-such-icon"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
