#!/usr/bin/env bash
# The level benchmark beside its peer on real levels: for each map (oa_dm4 and ctf_inyard unless
# named; Debian's openarena-081-maps, with the scripts and textures of openarena-data and the other
# archives installed beside them) a self-contained .pk3 is made in a folder of its own (the map as
# the game takes it: from the last archive in name order that holds it, as later archives override
# earlier ones; the ".shader" files that define the scripts its faces use, and every texture it
# names), with the map's first spawn points as views. Both programs read that one file, whose map
# build (archive and CRC) is printed. Then, under one Xvfb server and in the same run, bench_level
# (SDL on X11) and irrlicht_level (Irrlicht's Quake 3 loader and OpenGL driver) in `runs`
# alternating rounds (each round: every map, ours then Irrlicht's): every run of either is a new
# process whose one load is timed (the first of the process on both sides), then its spawn-view
# frames. Last, the medians over the runs and their ratios (ours over Irrlicht's): the load's wall
# time and its processor time (the whole process's, the GL driver's threads included; the steadier
# figure on a shared machine), and the frame's, with its processor time and its draws, and the
# machine's load. LOAD_ONLY=1 leaves the frames out (one frame a view on Irrlicht's side, none on
# ours), for runs over many maps; OTHER=another build folder runs that engine's bench_level too in
# the same rounds (an older engine), after ours, with its own medians and its ratios to Irrlicht's.
#   bench/level_vs_irrlicht.sh [build folder] [runs] [map ...]
set -euo pipefail
build=${1:-build}
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
maps=("$@")
[ ${#maps[@]} -gt 0 ] || maps=(oa_dm4 ctf_inyard)
game=${KORVO_OPENARENA_DIR:-/usr/share/games/openarena/baseoa}
if [ ! -f "$game/pak1-maps.pk3" ]; then
  echo "level_vs_irrlicht: no $game/pak1-maps.pk3 (the openarena-081-maps package)" >&2
  exit 1
fi
work="$build/bench/levels"
mkdir -p "$work"

for map in "${maps[@]}"; do
  mkdir -p "$work/$map"
  python3 - "$game" "$map" "$work/$map/$map.pk3" "$work/$map/views.txt" <<'EOF'
# Packs one map with what it uses, and writes its first spawn points as views (file units: eye,
# then a point ahead of it).
import math, os, re, struct, sys, zipfile
game, name, out, views = sys.argv[1:5]
archives = [zipfile.ZipFile(os.path.join(game, f)) for f in sorted(os.listdir(game)) if f.lower().endswith('.pk3')]
members = [(a, i) for a in archives for i in a.infolist()]
# The map as the game takes it: the last archive that holds it wins.
source, info = [(a, i) for a, i in members if i.filename.lower() == 'maps/%s.bsp' % name][-1]
bsp = source.read(info)
lump = lambda n: struct.unpack_from('<ii', bsp, 8 + 8 * n)
off, length = lump(1)
shaders = {bsp[off + k * 72:off + k * 72 + 64].split(b'\0')[0].decode('latin1').lower() for k in range(length // 72)}
# The scripts: the first definition of a name wins, file by file in archive order.
defined, files, wanted = {}, [], set(shaders)
for a, i in members:
    if not i.filename.lower().endswith('.shader'):
        continue
    text = a.read(i).decode('latin1')
    depth, uses = 0, False
    for line in re.split(r'\r\n|\r|\n', text):
        line = line.split('//')[0].strip()
        if not line:
            continue
        if depth == 0 and line not in '{}':
            script = line.split()[0].lower()
            if script not in defined:
                defined[script] = i.filename
                uses |= script in shaders
        if depth >= 2 or (depth == 1 and line not in '{}'):
            words = line.split()
            if depth >= 2 and words and words[0].lower() in ('map', 'clampmap', 'animmap') and defined.get(script) == i.filename and script in shaders:
                wanted.update(w.lower() for w in words[1 + (words[0].lower() == 'animmap'):])
        depth += line.count('{') - line.count('}')
    if uses:
        files.append((a, i))
stem = lambda n: n.rsplit('.', 1)[0] if '.' in n.rsplit('/', 1)[-1] else n
stems = {stem(w) for w in wanted}
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('maps/%s.bsp' % name, bsp)
    for a, i in files:
        z.writestr(i.filename, a.read(i))
    taken = set()
    for a, i in members:
        n = i.filename.lower()
        if stem(n) in stems and n.endswith(('.tga', '.jpg', '.png')) and n not in taken:
            taken.add(n)
            z.writestr(i.filename, a.read(i))
off, length = lump(0)
spawns = []
for e in re.findall(r'\{([^}]*)\}', bsp[off:off + length].decode('latin1')):
    kv = dict(re.findall(r'"([^"]*)"\s+"([^"]*)"', e))
    if kv.get('classname', '').startswith(('info_player_deathmatch', 'team_CTF_')) and 'origin' in kv:
        x, y, z0 = map(float, kv['origin'].split())
        a = math.radians(float(kv.get('angle', '0')))
        spawns.append('%g %g %g %g %g %g' % (x, y, z0 + 26, x + 100 * math.cos(a), y + 100 * math.sin(a), z0 + 26))
open(views, 'w').write('\n'.join(spawns[:4]) + '\n')
import zlib
print('%s: %d bytes, %d scripts files, %d textures, %d views; the map from %s, %d bytes, CRC %08x' % (
    out, os.path.getsize(out), len(files), len(taken), min(4, len(spawns)), os.path.basename(source.filename),
    len(bsp), zlib.crc32(bsp)))
EOF
done

echo "load: $(uptime)"
log="$work/runs.txt"
filter="LoadPk3Once|SpawnViews" frames=60
if [ "${LOAD_ONLY:-0}" = 1 ]; then filter="LoadPk3Once" frames=1; fi
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build=$1; runs=$2; work=$3; filter=$4; frames=$5; other=$6; shift 6
  for i in $(seq "$runs"); do
    for map in "$@"; do
      # The engine resolves names below its drive root: the map folder.
      KORVO_ROOT="$work/$map" SDL_VIDEODRIVER=x11 KORVO_LEVEL_PK3="$work/$map/$map.pk3" \
        KORVO_LEVEL_MEMBER="maps/$map.bsp" KORVO_LEVEL_VIEWS="$work/$map/views.txt" \
        "$build/bench/bench_level" --benchmark_filter="$filter" 2>/dev/null |
        grep -E "LoadPk3Once|SpawnViews" | sed "s/^/$map korvo: /"
      if [ -n "$other" ]; then
        KORVO_ROOT="$work/$map" SDL_VIDEODRIVER=x11 KORVO_LEVEL_PK3="$work/$map/$map.pk3" \
          KORVO_LEVEL_MEMBER="maps/$map.bsp" KORVO_LEVEL_VIEWS="$work/$map/views.txt" \
          "$other/bench/bench_level" --benchmark_filter="$filter" 2>/dev/null |
          grep -E "LoadPk3Once|SpawnViews" | sed "s/^/$map other: /"
      fi
      "$build/bench/irrlicht_level" "$work/$map/$map.pk3" "maps/$map.bsp" "$frames" "$work/$map/views.txt" \
        2>/dev/null | grep -E "^irrlicht (load|frame)" | sed "s/^/$map /"
    done
  done' bash "$build" "$runs" "$(cd "$work" && pwd)" "$filter" "$frames" \
  "${OTHER:+$(cd "$OTHER" && pwd)}" "${maps[@]}" | tee "$log"
echo "load: $(uptime)"
# Medians over the runs: the load (wall and processor ms) and the spawn-view frame (median ms) of
# each side.
awk '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  # A Google Benchmark counter: its value with the k or M suffix taken out.
  function counter(v) {
    if (v ~ /k$/) return substr(v, 1, length(v) - 1) * 1000
    if (v ~ /M$/) return substr(v, 1, length(v) - 1) * 1000000
    return v + 0
  }
  $2 == "korvo:" && $3 ~ /^LoadPk3Once/ {
    kl[$1] = kl[$1] " " $4
    for (f = 1; f <= NF; f++) if ($f ~ /^process_cpu_ms=/) { sub(/process_cpu_ms=/, "", $f); kc[$1] = kc[$1] " " counter($f) }
  }
  $2 == "other:" && $3 ~ /^LoadPk3Once/ {
    ol[$1] = ol[$1] " " $4
    for (f = 1; f <= NF; f++) if ($f ~ /^process_cpu_ms=/) { sub(/process_cpu_ms=/, "", $f); oc[$1] = oc[$1] " " counter($f) }
  }
  $2 == "korvo:" && $3 ~ /^SpawnViews/ {
    for (f = 1; f <= NF; f++) {
      if ($f ~ /^median_ms=/) { sub(/median_ms=/, "", $f); kf[$1] = kf[$1] " " $f }
      if ($f ~ /^draw_calls=/) { sub(/draw_calls=/, "", $f); kd[$1] = kd[$1] " " counter($f) }
      if ($f ~ /^process_cpu_ms=/) { sub(/process_cpu_ms=/, "", $f); kfc[$1] = kfc[$1] " " counter($f) }
    }
  }
  $2 == "other:" && $3 ~ /^SpawnViews/ {
    for (f = 1; f <= NF; f++) {
      if ($f ~ /^median_ms=/) { sub(/median_ms=/, "", $f); of[$1] = of[$1] " " $f }
      if ($f ~ /^process_cpu_ms=/) { sub(/process_cpu_ms=/, "", $f); ofc[$1] = ofc[$1] " " counter($f) }
    }
  }
  $2 == "irrlicht" && $3 == "load:" { il[$1] = il[$1] " " $4; if ($6 == "cpu") ic[$1] = ic[$1] " " $7 }
  $2 == "irrlicht" && $3 == "frame" {
    for (f = 1; f <= NF; f++) {
      if ($f == "median") il2[$1] = il2[$1] " " $(f + 1)
      if ($f ~ /^draws/) id[$1] = id[$1] " " $(f - 1)
      if ($f == "cpu") { v = $(f + 1); sub(/\)/, "", v); ifc[$1] = ifc[$1] " " v }
    }
  }
  END {
    for (m in kl) {
      a = median(kl[m]); b = median(il[m]); p = median(kc[m]); q = median(ic[m])
      printf "%s: load %.1f ms against %.1f ms (%.2fx), cpu %.1f ms against %.1f ms (%.2fx)", m, a, b, a / b, p, q, (q > 0 ? p / q : 0)
      if (kf[m] != "") {
        c = median(kf[m]); d = median(il2[m]); printf "; spawn-view frame %.2f ms against %.2f ms (%.2fx)", c, d, c / d
        if (kfc[m] != "" && ifc[m] != "") { c = median(kfc[m]); d = median(ifc[m]); printf ", cpu %.2f ms against %.2f ms (%.2fx)", c, d, c / d }
        if (kd[m] != "" && id[m] != "") printf ", %.1f draws against %.1f", median(kd[m]), median(id[m])
      }
      if (ol[m] != "") { e = median(ol[m]); g = median(oc[m]); printf "; other engine: load %.1f ms (%.2fx), cpu %.1f ms (%.2fx)", e, e / b, g, (q > 0 ? g / q : 0) }
      if (of[m] != "") { e = median(of[m]); printf ", spawn-view frame %.2f ms (%.2fx)", e, e / median(il2[m]) }
      if (ofc[m] != "" && ifc[m] != "") { e = median(ofc[m]); printf ", cpu %.2f ms (%.2fx)", e, e / median(ifc[m]) }
      printf "; %d runs\n", split(kl[m], x, " ")
    }
  }' "$log" | sort
