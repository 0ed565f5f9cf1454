#!/usr/bin/env bash
# The engine as an outside project meets it: installs the engine of a build folder into a scratch
# prefix, compiles every installed header alone with the flags of korvo.pc, links a program
# through pkg-config, builds examples/ out of tree against the prefix with find_package(Korvo),
# and runs each example headless for a few frames, twice, checking its pictures (a readable
# picture that shows more than the backdrop, the same in both runs). The chat example runs as
# two programs, a host and a guest. The level walk needs OpenArena's levels (openarena-081-maps)
# and is skipped with a message where they are not installed. The README's own programs (its
# example program and its screenshot program, the C++ blocks marked "examples-check") are built
# the same way, and the screenshot program is run and its picture checked.
#
# usage: [JOBS=N] scripts/examples-check.sh [BUILD_FOLDER]   (default: build; N compile jobs,
#        default every processor)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
jobs="${JOBS:-$(nproc)}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/korvo-examples.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
check="$root/scripts/check_screenshot.py"

echo "== install into a scratch prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
pcdir="$(dirname "$(find "$prefix" -name korvo.pc | head -1)")"
export PKG_CONFIG_PATH="$pcdir${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"

echo "== every installed header compiles alone"
cflags="$(pkg-config --cflags korvo)"
(cd "$prefix/include" && find korvo -name '*.h' | sort) |
  xargs -P "$jobs" -I{} sh -c \
    'echo "#include <{}>" | c++ $1 -Wall -Wextra -Werror -fsyntax-only -x c++ - ||
       { echo "installed header {} does not compile alone" >&2; exit 255; }' sh "$cflags"
if find "$prefix/include" -name '*_internal.h' | grep -q .; then
  echo "private headers were installed" >&2
  exit 1
fi

echo "== a program linked through pkg-config"
cat > "$scratch/pc_program.cpp" <<'PROGRAM'
#include <korvo/korvo.h>
void korvo::RunGame() {}
int main(int argc, char** argv) { return korvo::RunEngine(argc, argv); }
PROGRAM
# shellcheck disable=SC2046
c++ "$scratch/pc_program.cpp" -o "$scratch/pc_program" $(pkg-config --cflags --libs korvo)

echo "== the README's programs, linked through pkg-config"
readme_program() {
  # The ```cpp block after the line <!-- examples-check: NAME --> of README.md.
  awk -v mark="<!-- examples-check: $1 -->" '
    $0 == mark { found = 1; next }
    found == 1 && /^```cpp$/ { found = 2; next }
    found == 2 && /^```$/ { exit }
    found == 2 { print }' "$root/README.md" > "$scratch/readme_$1.cpp"
  [ -s "$scratch/readme_$1.cpp" ] || { echo "README.md has no program marked examples-check: $1" >&2; exit 1; }
  # shellcheck disable=SC2046
  c++ "$scratch/readme_$1.cpp" -o "$scratch/readme_$1" $(pkg-config --cflags --libs korvo)
}
readme_program program
readme_program screenshot

echo "== the examples, built against the installed package"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root/examples" -B "$scratch/examples" "${generator[@]}" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$scratch/examples" -j "$jobs" >/dev/null

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KORVO_HEADLESS=1 KORVO_AUDIO=null
run="$scratch/run"
mkdir -p "$run"
cd "$run"
bin="$scratch/examples"

# Runs an example twice (the screenshot named after the run) and checks both pictures.
twice() {
  local name="$1" program="$2"
  shift 2
  for n in 1 2; do "$program" "$@" --screenshot "$name-$n.bmp"; done
  python3 "$check" "$name-1.bmp" "$name-2.bmp"
}

echo "== the README's screenshot: the sprite, drawn inside Sync, is in the grab after it"
"$scratch/readme_screenshot"
python3 "$check" --pixels screenshot.bmp 110,110,ff0000 300,300,000000

echo "== scene3d"
twice scene3d "$bin/scene3d/scene3d" --frames 30
echo "== sprites_sound"
twice sprites_sound "$bin/sprites_sound/sprites_sound" --frames 60

echo "== level_walk"
levels=/usr/share/games/openarena/baseoa/pak1-maps.pk3
if [ -r "$levels" ]; then
  start="$(python3 "$root/scripts/level_start.py" "$levels" maps/oa_dm4.bsp)"
  # shellcheck disable=SC2086
  twice level_walk "$bin/level_walk/level_walk" "$levels" maps/oa_dm4.bsp --start $start --frames 10
else
  echo "skipped: $levels is not installed (scripts/install-deps.sh installs openarena-081-maps)"
fi

echo "== chat (a host and a guest)"
for n in 1 2; do
  port="$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  KORVO_NET_PORT="$port" "$bin/chat/chat" --host --frames 20 --screenshot "chat-host-$n.bmp" &
  host=$!
  status=0
  KORVO_NET_PORT="$port" "$bin/chat/chat" --join 127.0.0.1 --frames 20 --screenshot "chat-guest-$n.bmp" || status=$?
  wait "$host" || status=$?
  [ "$status" = 0 ] || { echo "the chat run $n failed" >&2; exit 1; }
done
python3 "$check" chat-host-1.bmp chat-host-2.bmp
python3 "$check" chat-guest-1.bmp chat-guest-2.bmp
echo "== examples-check passed"
