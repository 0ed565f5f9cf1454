#!/usr/bin/env bash
# Installs the Debian packages Korvo needs, only those missing, in two tiers:
#   install-deps.sh game   what building the engine and the game and playing it need (make run)
#   install-deps.sh test   that and what the tests, benchmarks, examples check and CI need
#                          (make test, make bench; the default; `bench` names the same tier)
#   install-deps.sh --list game|test   prints the tier's packages, one a line, and installs nothing
# Idempotent: a second run installs nothing. Uses sudo when not run as root.
set -euo pipefail

# The game tier: the build tools and every library the engine links (the game links the whole
# engine), with the GL driver and a font the engine's text falls back on.
game_packages=(
  # build tools, with the compiler cache: the build compiles through it once it is installed, so
  # it comes here and not with the test tier, else `make test` after `make run` would configure
  # another compiler command and compile the whole engine again
  build-essential cmake ninja-build pkg-config ccache
  # windowing, input, audio output and the GL loader, with Mesa's software GL driver
  libsdl2-dev libx11-dev libepoxy-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  # images, fonts, sound files, MIDI
  libpng-dev libjpeg62-turbo-dev libsquish-dev zlib1g-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libsndfile1-dev libfluidsynth-dev
  # video clips (and the music formats libsndfile does not read): FFmpeg's libraries
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  # multiplayer transport (reliable and unreliable sends over UDP)
  libenet-dev
  # mesh simplification
  libmeshoptimizer-dev
  # effects: HLSL to SPIR-V, the SPIR-V optimiser glslang links, SPIR-V to GLSL (shared C library)
  glslang-dev spirv-tools libspirv-cross-c-shared-dev
)

# The test tier, on top of the game tier.
test_packages=(
  # the fuzzing and sanitizer compiler, the formatter, the scripts' language
  git clang clang-format libclang-rt-14-dev python3
  # GL information tools for looking into a machine's GL
  mesa-utils-bin
  # the fonts the text tests measure, the General MIDI soundfont the music tests play
  fonts-liberation timgm6mb-soundfont
  # tests, benchmarks, screenshots
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # the FTP server the FTP tests and benchmark run against
  python3-pyftpdlib
  # peers the benchmarks compare with (bench/ only, never linked into the engine)
  libopenal-dev
  # the model reader the converter tests and benchmark compare with (tests and bench/ only), and
  # the real model files of the converters' real-file tier: assimp's test models and OpenArena's
  # characters and map models (read where installed, never copied into the repository)
  libassimp-dev assimp-testmodels openarena-data
  # the software-rendering peer of the sprite benchmark
  libirrlicht-dev
  # the desktop's opener that ExecuteFile hands documents to
  xdg-utils
  curl
  # real levels for the level module's test tier and the level walk example's check, with
  # openarena-data's scripts and textures (GPL game data, read where installed; tests only)
  openarena-081-maps openarena-oacmp1
  # the zip tool the level module's archive tests write archives with (comments, zip64 records)
  zip
  # the encoders the video and music tests make their clips with (and the benchmark its clip)
  ffmpeg
)

list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
tier="${1:-test}"
case "$tier" in
  game) packages=("${game_packages[@]}") ;;
  test | bench) packages=("${game_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [--list] [game|test|bench]" >&2
    exit 2
    ;;
esac

if [ $list = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
