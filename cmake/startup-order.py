#!/usr/bin/env python3
"""Writes cmake/startup-order.ld, the linker script that puts the code a
start of the program runs, and the constant data it reads, next to each other.

A short run touches a few thousand functions and constant tables spread over
the whole program; the kernel maps each touched page with its neighbours
(64 KB at a time), so scattered code and tables keep most of the program
resident. Grouped, the same code fills about 1.5 MB and the tables a few pages.

The script relinks the program of an optimised build folder with a link map,
runs it under callgrind and lackey for the given commands (with an empty
home, so that no user configuration is read), and lists the input sections
of the functions they ran and of the constant data they read: first those
every command touched, then the others, each in their usual order.
Sections named in the list but missing from a later build are ignored by
the linker, so the list only ages: run it again after large changes to what
starts up (bench/startup.sh shows the peak memory it keeps down).

  cmake/startup-order.py [--keep] [BUILD_DIR] [-- COMMAND ...]

BUILD_DIR defaults to build-release; the commands default to "version",
"--help", "config" and a listing of workloads, as JSON and as a table, which
runs against the build's own service fake (bin/fake-service, with a
thousand workloads) for the code of a command that talks to the service:
its client, paging, decoding and printing. --keep also keeps, after the new
ones, the sections of the current list that this build did not touch: for a
build of a tree whose start-up code is being changed, so that both it and
the code before keep their layout. Needs valgrind (about twenty minutes).
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "startup-order.ld")
DEFAULT_COMMANDS = [["version"], ["--help"], ["config"], ["get", "workloads", "-o", "json"], ["get", "workloads"]]
# Code sections of objects built without a section per function hold whole
# files; one larger than this would bring more code in than it saves.
MAX_SHARED_SECTION = 16 * 1024


def link_command(build):
    out = subprocess.run(["ninja", "-C", build, "-t", "commands", "bin/veltrane"],
                         check=True, capture_output=True, text=True).stdout
    return out.strip().splitlines()[-1]


def relink(build, tmp):
    """Links bin/veltrane again, without a layout of ours, with a map."""
    # Only the link itself: the steps after it (the symbol table split off)
    # act on the build's own program, and the list needs the symbols.
    parts = [part for part in link_command(build).split(" && ") if part.strip() != ":"]
    cmd = parts[0]
    binary = os.path.join(tmp, "veltrane")
    mapfile = os.path.join(tmp, "veltrane.map")
    cmd = re.sub(r"\s-Wl,-T,\S*startup-order\.ld", "", cmd)
    cmd = cmd.replace(" -o bin/veltrane ", f" -o {binary} -Wl,-Map,{mapfile} ")
    subprocess.run(["bash", "-c", cmd], cwd=build, check=True)
    return binary, mapfile


def input_sections(mapfile, output_section):
    """(address, size, section, file) of every input section in one output
    section."""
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
            if out_section != output_section:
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


def functions_run(binary, args, tmp, home):
    """Mangled names of the functions one run of the program enters."""
    out = os.path.join(tmp, "callgrind.out")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME="")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                    f"--callgrind-out-file={out}", binary, *args],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The program's entry comes before callgrind names what runs.
    names, ids = {"_start"}, {}
    with open(out) as f:
        for line in f:
            m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.strip())
            if m:
                if m.group(3):
                    ids[m.group(2)] = m.group(3)
                if m.group(1) == "fn" and m.group(2) in ids:
                    names.add(ids[m.group(2)])
    return names


# Valgrind loads a position-independent program at this address.
VALGRIND_BASE = 0x108000


def entry_point(binary):
    out = subprocess.run(["readelf", "-h", binary], check=True, capture_output=True, text=True).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", out).group(1), 16)


def data_read(binary, args, home, low, high):
    """Offsets in the program between low and high that one run reads."""
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME="")
    r, w = os.pipe()
    proc = subprocess.Popen(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-fd={w}", binary, *args],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(w,))
    os.close(w)
    entry = VALGRIND_BASE + entry_point(binary)
    started = False
    offsets = set()
    with os.fdopen(r) as trace:
        for line in trace:
            kind = line[:2]
            if kind == "I ":
                if not started and int(line[3:].split(",")[0], 16) == entry:
                    started = True
            elif kind in (" L", " M"):
                address, size = line[3:].split(",")
                offset = int(address, 16) - VALGRIND_BASE
                if low <= offset < high:
                    offsets.add(offset)
                    # A read that runs into the next section touches it too.
                    offsets.add(offset + int(size) - 1)
    proc.wait()
    if not started:
        sys.exit(f"{binary} did not start at {entry:#x} under valgrind: the load address differs")
    return offsets


def section_of(sections, starts, address):
    import bisect
    i = bisect.bisect_right(starts, address) - 1
    if i >= 0 and address < sections[i][0] + sections[i][1]:
        return sections[i]
    return None


WHOLE_FILE = (".text", ".text.hot", ".text.startup", ".text.unlikely", ".rodata", ".rodata.str1.1",
              ".rodata.str1.8", ".rodata.cst4", ".rodata.cst8", ".rodata.cst16", ".rodata.cst32")


def wanted(section):
    """Sections of one function or table, and whole objects' small ones."""
    if section[2] in WHOLE_FILE:
        return section[1] <= MAX_SHARED_SECTION
    return True


def pattern(section):
    """The linker script pattern that picks one input section."""
    address, size, name, path = section
    if name in WHOLE_FILE:
        # A whole object's code or data: named by its file (an archive
        # member as "archive:member"), without the build folder.
        m = re.match(r"^(.*\.a)\((.*)\)$", path)
        if m:
            return f"*{os.path.basename(m.group(1))}:{m.group(2)}({name})"
        return f"*{os.path.basename(path)}({name})"
    return f"*({name})"


