#!/usr/bin/env python3
"""Writes cmake/startup-order.ld, the linker script that puts the code a
start of the program runs next to each other.

A short run touches a few thousand functions spread over the whole program;
the kernel maps each touched page with its neighbours (64 KB at a time), so
scattered code keeps most of the program's text resident. Grouped, the same
code fills a few hundred KB.

The script relinks the program of an optimised build folder with a link map,
runs it under callgrind for the given commands (with an empty home, so that
no user configuration is read), and lists the input sections of the functions
they ran: first those every command ran, then the others, each in their
usual order. Sections named in the list but missing from a later build are
ignored by the linker, so the list only ages: run it again after large
changes to what starts up.

  cmake/startup-order.py [BUILD_DIR] [-- COMMAND ...]

BUILD_DIR defaults to build-release; the commands default to "version",
"--help" and "config". Needs valgrind.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "startup-order.ld")
DEFAULT_COMMANDS = [["version"], ["--help"], ["config"]]
# Code sections of objects built without a section per function hold whole
# files; one larger than this would bring more code in than it saves.
MAX_SHARED_SECTION = 16 * 1024


def link_command(build):
    out = subprocess.run(["ninja", "-C", build, "-t", "commands", "bin/veltrane"],
                         check=True, capture_output=True, text=True).stdout
    return out.strip().splitlines()[-1]


def relink(build, tmp):
    """Links bin/veltrane again, without a layout of ours, with a map."""
    cmd = link_command(build)
    binary = os.path.join(tmp, "veltrane")
    mapfile = os.path.join(tmp, "veltrane.map")
    cmd = re.sub(r"\s-Wl,-T,\S*startup-order\.ld", "", cmd)
    cmd = cmd.replace(" -o bin/veltrane ", f" -o {binary} -Wl,-Map,{mapfile} ")
    subprocess.run(["bash", "-c", cmd], cwd=build, check=True)
    return binary, mapfile


def text_sections(mapfile):
    """(address, size, section, file) of every input section in .text."""
    sections = []
    out_section = None
    pending = None
    started = False
    with open(mapfile) as f:
        for line in f:
            line = line.rstrip("\n")
            if not started:
                started = line.startswith("Linker script and memory map")
                continue
            m = re.match(r"^(\.\S+)", line)
            if m:
                out_section = m.group(1)
                pending = None
                continue
            if out_section != ".text":
                continue
            m = re.match(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if m:
                sections.append((int(m.group(2), 16), int(m.group(3), 16), m.group(1), m.group(4)))
                pending = None
                continue
            m = re.match(r"^ (\.\S+)$", line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if m and pending:
                sections.append((int(m.group(1), 16), int(m.group(2), 16), pending, m.group(3)))
            pending = None
    return sorted(s for s in sections if s[1] > 0)


def symbols(binary):
    """Mangled name -> addresses of the program's functions."""
    out = subprocess.run(["nm", "--defined-only", binary], check=True,
                         capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTWwiI":
            table.setdefault(parts[2], []).append(int(parts[0], 16))
    return table


def functions_run(binary, args, tmp):
    """Mangled names of the functions one run of the program enters."""
    home = tempfile.mkdtemp(dir=tmp)
    out = os.path.join(tmp, "callgrind.out")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME="")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                    f"--callgrind-out-file={out}", binary, *args],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    names, ids = set(), {}
    with open(out) as f:
        for line in f:
            m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.strip())
            if m:
                if m.group(3):
                    ids[m.group(2)] = m.group(3)
                if m.group(1) == "fn" and m.group(2) in ids:
                    names.add(ids[m.group(2)])
    return names


def section_of(sections, starts, address):
    import bisect
    i = bisect.bisect_right(starts, address) - 1
    if i >= 0 and address < sections[i][0] + sections[i][1]:
        return sections[i]
    return None


def pattern(section):
    """The linker script pattern that picks one input section."""
    address, size, name, path = section
    if name in (".text", ".text.hot", ".text.startup", ".text.unlikely"):
        # A whole object's code: named by its file (an archive member as
        # "archive:member"), without the build folder.
        m = re.match(r"^(.*\.a)\((.*)\)$", path)
        if m:
            return f"*{os.path.basename(m.group(1))}:{m.group(2)}({name})"
        return f"*{os.path.basename(path)}({name})"
    return f"*({name})"


def main(argv):
    build = "build-release"
    commands = DEFAULT_COMMANDS
    if "--" in argv:
        i = argv.index("--")
        commands = [shlex.split(c) for c in argv[i + 1:]]
        argv = argv[:i]
    if argv:
        build = argv[0]
    with tempfile.TemporaryDirectory() as tmp:
        binary, mapfile = relink(build, tmp)
        sections = text_sections(mapfile)
        starts = [s[0] for s in sections]
        table = symbols(binary)
        runs = []
        for args in commands:
            hit = set()
            for name in functions_run(binary, args, tmp):
                for address in table.get(name, []):
                    s = section_of(sections, starts, address)
                    if s and (s[2].startswith(".text.") and s[2] not in (".text.hot", ".text.startup", ".text.unlikely")
                              or s[1] <= MAX_SHARED_SECTION):
                        hit.add(s)
            runs.append(hit)
    common = set.intersection(*runs)
    rest = set.union(*runs) - common
    lines = []
    seen = set()
    for group in (sorted(common), sorted(rest)):
        for s in group:
            p = pattern(s)
            if p not in seen:
                seen.add(p)
                lines.append(f"    {p}")
    size = sum(s[1] for s in common | rest)
    with open(OUTPUT, "w") as f:
        f.write("/* The code a start of veltrane runs, grouped (written by\n"
                f"   cmake/startup-order.py from: {'; '.join(' '.join(c) for c in commands)}).\n"
                f"   {len(lines)} sections, {size} bytes. */\n")
        f.write("SECTIONS\n{\n  .text.startup_order :\n  {\n")
        f.write("\n".join(lines))
        f.write("\n  }\n}\nINSERT BEFORE .text;\n")
    print(f"{OUTPUT}: {len(lines)} sections, {size} bytes", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
