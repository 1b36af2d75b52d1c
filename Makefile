# The two commands of the README: `make run` and `make test`; `make check` is the quick loop
# (everything but the e2e, soak, fuzz and packaging tests); `make fuzz` fuzzes for longer.
# The trees are configured from the presets of CMakePresets.json (default, asan, fuzz).
#   build/       the program and its tests
#   build-asan/  the same with AddressSanitizer, LeakSanitizer and UBSan (run by `make test`)
#   build-fuzz/  the libFuzzer targets, built with clang (run briefly by `make test`)
BUILD ?= build
ASAN_BUILD ?= $(BUILD)-asan
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: run test check fuzz deps build asan-build fuzz-build clean

deps:
	@bash scripts/deps.sh

$(BUILD)/build.ninja: CMakeLists.txt CMakePresets.json | deps
	cmake --preset default -B $(BUILD) $(CMAKE_FLAGS)

$(ASAN_BUILD)/build.ninja: CMakeLists.txt CMakePresets.json | deps
	cmake --preset asan -B $(ASAN_BUILD) $(CMAKE_FLAGS)

$(FUZZ_BUILD)/build.ninja: CMakeLists.txt CMakePresets.json | deps
	cmake --preset fuzz -B $(FUZZ_BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

asan-build: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD)

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD)

run: build
	@bash scripts/run.sh $(BUILD)/tavrel

test: build asan-build fuzz-build
	@bash scripts/test.sh $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc) -LE '^(e2e|soak|fuzz|packaging)$$'

# Every fuzz target for FUZZ_SECONDS at once: make fuzz FUZZ_SECONDS=600
fuzz: fuzz-build
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
