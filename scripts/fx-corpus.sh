#!/usr/bin/env bash
# make fx-corpus: korvo-fxcheck over every .fx file below a folder (its subfolders too), then the
# totals. Each file is checked by a run of its own, JOBS at a time, so that a file that takes the
# checker down or holds it past the time limit is a line of its own and the others are still
# checked. The lines name the files from the folder and come in the order of their names.
#   scripts/fx-corpus.sh FOLDER [BUILD] [JOBS]
# A folder that does not exist is said and is no failure (the corpus is not on every machine).
set -euo pipefail

folder="${1:?usage: fx-corpus.sh FOLDER [BUILD] [JOBS]}"
build="${2:-build}"
jobs="${3:-1}"
limit=300  # seconds a file may take

if [ ! -d "$folder" ]; then
  echo "fx-corpus: there is no folder $folder; nothing to check (FX_CORPUS=folder names the folder)"
  exit 0
fi
cmake --build "$build" --target korvo-fxcheck -j "$jobs" >/dev/null
checker="$(cd "$build" && pwd)/tools/fxcheck/korvo-fxcheck"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$folder"
find . -type f -name '*.fx' -printf '%P\n' | LC_ALL=C sort >"$scratch/files"
count=$(wc -l <"$scratch/files")
if [ "$count" -eq 0 ]; then
  echo "fx-corpus: no .fx file below $folder"
  exit 0
fi

# One file: its line from the checker, or what became of the run.
check_one() {
  local n="$1" file
  file="$(sed -n "${n}p" "$scratch/files")"
  local status=0
  timeout --kill-after=10 "$limit" "$checker" "$file" >"$scratch/$n" || status=$?
  case "$status" in
    0 | 1) ;;
    124 | 137) echo "$file: not created: the checker was stopped after $limit s" >"$scratch/$n" ;;
    *) echo "$file: not created: the checker ended with status $status" >"$scratch/$n" ;;
  esac
}
export -f check_one
export scratch checker limit
seq "$count" | xargs -P "$jobs" -n 1 bash -c 'check_one "$0"'

for n in $(seq "$count"); do cat "$scratch/$n"; done | tee "$scratch/lines"
awk '
  { files++ }
  /: created, [0-9]+\/[0-9]+ techniques valid, / {
    created++
    match($0, /: created, [0-9]+\/[0-9]+ techniques valid, /)
    split(substr($0, RSTART + 11, RLENGTH - 11), t, /[\/ ]/)
    valid += t[1]; techniques += t[2]
    if ($0 ~ /techniques valid, drawn$/) drawn++
  }
  END {
    printf "files %d, created %d, techniques valid %d/%d, drawn %d\n", files, created, valid, techniques, drawn
  }' "$scratch/lines"
