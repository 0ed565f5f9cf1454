#!/usr/bin/env bash
# The level benchmark beside its peer on one .pk3 and one GL driver: korvo-levelgen writes a
# 20 000-face level (the recipe bench_level uses), then bench_level's load and frame benchmarks
# (SDL on X11) and irrlicht_level (Irrlicht's Quake 3 loader and OpenGL driver) run under one Xvfb
# server, each `runs` times.
#   bench/level_vs_irrlicht.sh [build folder] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-3}
# A relative name: the engine resolves names from its working folder (never into the real /tmp).
pk3="$build/bench/level20k.pk3"
trap 'rm -f "$pk3"' EXIT
"$build/tools/levelgen/korvo-levelgen" --faces 20000 --rooms 20 "$pk3"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
  for i in \$(seq $runs); do
    SDL_VIDEODRIVER=x11 KORVO_LEVEL_PK3='$pk3' '$build/bench/bench_level' \
      --benchmark_filter='LoadPk3|DrawFrame/./0' 2>/dev/null | grep -E 'LoadPk3|DrawFrame'
    '$build/bench/irrlicht_level' '$pk3' 60
  done"
