#!/usr/bin/env python3
"""Checks that README.md still tells the truth about the tree:

- its two commands: the README shows `make run` and `make test`; `make run` installs the game's
  tier of scripts/install-deps.sh, builds the game's program alone and starts it; `make test`
  installs the test tier; the game configures with the test tier switched off and its build needs
  no package outside the game's tier (where dpkg can tell); `make run` configures only a folder
  where nothing is generated yet (a folder `make test` configured keeps its tests), and `make test`
  only one without its tests; the compiler cache comes with the game's tier and both tiers compile
  the engine with the same commands, so `make test` after `make run` builds only the tests;
- the Make settings: every variable the Makefile takes from the command line (`?=`) is named in
  the README;
- the environment table: every setting the engine reads (each getenv in src/) is a row with a
  default, and every row is read somewhere;
- the error table: every error number a module header names (an `Err...`/`Error...` constant, a
  number of a "Codes" paragraph, any number of a header comment that falls inside a block of the
  table's numbers) and every number src/ records by a literal or an `Err...` constant is in it;
- what the README says of SetSyncRate agrees with core/core.h.

usage: readme_check.py [SOURCE_FOLDER]   (default: the folder above this script)
Prints each failure and exits with 1 when there is one.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def section(readme, heading):
    """The text under a heading (any level) up to the next heading of the same or a higher level."""
    m = re.search(r"^(#+) " + re.escape(heading) + r"\s*$", readme, re.M)
    if not m:
        fail(f"README.md has no heading '{heading}'")
        return ""
    level = len(m.group(1))
    rest = readme[m.end():]
    end = re.search(r"^#{1,%d} " % level, rest, re.M)
    return rest[: end.start()] if end else rest


def table_rows(text):
    """The rows of the first Markdown table in `text`, as lists of cell texts (header row and the
    separator row left out)."""
    rows = []
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith("|"):
            if rows:
                break
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        if all(re.fullmatch(r":?-+:?", c) for c in cells):
            continue
        rows.append(cells)
    return rows[1:]


def source_files(folder, exts=(".cpp", ".h", ".c")):
    for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
        for n in sorted(names):
            if n.endswith(exts):
                yield os.path.join(dirpath, n)


def rel(path):
    return os.path.relpath(path, ROOT)


# ---- The two commands ------------------------------------------------------------------------

def dry_run(target):
    """The commands `make -n target` would run, in a scratch build folder."""
    # Run from make test, the outer make's settings would reach this one: it starts clean.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    with tempfile.TemporaryDirectory() as scratch:
        r = subprocess.run(["make", "-n", "-C", ROOT, target, "BUILD=" + os.path.join(scratch, "b")],
                           capture_output=True, text=True, env=env)
    if r.returncode != 0:
        fail(f"make -n {target} failed: {r.stderr.strip()}")
    return r.stdout


def tier(name):
    r = subprocess.run(["bash", os.path.join(ROOT, "scripts/install-deps.sh"), "--list", name],
                       capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"install-deps.sh --list {name} failed: {r.stderr.strip()}")
        return []
    return r.stdout.split()


def check_commands(readme):
    block = section(readme, "Two commands")
    code = re.search(r"```\n(.*?)```", block, re.S)
    lines = [l.split("#")[0].strip() for l in code.group(1).splitlines()] if code else []
    for command in ("make run", "make test"):
        if command not in lines:
            fail(f"the README's two commands no longer show '{command}'")

    run = dry_run("run")
    if "install-deps.sh game" not in run:
        fail("make run does not install the game's tier (install-deps.sh game)")
    if re.search(r"install-deps\.sh( test| bench)?\s*$", run, re.M):
        fail("make run installs the test tier")
    builds = [l for l in run.splitlines() if "cmake --build" in l]
    if not builds or any("--target arithmetic-arcade" not in l for l in builds):
        fail("make run builds more than the game's program: " + "; ".join(builds))
    steps = [l for l in run.splitlines() if not l.startswith("make")]
    if not steps or "arithmetic-arcade" not in steps[-1]:
        fail("make run does not end by starting the game")
    test = dry_run("test")
    if not re.search(r"install-deps\.sh test\s*$", test, re.M):
        fail("make test does not install the test tier (install-deps.sh test)")
    if "ctest" not in test or "examples-check.sh" not in test:
        fail("make test no longer runs ctest and the examples check")

    game, everything = tier("game"), tier("test")
    if game and not set(game) <= set(everything):
        fail("the test tier does not hold the game's: " + " ".join(sorted(set(game) - set(everything))))
    check_game_configures(set(game))
    check_build_folder_tiers()
    check_engine_compiles_alike(set(game))


def check_build_folder_tiers():
    """`make run` configures a build folder only when nothing is generated there yet, so a folder
    `make test` configured keeps its tests; `make test` turns them on in a folder the game's tier
    configured. Run for real with a `cmake` that records its calls in place of CMake's, and an
    `apt-get` and a `sudo` that do nothing, so that a tier's missing package is not installed here."""
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    cases = [
        # (what the folder holds, make target, the tests setting cmake is called with or None)
        ("nothing", "configure-game", "-DKORVO_TESTS=OFF"),
        ("tests on, Ninja", "configure-game", None),
        ("tests on, Unix Makefiles", "configure-game", None),
        ("tests off, Ninja", "configure-game", None),
        ("nothing", "configure", "-DKORVO_TESTS=ON"),
        ("tests off, Ninja", "configure", "-DKORVO_TESTS=ON"),
        ("tests on, Ninja", "configure", None),
        ("tests on, configured but not generated", "configure", "-DKORVO_TESTS=ON"),
    ]
    for holds, target, expected in cases:
        with tempfile.TemporaryDirectory() as scratch:
            build, calls, bin_dir = (os.path.join(scratch, n) for n in ("b", "calls", "bin"))
            os.makedirs(build)
            os.makedirs(bin_dir)
            for name, script in (("cmake", 'echo "$*" >> "%s"' % calls), ("apt-get", "exit 0"),
                                 ("sudo", 'exec "$@"')):
                fake = os.path.join(bin_dir, name)
                with open(fake, "w") as f:
                    f.write("#!/bin/sh\n" + script + "\n")
                os.chmod(fake, 0o755)
            if holds != "nothing":
                with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
                    f.write("KORVO_TESTS:BOOL=%s\n" % ("ON" if "tests on" in holds else "OFF"))
                generated = {"Ninja": "build.ninja", "Unix Makefiles": "Makefile"}.get(holds.split(", ")[-1])
                if generated:
                    open(os.path.join(build, generated), "w").close()
            r = subprocess.run(["make", "-s", "-C", ROOT, target, "BUILD=" + build],
                               capture_output=True, text=True,
                               env=dict(env, PATH=bin_dir + os.pathsep + env.get("PATH", "")))
            if r.returncode != 0:
                fail(f"make {target} on a folder holding {holds} failed: {r.stderr.strip()[-500:]}")
                continue
            called = open(calls).read().splitlines() if os.path.exists(calls) else []
            if expected is None and called:
                fail(f"make {target} configures a folder holding {holds} again: cmake {called[0]}")
            elif expected and not any(expected in c.split() for c in called):
                fail(f"make {target} on a folder holding {holds} does not configure it with {expected}")


