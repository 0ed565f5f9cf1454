# Korvo: every target installs what is missing, configures and builds by itself.
#   make run        build the game alone and play it in a window (installs the game's packages)
#   make game       the same without starting it
#   make test       build everything and run every test headless (installs the test tier too)
#   make test-asan  the same under AddressSanitizer and UBSan
#   make bench      build everything and run the benchmarks
#   make fuzz       build the libFuzzer targets with clang (build-fuzz) and run each for
#                   FUZZ_SECONDS (default 60), JOBS at once; FUZZ_TARGETS picks some
#   make examples-check  install the engine into a scratch prefix, build examples/ against it
#                   and run each example headless (part of make test)
#   make fx-corpus  korvo-fxcheck over every .fx file below FX_CORPUS (default ../shared/corpus/fx),
#                   one line a file and the totals (not part of make test)
# Variables: JOBS (parallel compile jobs, default: every core), BUILD (the build folder, default
# build), BUILD_ASAN (the sanitizer build folder), BUILD_TYPE (the plain build's CMake build type),
# FX_CORPUS (the folder of effect files make fx-corpus checks).
JOBS      ?= $(shell nproc)
BUILD     ?= build
BUILD_ASAN?= build-asan
BUILD_FUZZ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
BUILD_TYPE?= RelWithDebInfo
FX_CORPUS ?= $(abspath $(CURDIR)/../shared/corpus/fx)
# Looked up when a recipe runs, after the packages (Ninja among them) are installed.
CMAKE_GEN = $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# ccache hits across clones and build folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

# A folder configured before keeps the generator it was made with.
CMAKE_ARGS = $(if $(wildcard $(BUILD)/CMakeCache.txt),,$(CMAKE_GEN)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKORVO_WERROR=ON
# True when CMake has generated the build folder's build files: build.ninja (Ninja) or Makefile
# (Unix Makefiles), written by the generate step, after a configure that succeeded.
GENERATED = { [ -f $(BUILD)/build.ninja ] || [ -f $(BUILD)/Makefile ]; }

.PHONY: all deps deps-game configure configure-game build game test test-asan examples-check run \
        bench fuzz fx-corpus format clean

all: build

deps-game:
	@bash scripts/install-deps.sh game

deps:
	@bash scripts/install-deps.sh test

# The build folder has two tiers. The game's configures it without the tests and benchmarks
# (KORVO_TESTS=OFF: no GoogleTest, no benchmark libraries) when nothing is there yet, and leaves a
# folder configured with them as it is. The test tier turns them on once, after its packages are
# installed, so that CMake finds them.
configure-game: deps-game
	@$(GENERATED) || cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DKORVO_TESTS=OFF

configure: deps
	@{ grep -qs '^KORVO_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt && $(GENERATED); } || \
	  cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DKORVO_TESTS=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The game's program and what it links (the engine library), nothing else.
game: configure-game
	cmake --build $(BUILD) --target arithmetic-arcade -j $(JOBS)

test: build
	cd $(BUILD) && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVO_HEADLESS=1 KORVO_AUDIO=null \
	  ctest -j $(JOBS) --output-on-failure --timeout 600
	JOBS=$(JOBS) bash scripts/examples-check.sh $(BUILD)

examples-check: build
	JOBS=$(JOBS) bash scripts/examples-check.sh $(BUILD)

$(BUILD_ASAN)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKORVO_SANITIZE=ON -DKORVO_WERROR=ON

test-asan: deps $(BUILD_ASAN)/CMakeCache.txt
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVO_HEADLESS=1 KORVO_AUDIO=null \
	  ctest -j $(JOBS) --output-on-failure --timeout 900

# The game runs from its folder, where its Pics and Sounds are.
run: game
	cd game && $(abspath $(BUILD))/game/arithmetic-arcade

bench: build
	@set -e; found=0; for b in $(BUILD)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; found=1; echo "== $$b"; \
	  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVO_HEADLESS=1 KORVO_AUDIO=null "$$b"; \
	done; [ $$found = 1 ] || echo "No benchmarks built yet."

# The effect checker over a folder of effect files; the folder need not exist.
fx-corpus: configure-game
	@bash scripts/fx-corpus.sh "$(FX_CORPUS)" $(BUILD) $(JOBS)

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
