#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build folder (make fuzz): each for SECONDS with
# -rss_limit_mb=2048, JOBS at once, seeded from tests/fuzz/corpus/<target>/ and the inputs of
# tests/fuzz/regression/<target>/ of at most 64 KB (a larger seed lets every input libFuzzer makes
# grow that long and slows the whole run; make test replays those), in <build>/fuzz-runs/<target>/
# (new inputs in corpus/, crashes, leaks, timeouts, out-of-memory and slow inputs in artifacts/,
# the output in log). Then prints one line a target: executions, coverage and features, corpus
# size, faults, contained faults, slow inputs, peak RSS. Fails when any target reported a crash,
# leak, timeout or out-of-memory input. A contained fault is an artifact the target's log does not
# report: a child process crashed (the effect compiler runs glslang in one, and takes its crash as
# a compile error) and libFuzzer's handler, which the child inherits, wrote the input; the target
# itself carried on.
#   tests/fuzz/run.sh BUILD-FOLDER SECONDS JOBS [TARGET...]
set -euo pipefail
build="$(cd "$1" && pwd)"
seconds="$2"
jobs="$3"
shift 3
source="$(cd "$(dirname "$0")/../.." && pwd)"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz-targets.txt"
fi

run_one() {
  local t="$1" work="$build/fuzz-runs/$1"
  rm -rf "$work/artifacts" "$work/tmp" "$work/regression"
  mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp" "$work/regression"
  local seeds=("$source/tests/fuzz/corpus/$t" "$work/regression")
  if [ -d "$source/tests/fuzz/regression/$t" ]; then
    find "$source/tests/fuzz/regression/$t" -maxdepth 1 -type f -size -65k -exec cp {} "$work/regression/" \;
  fi
  # The harnesses that start the engine run it headless; every temporary folder stays in $work.
  (cd "$work" && TMPDIR="$work/tmp" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVO_HEADLESS=1 \
    KORVO_AUDIO=null LIBGL_ALWAYS_SOFTWARE=1 "$build/$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=30 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" \
    > "$work/log" 2>&1) || true
  rm -rf "$work/tmp"
}
export -f run_one
export build seconds source

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${jobs} at once"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

failed=0
printf '%-24s %12s %6s %6s %7s %7s %9s %5s %8s\n' target executions cov ft corpus faults contained slow peak-rss
for t in "${targets[@]}"; do
  work="$build/fuzz-runs/$t"
  final() { sed -n "s/^stat::$1: *//p" "$work/log" | tail -1; }
  last="$(grep -E '^#[0-9]+' "$work/log" | tail -1 || true)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")"
  corpus="$(find "$work/corpus" -type f | wc -l)"
  faults=0 contained=0
  for a in $(find "$work/artifacts" -type f ! -name 'slow-unit-*'); do
    if grep -qF "$a" "$work/log"; then faults=$((faults + 1)); else contained=$((contained + 1)); fi
  done
  slow="$(find "$work/artifacts" -type f -name 'slow-unit-*' | wc -l)"
  printf '%-24s %12s %6s %6s %7s %7s %9s %5s %6sMB\n' "$t" "$(final number_of_executed_units)" "${cov:-?}" \
    "${ft:-?}" "$corpus" "$faults" "$contained" "$slow" "$(final peak_rss_mb)"
  [ "$faults" -eq 0 ] || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: inputs that showed a fault are in $build/fuzz-runs/<target>/artifacts/ (the log beside it has the report)"
fi
exit "$failed"