def engine_compile_commands(folder, tests):
    """The commands that compile the engine library's sources in a scratch configure of one tier,
    the scratch folder's path replaced by BUILD; None when that tier does not configure here."""
    flag = "-DKORVO_TESTS=" + ("ON" if tests else "OFF")
    r = subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja", flag], capture_output=True, text=True)
    if r.returncode != 0:
        return None
    commands = subprocess.run(["ninja", "-C", folder, "-t", "commands", "korvo"],
                              capture_output=True, text=True).stdout
    return sorted(l.replace(folder, "BUILD") for l in commands.splitlines()
                  if " -c " in l and "/src/" in l)


def check_engine_compiles_alike(game):
    """`make test` after `make run` compiles only the tests: the compiler launcher CMakeLists.txt
    puts before the compiler (the compiler cache) is installed by the game's tier, not only by the
    test tier (else the second configure finds it, changes every command and the whole engine is
    compiled again), and a configure with the tests on compiles the engine with the same commands
    as one without them."""
    cmake = read("CMakeLists.txt")
    used = re.search(r"set\(CMAKE_CXX_COMPILER_LAUNCHER \$\{(\w+)\}\)", cmake)
    found = used and re.search(r"find_program\(" + used.group(1) + r"\s+(\S+?)\)", cmake)
    if used and not found:
        fail("CMakeLists.txt sets a compiler launcher this check cannot trace to a program")
    elif found:
        program = found.group(1)
        package = program
        path = shutil.which(program)
        if path and shutil.which("dpkg-query"):
            owned = owners({path, os.path.realpath(path)})
            names = owned.get(path) or owned.get(os.path.realpath(path))
            if names:
                package = sorted(names)[0]
        if package not in game:
            fail(f"the compiler launcher {program} comes only with the test tier: the configure of "
                 f"`make test` after `make run` changes every compile command (add {package} to the "
                 "game's tier of scripts/install-deps.sh)")
    if not shutil.which("cmake") or not shutil.which("ninja"):
        print("skipped comparing the tiers' compile commands: cmake or ninja is not installed")
        return
    with tempfile.TemporaryDirectory() as scratch:
        off = engine_compile_commands(os.path.join(scratch, "game"), False)
        on = engine_compile_commands(os.path.join(scratch, "test"), True)
    if off is None or on is None:
        print("skipped comparing the tiers' compile commands: a tier does not configure here")
    elif not off:
        fail("the game's configure has no compile commands for the engine library")
    elif off != on:
        differ = sorted(set(off) ^ set(on))
        fail("the engine compiles with other commands once the tests are on, so `make test` after "
             "`make run` compiles it again: " + differ[0][:300])


