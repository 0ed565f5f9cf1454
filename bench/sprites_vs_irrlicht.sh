#!/usr/bin/env bash
# The sprite benchmark beside its single-threaded peer in one run: bench_sprites (headless, the
# offscreen driver, finished by the present) and irrlicht_software_sprites with Burning's Video,
# in alternating rounds, so that the load of the machine weighs on both alike. Prints each
# round's medians (wall clock and the CPU time of every thread) and the machine's load.
#   bench/sprites_vs_irrlicht.sh [build folder] [rounds] [workload]
# The workload is part of a name: "20000" (the default), "10000", "150", "empty".
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
workload=${3:-20000}
case "$workload" in
  20000) ours='Sprites20000Of16x16/present:1' ;;
  10000) ours='Sprites10000Of128x120/present:1' ;;
  150) ours='Sprites150Of128x120/present:1' ;;
  empty) ours='EmptyFrame/present:1' ;;
  *) echo "unknown workload: $workload" >&2; exit 2 ;;
esac
uptime
for i in $(seq "$rounds"); do
  SDL_VIDEODRIVER=offscreen KORVO_HEADLESS=1 "$build/bench/bench_sprites" --benchmark_filter="$ours" 2>/dev/null |
    sed -n 's/.*cpu_ms=\([0-9.]*\) median_ms=\([0-9.]*\).*/korvo     median \2 ms   cpu \1 ms/p'
  "$build/bench/irrlicht_software_sprites" burnings "$workload" | grep median |
    sed 's/^.*median/burnings  median/'
done
uptime
