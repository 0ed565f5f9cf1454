#!/usr/bin/env bash
# Installs the Debian packages Korvo needs to build, test and run, only those missing.
# Idempotent: a second run installs nothing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config git clang clang-format libclang-rt-14-dev
  # windowing, input, audio output and the GL loader
  libsdl2-dev libx11-dev libepoxy-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 mesa-utils-bin
  # images, fonts, sound files, MIDI
  libpng-dev libjpeg62-turbo-dev libsquish-dev zlib1g-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation
  libsndfile1-dev libfluidsynth-dev timgm6mb-soundfont
  # multiplayer transport (reliable and unreliable sends over UDP)
  libenet-dev
  # mesh simplification
  libmeshoptimizer-dev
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
  # effects: HLSL to SPIR-V, the SPIR-V optimiser glslang links, SPIR-V to GLSL (shared C library)
  glslang-dev spirv-tools libspirv-cross-c-shared-dev
)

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
