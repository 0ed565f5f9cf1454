#!/usr/bin/env bash
# bench_object_draw's moving objects beside its peers: under one Xvfb server, in alternating
# rounds, BM_MovingObjects (the engine, SDL on X11), irrlicht_objects (Irrlicht's scene manager and
# OpenGL driver) and gl_object_loop (a bare OpenGL 3.3 loop over the same buffers), each at every
# count, `rounds` times; each prints "<who> objects <count>: wall <ms> cpu <ms> frames <n>" (the
# medians of its frames: wall time and main-thread CPU). A second build folder (for instance a
# Release build of an older engine) runs its bench_object_draw in the same rounds, named "before".
# With SHARED=1 the engine and the bare loop also run with the objects in shared buffers
# ("korvo-shared", "bare-shared"; by default each object has buffers of its own, in both). Then the
# median of each program's rounds and of each round's ratios, with the machine's load before and
# after.
#   bench/objects_vs_irrlicht.sh [build folder] [rounds] [frames] [other build folder]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
frames=${3:-60}
before=${4:-}
for p in bench_object_draw irrlicht_objects gl_object_loop; do
  if [ ! -x "$build/bench/$p" ]; then
    echo "objects_vs_irrlicht: no $build/bench/$p (Google Benchmark, Irrlicht and a Release build are needed)" >&2
    exit 1
  fi
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "load: $(uptime)"
shared=${SHARED:-0}
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build=$1; rounds=$2; frames=$3; before=$4; shared=$5
  korvo() {  # the engine of build folder $1, named $2, objects in shared buffers or not ($3)
    SDL_VIDEODRIVER=x11 "$1/bench/bench_object_draw" --benchmark_filter="BM_MovingObjects/$count/$3/" \
      2>/dev/null | grep -E "^korvo(-shared)? objects" | sed "s/^korvo/$2/"
  }
  for r in $(seq "$rounds"); do
    for count in 1000 10000; do
      for s in 0 $([ "$shared" = 1 ] && echo 1); do
        korvo "$build" korvo $s
        [ -z "$before" ] || korvo "$before" before $s
        SDL_VIDEODRIVER=x11 "$build/bench/gl_object_loop" "$count" "$frames" $s 2>/dev/null | grep -E "^bare(-shared)? objects"
      done
      "$build/bench/irrlicht_objects" "$count" "$frames" 2>/dev/null | grep -E "^irrlicht objects"
    done
  done' bash "$build" "$rounds" "$frames" "$before" "$shared" | tee "$log"
echo "load: $(uptime)"
# The medians over the rounds, and the ratios the goal names.
python3 - "$log" <<'PY'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    m = re.match(r'([\w-]+) objects (\d+): wall ([\d.]+) cpu ([\d.]+)', line)
    if m:
        runs.setdefault((m[1], int(m[2])), []).append((float(m[3]), float(m[4])))
med = {k: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v)) for k, v in runs.items()}
for count in sorted({c for _, c in med}):
    print('%d objects (median of rounds):' % count)
    names = ('korvo', 'before', 'bare', 'korvo-shared', 'before-shared', 'bare-shared', 'irrlicht')
    for who in names:
        if (who, count) in med:
            w, c = med[(who, count)]
            print('  %-14s wall %7.2f ms  cpu %7.2f ms' % (who, w, c))
    for who in names[:2] + names[3:5]:
        loop = 'bare-shared' if who.endswith('-shared') else 'bare'
        if (who, count) in med and ('irrlicht', count) in med and (loop, count) in med:
            w, c = med[(who, count)]
            print('  %-14s wall / irrlicht %.2f  cpu / %s %.2f' % (who, w / med[('irrlicht', count)][0], loop, c / med[(loop, count)][1]))
            # The same ratios round by round: the programs of one round ran seconds apart, so
            # these follow the machine's drift better than the ratio of the medians does.
            ours, irr, bare = runs[(who, count)], runs[('irrlicht', count)], runs[(loop, count)]
            n = min(len(ours), len(irr), len(bare))
            wall = sorted(ours[i][0] / irr[i][0] for i in range(n))
            cpu = sorted(ours[i][1] / bare[i][1] for i in range(n))
            print('  %-14s by round: wall / irrlicht %.2f (%.2f - %.2f)  cpu / %s %.2f (%.2f - %.2f)' %
                  (who, statistics.median(wall), wall[0], wall[-1], loop, statistics.median(cpu), cpu[0], cpu[-1]))
PY
