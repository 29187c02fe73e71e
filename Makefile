# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD     ?= build
ASAN      ?= build-asan
FUZZ      ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS      ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: deps build run test unit-asan fuzz format-check layers-check bench bench-x11 bench-x11-windows \
        bench-footprint bench-activation bench-compare clean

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

# Every include points down the layers (the ports, the model, the services, the core).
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

test: build format-check layers-check
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) unit-asan
	$(MAKE) fuzz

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

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
