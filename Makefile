# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD     ?= build
ASAN      ?= build-asan
JOBS      ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: deps build run test unit-asan format-check bench bench-x11 bench-x11-windows clean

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

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
unit-asan: deps
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DHALTERBY_SANITIZE=ON -DHALTERBY_UNIT_TESTS_ONLY=ON
	cmake --build $(ASAN) -j $(JOBS)
	./$(ASAN)/tests/unit_tests --gtest_brief=1

test: build format-check
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) unit-asan

bench: build
	./$(BUILD)/bench/bench_engine

# Escapes and CPU of the confinement on its own Xvfb (takes about a minute).
bench-x11: build
	./$(BUILD)/bench/bench_x11_confinement

# One window listing with 200 managed windows, and the front-application notification latency,
# on its own Xvfb.
bench-x11-windows: build
	./$(BUILD)/bench/bench_x11_windows

clean:
	rm -rf $(BUILD) $(ASAN)
