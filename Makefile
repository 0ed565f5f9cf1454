# Korvo: every target installs what is missing, configures and builds by itself.
#   make run        build and play the game in a window
#   make test       build and run every test headless
#   make test-asan  the same under AddressSanitizer and UBSan
#   make bench      build and run the benchmarks
#   make fuzz       build the libFuzzer targets with clang (build-fuzz) and run each for
#                   FUZZ_SECONDS (default 60), JOBS at once; FUZZ_TARGETS picks some
#   make examples-check  install the engine into a scratch prefix, build examples/ against it
#                   and run each example headless (part of make test)
JOBS      ?= $(shell nproc)
BUILD     ?= build
BUILD_ASAN?= build-asan
BUILD_FUZZ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
BUILD_TYPE?= RelWithDebInfo
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# ccache hits across clones and build folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps configure build test test-asan examples-check run bench fuzz format clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKORVO_WERROR=ON

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVO_HEADLESS=1 KORVO_AUDIO=null \
	  ctest -j $(JOBS) --output-on-failure --timeout 600
	bash scripts/examples-check.sh $(BUILD)

examples-check: build
	bash scripts/examples-check.sh $(BUILD)

$(BUILD_ASAN)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKORVO_SANITIZE=ON -DKORVO_WERROR=ON

test-asan: deps $(BUILD_ASAN)/CMakeCache.txt
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVO_HEADLESS=1 KORVO_AUDIO=null \
	  ctest -j $(JOBS) --output-on-failure --timeout 900

run: build
	@if [ -x $(BUILD)/game/arithmetic-arcade ]; then \
	  cd game && ../$(BUILD)/game/arithmetic-arcade; \
	else \
	  echo "The game is not built yet: the engine library is built in $(BUILD)/."; \
	fi

bench: build
	@set -e; found=0; for b in $(BUILD)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; found=1; echo "== $$b"; \
	  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVO_HEADLESS=1 KORVO_AUDIO=null "$$b"; \
	done; [ $$found = 1 ] || echo "No benchmarks built yet."

$(BUILD_FUZZ)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

fuzz: deps $(BUILD_FUZZ)/CMakeCache.txt
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzzers
	bash tests/fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

format:
	@find src tests game tools bench examples -name '*.cpp' -o -name '*.h' | xargs -r clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
