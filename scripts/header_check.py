#!/usr/bin/env python3
"""Checks that every public module header reads as a reference for programs: the commands first,
grouped under their banners, and the engine's wiring in one section at the end, opened by the
banner "// ==== Engine wiring: ...".

A module header is a header at the top of a module's folder under src/ (not a *_internal.h, not a
platform service) that declares the module's entry points. In each one:
- the wiring banner stands exactly once;
- no wiring is declared before it: the entry points every module has (Constructor, Destructor,
  SetErrorHandler, PassCoreData, RefreshD3D, FillLinks, Update), the hooks the core's frame calls
  through the link table, the registrations by which modules hand each other services
  (Register..., Bind...) and the record accessors they share (Get...Record);
- nothing a program calls is declared after it: no name of the wiring section is called, with its
  module's namespace, by game/, examples/ or the code of README.md.

usage: header_check.py [SOURCE_FOLDER]   (default: the folder above this script)
Prints each failure and exits with 1 when there is one.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
WIRING_BANNER = re.compile(r"^// ==== Engine wiring\b")

# What the start-up chain calls in every module (and the image module's sprite link).
ENTRY_POINTS = {"Constructor", "Destructor", "SetErrorHandler", "PassCoreData", "RefreshD3D", "FillLinks",
                "Update", "LinkSpriteFunctions"}
# The hooks the core's frame runs through the link table, before, in and after the camera loop.
FRAME_HOOKS = {"FrameHook", "DrawSprites", "CaptureSpriteBackdrop", "RestoreSpriteBackdrop",
               "StartCameraRender", "StartCameraRenderCleared", "NextCameraRender", "NextCameraRenderPrepared",
               "GetRenderCameraNumber", "GetNextCameraNumber", "HandleCameraPass", "DrawOpaqueMatrices",
               "DrawTransparentMatrices", "DrawParticles", "CollideWorldSlots", "RenderWorld", "UpdateWorldSlots",
               "UpdateAndDrawObjects", "DrawTransparentObjects", "DrawLockedObjects", "BeginStencilEffects",
               "EndStencilEffects", "SaveAutoCollisionState", "ResolveAutoCollision"}
SERVICE_NAMES = re.compile(r"^(?:Register|Bind)[A-Z]\w*$|^Get\w+Record$")
# Lines at namespace scope that declare no function.
NOT_A_FUNCTION = re.compile(r"^(?:using|struct|class|enum|constexpr|namespace|static_assert|template|typedef)\b")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def is_wiring(name):
    return name in ENTRY_POINTS or name in FRAME_HOOKS or bool(SERVICE_NAMES.match(name))


def declarations(lines):
    """(line number, function name) of every function declared at namespace scope. A declaration
    starts at the beginning of its line; its continuation lines and the members of a struct are
    indented."""
    for number, line in enumerate(lines, 1):
        if not line or line[0] in " \t/#{}" or NOT_A_FUNCTION.match(line):
            continue
        m = re.search(r"([A-Za-z_]\w*)\s*\(", line)
        if m:
            yield number, m.group(1)


def module_headers():
    src = os.path.join(ROOT, "src")
    for module in sorted(os.listdir(src)):
        folder = os.path.join(src, module)
        if module == "platform" or not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if name.endswith(".h") and not name.endswith("_internal.h"):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    lines = f.read().splitlines()
                decls = list(declarations(lines))
                if any(n in ENTRY_POINTS - {"Update"} for _, n in decls):
                    yield os.path.relpath(path, ROOT), lines, decls


def program_text():
    """The code of the programs built on the engine: game/, examples/ and the README's code blocks."""
    parts = []
    for folder in ("game", "examples"):
        for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
            for n in sorted(names):
                if n.endswith((".cpp", ".h")):
                    with open(os.path.join(dirpath, n), encoding="utf-8") as f:
                        parts.append(f.read())
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        parts += re.findall(r"^```cpp\n(.*?)^```", f.read(), re.M | re.S)
    return "\n".join(parts)


def main():
    programs = program_text()
    headers = list(module_headers())
    if not headers:
        fail("no module header found under src/")
    for path, lines, decls in headers:
        banners = [i for i, line in enumerate(lines, 1) if WIRING_BANNER.match(line)]
        if len(banners) != 1:
            fail(f"{path}: {len(banners)} wiring banners ('// ==== Engine wiring ...'), expected one")
            if not banners:
                continue
        start = banners[0]
        # The module's namespace is the one the header closes last.
        namespace = re.findall(r"^\}  // namespace korvo::(\w+)$", "\n".join(lines), re.M)[-1:]
        if not namespace:
            fail(f"{path}: no closing '}}  // namespace korvo::<module>' line")
        for number, name in decls:
            if number < start and is_wiring(name):
                fail(f"{path}:{number}: {name} is engine wiring but stands among the program's commands")
            if number > start and namespace and re.search(rf"\b{namespace[0]}::{name}\s*\(", programs):
                fail(f"{path}:{number}: {name} is called by a program but stands in the engine wiring")
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print(f"{len(headers)} module headers: commands first, wiring in one section at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
