# The two commands of the README: `make run` and `make test`; `make fuzz` fuzzes for longer.
#   build/       the program and its tests
#   build-asan/  the same with AddressSanitizer, LeakSanitizer and UBSan (run by `make test`)
#   build-fuzz/  the libFuzzer targets, built with clang (run briefly by `make test`)
BUILD ?= build
ASAN_BUILD ?= $(BUILD)-asan
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: run test fuzz deps build asan-build fuzz-build clean

deps:
	@bash scripts/deps.sh

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

$(ASAN_BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DTAVREL_ASAN=ON $(CMAKE_FLAGS)

$(FUZZ_BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAVREL_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)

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

# Every fuzz target for FUZZ_SECONDS at once: make fuzz FUZZ_SECONDS=600
fuzz: fuzz-build
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