def owners(paths):
    """Debian package names owning each path, by dpkg -S (one call for all of them)."""
    r = subprocess.run(["dpkg-query", "-S"] + sorted(paths), capture_output=True, text=True)
    found = {}
    for line in r.stdout.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        pkgs, path = line.split(": ", 1)
        found.setdefault(path.strip(), set()).update(p.strip().split(":")[0] for p in pkgs.split(","))
    return found


def with_dependencies(packages):
    """The packages and everything they depend on, as the installed packages say."""
    seen, todo = set(), set(packages)
    while todo:
        seen |= todo
        r = subprocess.run(["dpkg-query", "-W", "-f=${Depends}, ${Pre-Depends}\n"] + sorted(todo),
                           capture_output=True, text=True)
        found = set()
        for field in re.split(r"[,|]", r.stdout):
            name = field.strip().split(" ")[0].split(":")[0]
            if name:
                found.add(name)
        todo = found - seen
    return seen


def check_game_configures(game):
    """The game configures with the test tier switched off and its packages out of reach, and
    what compiling and linking the game reads comes from the game's tier."""
    if not shutil.which("cmake") or not shutil.which("ninja"):
        print("skipped the game's configure: cmake or ninja is not installed")
        return
    with tempfile.TemporaryDirectory() as scratch:
        r = subprocess.run(["cmake", "-S", ROOT, "-B", scratch, "-G", "Ninja", "-DKORVO_TESTS=OFF",
                            "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                            "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"],
                           capture_output=True, text=True)
        if r.returncode != 0:
            fail("the game does not configure without the test tier:\n" + r.stderr[-3000:])
            return
        targets = subprocess.run(["ninja", "-C", scratch, "-t", "targets", "all"],
                                 capture_output=True, text=True).stdout
        if "arithmetic-arcade" not in targets:
            fail("the game's program is not a target of the game's configure")
        tests = sorted({m.group(1) for m in re.finditer(r"^(test_\w+|bench_\w+):", targets, re.M)})
        if tests:
            fail("the configure without the test tier still has test targets: " + " ".join(tests[:10]))
        commands = subprocess.run(["ninja", "-C", scratch, "-t", "commands", "arithmetic-arcade"],
                                  capture_output=True, text=True).stdout
    for peer in ("gtest", "gmock", "benchmark", "assimp", "Irrlicht", "openal"):
        if re.search(r"[/-]l?(lib)?" + peer, commands):
            fail(f"building the game reads {peer}, which only the test tier installs")
    if not shutil.which("dpkg-query"):
        print("skipped the game's packages: dpkg is not installed")
        return
    read = set()
    for token in commands.split():
        token = re.sub(r"^-(I|isystem)", "", token)
        if token.startswith("/usr/") and not token.startswith("/usr/bin/") and \
                token.rstrip("/") not in ("/usr/include", "/usr/lib/x86_64-linux-gnu", "/usr/lib"):
            read.add(token.rstrip("/"))
    allowed = with_dependencies(game)
    # dpkg knows a file by the path its package gave (/lib or /usr/lib on a merged /usr).
    found = owners(read | {p[len("/usr"):] for p in read})
    for path in sorted(read):
        pkgs = found.get(path) or found.get(path[len("/usr"):])
        if pkgs is None:
            fail(f"building the game reads {path}, which no Debian package holds")
        elif not pkgs & allowed:
            fail(f"building the game reads {path} of {', '.join(sorted(pkgs))}, which the game's tier "
                 "of scripts/install-deps.sh does not install")


# ---- Make settings ---------------------------------------------------------------------------

def check_make_settings(readme):
    named = set(re.findall(r"`([A-Z][A-Z0-9_]*)`", readme))
    for m in re.finditer(r"^([A-Z_]+)\s*\?=", read("Makefile"), re.M):
        if m.group(1) not in named:
            fail(f"the Makefile takes {m.group(1)} from its command line; the README does not name it")


# ---- Environment -----------------------------------------------------------------------------

def settings_read():
    """Every environment setting src/ reads: {name: first place}. A getenv whose name is no literal
    takes the names of the string literals on its line and the three lines above it (a loop over a
    list of names)."""
    found = {}
    for path in source_files("src"):
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for i, line in enumerate(lines):
            code = line.split("//")[0]
            for m in re.finditer(r"\b(?:secure_getenv|SDL_getenv|getenv)\s*\(\s*([^)]*)\)", code):
                arg = m.group(1).strip()
                lit = re.fullmatch(r'"([^"]+)"', arg)
                names = [lit.group(1)] if lit else re.findall(r'"([A-Z][A-Z0-9_]*)"', "\n".join(lines[max(0, i - 3): i + 1]))
                if not names:
                    fail(f"{rel(path)}:{i + 1}: cannot tell which setting this getenv reads")
                for n in names:
                    found.setdefault(n, f"{rel(path)}:{i + 1}")
    return found


def check_environment(readme):
    rows = table_rows(section(readme, "Environment settings"))
    documented = {}
    for cells in rows:
        for name in re.findall(r"`([A-Z][A-Z0-9_]*)`", cells[0]):
            documented[name] = cells
    read_here = settings_read()
    for name, where in sorted(read_here.items()):
        if name not in documented:
            fail(f"{where} reads {name}, which the README's table of environment settings does not name")
        elif len(documented[name]) < 3 or not documented[name][1]:
            fail(f"the README's row of {name} gives no default")
    for name in sorted(set(documented) - set(read_here)):
        fail(f"the README's table of environment settings names {name}, which nothing in src/ reads")


# ---- Error numbers ---------------------------------------------------------------------------

def error_table(readme):
    listed = set()
    for cells in table_rows(section(readme, "Errors")):
        listed.update(int(n) for n in re.findall(r"\*\*(\d+)\*\*", " ".join(cells[1:])))
    if not listed:
        fail("the README's error table lists no numbers")
    return listed


def blocks(numbers):
    """Runs of listed numbers with gaps below 10, as (first, last)."""
    runs = []
    for n in sorted(numbers):
        if runs and n - runs[-1][1] < 10:
            runs[-1][1] = n
        else:
            runs.append([n, n])
    return runs


def comment_paragraphs(text):
    """The comment paragraphs of a header: runs of lines holding a // comment, each with the line
    number it starts at."""
    paragraph, start = [], 0
    for i, line in enumerate(text.splitlines() + [""]):
        if "//" in line:
            if not paragraph:
                start = i + 1
            paragraph.append(line[line.index("//") + 2:])
        elif paragraph:
            yield start, " ".join(paragraph)
            paragraph = []


BOUND = re.compile(r"(?:\.\.|\bto |\bup to )$")


# Words after a number that make it a quantity, not an error number.
UNIT = re.compile(r"\s*(?:-|bytes?\b|bits?\b|ms\b|milli|seconds?\b|Hz\b|pixels?\b|characters?\b|"
                  r"units?\b|times\b|frames?\b|entries\b|elements\b|floats\b|degrees\b|percent\b|%|"
                  r"x\b|lines?\b|rows?\b|cells?\b|vertices\b|indices\b|triangles\b|[KMG]i?B\b)")


def numbers_in(text):
    """The numbers of a text that may be error numbers: 2 to 4 digits, no bound of a range ("1 to
    24", "0..255") and no quantity ("108 bytes", "a 100-unit cell")."""
    out = []
    for m in re.finditer(r"(?<![\w.-])(\d{2,4})(?![\w.])", text):
        before, after = text[: m.start()], text[m.end():]
        if BOUND.search(before) or re.match(r"\s*(?:\.\.|to\b)", after) or UNIT.match(after):
            continue
        out.append(int(m.group(1)))
    return out


CONSTANT = re.compile(r"\b(?:Err|Error)[A-Za-z0-9_]*\s*=\s*(\d+)")


def public_headers():
    for path in source_files("src", (".h",)):
        r = rel(path)
        if r.startswith("src/platform/") or r.endswith("_internal.h"):
            continue
        if os.path.dirname(r).count("/") != 1:  # the top of a module folder only
            continue
        yield path


def check_errors(readme):
    listed = error_table(readme)
    runs = blocks(listed)
    for path in public_headers():
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for m in CONSTANT.finditer(text):
            if int(m.group(1)) not in listed:
                line = text[: m.start()].count("\n") + 1
                fail(f"{rel(path)}:{line}: error constant {m.group(0)} is not in the README's error table")
        for start, paragraph in comment_paragraphs(text):
            numbers = numbers_in(paragraph)
            coded = re.search(r"\bCodes\b", paragraph)
            for n in numbers:
                inside = any(a <= n <= b for a, b in runs)
                if (coded and n >= 52 or inside) and n not in listed:
                    fail(f"{rel(path)}:{start}: error number {n} is not in the README's error table")
    for path in source_files("src"):
        r = rel(path)
        if r.startswith("src/platform/"):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        recorded = [int(n) for n in re.findall(r"\b(?:RecordRuntimeError|IgnoreRuntimeWarning|IgnoreRuntimeNotice)\((\d+)\)", text)]
        recorded += [int(n) for n in CONSTANT.findall(text)]
        for n in sorted(set(recorded) - listed - {0}):
            fail(f"{r} records error number {n}, which the README's error table does not list")


# ---- Frame rate ------------------------------------------------------------------------------

def check_sync_rate(readme):
    header = re.search(r"void SetSyncRate\(int rate\);\s*//(.*)", read("src/core/core.h"))
    rule = re.search(r"(\d+)\s*/\s*rate", header.group(1)) if header else None
    if not rule:
        fail("core/core.h no longer says how SetSyncRate paces a frame")
        return
    said = [l for l in readme.splitlines() if "SetSyncRate" in l or "/ rate" in l or "/rate" in l]
    if not any(re.search(rule.group(1) + r"\s*/\s*(rate|60)", l) for l in said):
        fail(f"core/core.h paces a frame at {rule.group(1)}/rate ms; the README does not say so")
    if re.search(r"1/60 s", readme):
        fail("the README says a frame lasts 1/60 s at SetSyncRate(60)")


def main():
    readme = read("README.md")
    check_commands(readme)
    check_make_settings(readme)
    check_environment(readme)
    check_errors(readme)
    check_sync_rate(readme)
    if failures:
        print(f"{len(failures)} of the README's statements no longer hold")
        return 1
    print("README.md agrees with the tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
