#!/usr/bin/env python3
"""Prints a player spawn point of a level in a .pk3 archive: "x y z angle" in map units (z up),
for the level walk example's --start. The first info_player_deathmatch or info_player_start is
taken; a level with neither gives its first other info_player_ entity (an intermission camera
point, which stands in the air, only then).

usage: level_start.py ARCHIVE MEMBER
"""
import re
import struct
import sys
import zipfile


def main(archive, member):
    with zipfile.ZipFile(archive) as z:
        names = {n.lower(): n for n in z.namelist()}
        data = z.read(names[member.lower()])
    if data[:4] != b"IBSP":
        print(f"{member}: not an IBSP level", file=sys.stderr)
        return 1
    offset, length = struct.unpack_from("<ii", data, 8)  # lump 0: the entities
    text = data[offset:offset + length].decode("latin-1")
    spawns = []
    for block in re.findall(r"\{([^{}]*)\}", text):
        keys = dict(re.findall(r'"([^"]*)"\s+"([^"]*)"', block))
        if keys.get("classname", "").startswith("info_player") and "origin" in keys:
            spawns.append(keys)
    preferred = [k for k in spawns if k["classname"] in ("info_player_deathmatch", "info_player_start")]
    for keys in preferred or spawns:
        x, y, z = (float(v) for v in keys["origin"].split()[:3])
        print(f"{x:g} {y:g} {z:g} {float(keys.get('angle', '0')):g}")
        return 0
    print(f"{member}: no spawn point", file=sys.stderr)
    return 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
