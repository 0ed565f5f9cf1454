#!/usr/bin/env bash
# Time to the game's window on a fresh clone: clones a commit of this repository into a scratch
# folder, runs one make target there with the compiler cache off (every object compiled), then
# starts the game under a private Xvfb server and waits until its window is shown. Prints the
# make's wall and CPU time, the targets it built, the time from the game's start to its window,
# and the machine's load (sampled every 30 s) while it ran. The packages are assumed installed.
#
# usage: bench/first_run.sh COMMIT MAKE_TARGET [JOBS]
#   bench/first_run.sh HEAD game 4     # what make run builds now
#   bench/first_run.sh <older> build 4  # what make run built when it built every target
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
commit="${1:?commit}" target="${2:?make target}" jobs="${3:-4}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/korvo-first-run.XXXXXX")"
load_pid="" xvfb="" game=""
cleanup() {
  for p in $game $xvfb $load_pid; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

git clone -q "$repo" "$scratch/korvo"
cd "$scratch/korvo"
git checkout -q "$commit"
(while true; do cut -d' ' -f1 /proc/loadavg; sleep 30; done) > "$scratch/load" &
load_pid=$!

export CCACHE_DISABLE=1
TIMEFORMAT="make $target JOBS=$jobs: wall %R s, user %U s, system %S s"
time make "$target" JOBS="$jobs" > "$scratch/make.log" 2>&1 || { tail -20 "$scratch/make.log"; exit 1; }
echo "targets built: $(grep -c '^\[[0-9]*/[0-9]*\]' "$scratch/make.log" || true)"

Xvfb -displayfd 3 -screen 0 1280x1024x24 3> "$scratch/display" > /dev/null 2>&1 &
xvfb=$!
while [ ! -s "$scratch/display" ]; do sleep 0.1; done
display=":$(cat "$scratch/display")"
start=$(date +%s.%N)
(cd game && DISPLAY="$display" SDL_AUDIODRIVER=dummy exec ../build/game/arithmetic-arcade > /dev/null 2>&1) &
game=$!
shown=0
while [ $shown = 0 ]; do
  kill -0 "$game" 2> /dev/null || { echo "the game ended before it showed a window"; exit 1; }
  for id in $(DISPLAY="$display" xwininfo -root -children 2> /dev/null | awk '/^ +0x/ {print $1}'); do
    DISPLAY="$display" xwininfo -id "$id" 2> /dev/null | grep -q IsViewable && shown=1
  done
  [ $shown = 1 ] || sleep 0.05
done
echo "game start to window: $(echo "$(date +%s.%N) - $start" | bc) s"
awk '{s += $1; n++; if ($1 > m) m = $1} END {if (n) printf "load (1 min) while it ran: mean %.1f, max %.1f\n", s / n, m}' "$scratch/load"