def ordered(runs):
    """The patterns of the sections every run touched, then the others."""
    common = set.intersection(*runs)
    rest = set.union(*runs) - common
    patterns, seen = [], set()
    for group in (sorted(common), sorted(rest)):
        for s in group:
            p = pattern(s)
            if p not in seen:
                seen.add(p)
                patterns.append(p)
    return patterns, sum(s[1] for s in common | rest)


def previous():
    """The code and data patterns of the current list."""
    code, data, group = [], [], None
    if os.path.exists(OUTPUT):
        with open(OUTPUT) as f:
            for line in f:
                line = line.strip()
                if line.startswith(".text.startup_order"):
                    group = code
                elif line.startswith(".rodata.startup_order"):
                    group = data
                elif line.startswith("*") and group is not None and not line.startswith("*(.rodata.cst4 "):
                    group.append(line)
    return code, data


def main(argv):
    build = "build-release"
    commands = DEFAULT_COMMANDS
    if "--" in argv:
        i = argv.index("--")
        commands = [shlex.split(c) for c in argv[i + 1:]]
        argv = argv[:i]
    keep = "--keep" in argv
    argv = [a for a in argv if a != "--keep"]
    if argv:
        build = argv[0]
    kept_code, kept_data = previous() if keep else ([], [])
    # The service the runs talk to: the build's fake, until the list is
    # written (it ends when its standard input closes).
    fake = subprocess.Popen([os.path.join(build, "bin", "fake-service"), "--keep-answers", "--workloads", "1000"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    endpoint = fake.stdout.readline().strip()
    if not endpoint.startswith("http://"):
        sys.exit(f"{build}/bin/fake-service did not start: build it first (scripts/bench or scripts/demo)")
    os.environ.update(VELTRANE_API_ENDPOINT=endpoint, VELTRANE_TOKEN="startup-order")
    with fake, tempfile.TemporaryDirectory() as tmp:
        binary, mapfile = relink(build, tmp)
        table = symbols(binary)
        text = input_sections(mapfile, ".text")
        text_starts = [s[0] for s in text]
        rodata = input_sections(mapfile, ".rodata")
        rodata_starts = [s[0] for s in rodata]
        rodata_by_file = {}
        for r in rodata:
            rodata_by_file.setdefault(r[3], []).append(r)
        # Each command runs in a home without a configuration file and in
        # one with the file a first run writes, as most runs find it.
        written = tempfile.mkdtemp(dir=tmp)
        subprocess.run([binary, "version"], env=dict(os.environ, HOME=written, XDG_CONFIG_HOME=""),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        runs = [(args, home) for args in commands for home in (None, written)]
        code_runs, data_runs = [], []
        for args, home in runs:
            home = home or tempfile.mkdtemp(dir=tmp)
            hit = set()
            for name in functions_run(binary, args, tmp, home):
                # Callgrind marks recursion levels as name'2.
                for address in table.get(re.sub(r"'\d+$", "", name), []):
                    s = section_of(text, text_starts, address)
                    if s and wanted(s):
                        hit.add(s)
            code_runs.append(hit)
            hit = set()
            low, high = rodata[0][0], rodata[-1][0] + rodata[-1][1]
            for offset in data_read(binary, args, home, low, high):
                s = section_of(rodata, rodata_starts, offset)
                if s and wanted(s):
                    hit.add(s)
            # Merged strings read at start land at the first copy of each
            # text, in whichever object holds it, so the reads alone miss
            # most of them: the strings of each function that ran are
            # taken with it.
            for c in code_runs[-1]:
                m = re.match(r"^\.text\.(?:(?:startup|unlikely|hot)\.)?(.+)$", c[2])
                if m:
                    prefix = f".rodata.{m.group(1)}."
                    hit.update(r for r in rodata_by_file.get(c[3], []) if r[2].startswith(prefix))
            data_runs.append(hit)
    code, code_size = ordered(code_runs)
    data, data_size = ordered(data_runs)
    code += [p for p in kept_code if p not in set(code)]
    data += [p for p in kept_data if p not in set(data)]
    with open(OUTPUT, "w") as f:
        f.write("/* The code a start of veltrane runs and the constant data it reads,\n"
                "   grouped (written by cmake/startup-order.py from:\n"
                f"   {'; '.join(' '.join(c) for c in commands)}; each without and with a configuration file).\n"
                f"   Code: {len(code)} sections, {code_size} bytes; data: {len(data)} sections, {data_size} bytes. */\n")
        f.write("SECTIONS\n{\n  .text.startup_order :\n  {\n")
        f.write("".join(f"    {p}\n" for p in code))
        f.write("  }\n}\nINSERT BEFORE .text;\n")
        # On a page of its own: the layout would otherwise keep it in the
        # segment of the code, executable.
        f.write("SECTIONS\n{\n  .rodata.startup_order ALIGN(CONSTANT(MAXPAGESIZE)) :\n  {\n")
        f.write("".join(f"    {p}\n" for p in data))
        # Constants are merged across objects, so each object's reads go to
        # the first copy in its output section: all of them come here, a few
        # KB, rather than those of the objects that ran.
        f.write("    *(.rodata.cst4 .rodata.cst8 .rodata.cst16 .rodata.cst32)\n")
        f.write("  }\n}\nINSERT BEFORE .rodata;\n")
    print(f"{OUTPUT}: code {len(code)} sections, {code_size} bytes; data {len(data)} sections, {data_size} bytes",
          file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
