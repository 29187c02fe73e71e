# The two entry points: `make run` and `make test`. Both install what is missing first.
# `make package` builds the Debian package; `make install PREFIX=…` installs from the build.
BUILD     ?= build
PACKAGE_BUILD ?= build-package
PREFIX    ?= /usr/local
ASAN      ?= build-asan
FUZZ      ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS      ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: deps build run test unit-asan fuzz format-check layers-check bench bench-x11 bench-x11-windows \
        bench-footprint bench-activation bench-compare bench-ctl bench-sway bench-gnome bench-gnome48 bench-kwin install package clean debian13 lint-extension

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# With a display, Halterby starts in your session; without one, a scripted tour runs on a
# private virtual desktop and reports what happened.
run: build
	@if [ -n "$${DISPLAY:-}" ]; then ./$(BUILD)/app/halterby; else ./scripts/demo $(BUILD)/app/halterby $(BUILD)/demo-screenshot.png; fi

format-check: deps
	./scripts/check-format

# The GNOME Shell extension's JavaScript, both formats, with ESLint from the npm registry.
lint-extension: deps
	./scripts/lint-extension

# Every include points down the layers (the ports and platform/common, the model, the services,
# the core), and each backend uses only the ports, platform/common and its own folder.
layers-check:
	./scripts/check-layers

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
unit-asan: deps
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DHALTERBY_SANITIZE=ON -DHALTERBY_UNIT_TESTS_ONLY=ON
	cmake --build $(ASAN) -j $(JOBS)
	./$(ASAN)/tests/unit_tests --gtest_brief=1

# Arbitrary bytes into the settings decoder, with clang's libFuzzer, for FUZZ_SECONDS. New
# inputs go to $(FUZZ)/corpus (the seeds in tests/fuzz/corpus stay as they are); a crashing input
# is saved in $(FUZZ)/artifacts and fails the run.
fuzz: deps
	cmake -S . -B $(FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DHALTERBY_FUZZ=ON -DHALTERBY_UNIT_TESTS_ONLY=ON
	cmake --build $(FUZZ) -j $(JOBS)
	mkdir -p $(FUZZ)/corpus $(FUZZ)/artifacts
	./$(FUZZ)/tests/fuzz/settings_decode_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -max_len=16384 \
	  -dict=tests/fuzz/SettingsDecodeFuzz.dict -artifact_prefix=$(FUZZ)/artifacts/ -print_final_stats=1 \
	  $(FUZZ)/corpus tests/fuzz/corpus

test: build format-check layers-check lint-extension
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) unit-asan
	$(MAKE) fuzz
	$(MAKE) debian13

# The build and the unit, interface, program and GNOME backend tests again on Debian 13 (GCC 14,
# Qt 6.8), in a chroot kept in /var/cache/halterby/debian13 and made there on first use.
debian13:
	HALTERBY_LANE_JOBS=$(JOBS) ./scripts/debian13-lane

bench: build
	./$(BUILD)/bench/bench_engine
	./$(BUILD)/bench/bench_settings

# Escapes and CPU of the confinement on its own Xvfb (takes about a minute).
bench-x11: build
	./$(BUILD)/bench/bench_x11_confinement

# One window listing with 200 managed windows, and the front-application notification latency,
# on its own Xvfb.
bench-x11-windows: build
	./$(BUILD)/bench/bench_x11_windows

# The running program's start-up time, idle CPU while locked (over a minute) and memory, on
# its own Xvfb.
bench-footprint: build
	./$(BUILD)/bench/bench_footprint

# How soon the lock follows the active window under each window manager, each on its own Xvfb.
bench-activation: build
	./$(BUILD)/bench/bench_activation_latency

# The X11 benchmarks above for BASE (default: the previous commit) and the work tree, side by
# side in one run.
BASE ?= HEAD~1
bench-compare: deps
	./scripts/bench-compare $(BASE)

# Escapes under sway, and a pointer left outside while held: pushes from inside, locks raised with
# the pointer around the window, entries on diagonals and focus switches onto its corners, in the
# program's own headless sway.
bench-sway: build
	./$(BUILD)/bench/bench_sway_confinement

bench-gnome: build
	./$(BUILD)/bench/bench_gnome_confinement

# Escapes under KWin 6 with Halterby's plugin, built and run in the Debian 13 chroot.
bench-kwin:
	./scripts/debian13-lane bench-kwin

# The GNOME escape benchmark on GNOME Shell 48, in the Debian 13 lane.
bench-gnome48:
	./scripts/debian13-lane bench-gnome

# halterbyctl status, from start to exit, against a Halterby on a private bus.
bench-ctl: build
	./$(BUILD)/bench/bench_ctl_status

# Both programs, the desktop entry, icons, AppStream metadata, the D-Bus interface description
# and the manual pages, under PREFIX (and DESTDIR, when given).
install: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS) --target halterby halterbyctl halterby_documents
	cmake --install $(BUILD)

# The Debian package, built as the tests build it (stripped when packed) but without tests,
# with Debian's hardening flags and with warnings left as warnings, then checked with lintian. The .deb lands in $(PACKAGE_BUILD).
package:
	./scripts/install-deps --packaging
	DEB_BUILD_MAINT_OPTIONS=hardening=+all CXXFLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(PACKAGE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALTERBY_TESTS=OFF -DHALTERBY_WERROR=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack
	lintian --fail-on error $(PACKAGE_BUILD)/halterby*.deb

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(PACKAGE_BUILD)
