#!/usr/bin/env python3
"""Checks the include graph of the program (src/), the driver (musicdriver/), the Win16 layer
(platform/), the desktop's programs (desktop/) and the tools (tools/) as the compiler sees it:
every file of the five is compiled
once more with -H, which prints each header it opens indented under the file that opened it, so
each edge is a real #include, resolved on the real include path of its target.

It fails when
  - musicdriver/ or the contract (include/) includes anything from src/,
  - the contract includes anything from musicdriver/,
  - platform/ includes anything of src/ or musicdriver/, or src/ anything of musicdriver/ (the
    program meets the driver only through the contract),
  - a tool includes a header of musicdriver/ that TOOL_DRIVER_HEADERS does not give it,
  - anything but the tools includes something of tools/, or anything but the desktop's programs
    and the tools something of desktop/,
  - desktop/ includes anything of src/ or musicdriver/, or one of its folders one that stands
    above it in DESKTOP_ORDER,
  - the subsystems of src/ (its folders) include each other in a cycle, or any of them includes
    one that stands above it in SRC_ORDER,
  - the folders of tools/ include each other in a cycle, or a tool includes another tool's
    code rather than a kit that the tools share (TOOL_KITS),
  - a room of platform/ includes one that stands above it in PLATFORM_ORDER, or a room of USER
    one that stands above it in USER_ORDER,
  - the song files reach into the layer past KERNEL (they need files, memory and profiles only).

Usage: scripts/check-includes.py BUILD_DIR   (a configured build with compile_commands.json)
       scripts/check-includes.py BUILD_DIR --graph   also prints the subsystem graph
"""

import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))

# The program's subsystems from the top down: each may include only those below it.
SRC_ORDER = ["src/install", "src/shell", "src/setup", "src/playback", "src/songfiles",
             "src/driver", "src/resources", "src/common"]
# The layer's rooms from the top down. win16.h gathers KERNEL and USER for the program, and
# win16types.h is the types every room shares.
# platform/log is the problem log, which needs nothing of the layer.
# platform/savers is our saver files and the installed hacks as companions: it stands on KERNEL's
# files, and KERNEL's WinExec asks it what a program file is only through kernel/program_file.h.
PLATFORM_ORDER = ["platform/scrnsave", "platform/win16", "platform/user", "platform/savers",
                  "platform/kernel", "platform/log", "platform/types"]
# The desktop's programs from the top down: the Control Panel's settings (kadenzo-desktop), which
# write the idle timer's keys; the idle timer (kadenzo-idle); what both share at desktop/'s root.
DESKTOP_ORDER = ["desktop/control_panel", "desktop/idle", "desktop"]
# USER's rooms from the top down: the backends, which show windows and dialogs on a host; the
# dialogs, made of windows; the window core; and the headers at USER's root, among them the
# backend interface (backend.h) through which the window core and the dialogs reach whichever
# backend runs, so that every backend is a peer below that seam and none is called by name.
USER_ORDER = ["platform/user/backends", "platform/user/dialogs", "platform/user/window",
              "platform/user"]
# The folders of tools/ that hold what several tools share; a tool includes no other tool's own.
TOOL_KITS = {"tools/companion_kit"}
# The driver's own headers a tool may include, where the driver's reading is what the tool is
# about: kadenzo-check reads K3.INI's [Driver] keys, the automatic audio choice and the fixes the
# driver's problem lines name exactly as the driver does, so that the two never disagree.
TOOL_DRIVER_HEADERS = {
    "tools/check": {"musicdriver/settings.h", "musicdriver/audio_driver_choice.h",
                    "musicdriver/problem_fixes.h"},
}
# What of the layer a subsystem of src/ may include, where it is held to less than all of it.
SRC_PLATFORM_LIMITS = {"src/songfiles": {"platform/kernel", "platform/types"}}


def part_of(path):
    """The layer or subsystem a file belongs to, or None for files outside ours."""
    rel = os.path.relpath(os.path.realpath(path), SOURCE)
    if rel.startswith(".."):
        return None
    top, _, rest = rel.partition(os.sep)
    if top == "src" and os.sep in rest:
        return "src/" + rest.split(os.sep)[0]
    if top == "platform":
        if os.sep in rest:
            return "platform/" + rest.split(os.sep)[0]
        return {"win16.h": "platform/win16", "win16types.h": "platform/types"}.get(rest, top)
    if top in ("tools", "desktop") and os.sep in rest:
        return top + "/" + rest.split(os.sep)[0]
    if top == "desktop":
        return top
    if top in ("musicdriver", "include"):
        return top
    return None


def user_room(path):
    """The room of USER a file belongs to: one of its folders, or its root."""
    rel = os.path.relpath(os.path.realpath(path), os.path.join(SOURCE, "platform", "user"))
    folder, _, rest = rel.partition(os.sep)
    return "platform/user/" + folder if rest else "platform/user"


def stands_above(order, a, b):
    """True when b stands above a in order, so that a may not include it."""
    return a in order and b in order and order.index(b) < order.index(a)


def header_edges(entry):
    """(includer, included) pairs of one translation unit, from the compiler's -H tree."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c":
            out.append(arg)
    out += ["-fsyntax-only", "-H"]
    run = subprocess.run(out, cwd=entry["directory"], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("check-includes: cannot compile %s:\n%s" % (entry["file"], run.stderr))
    stack = [os.path.realpath(entry["file"])]
    edges = []
    for line in run.stderr.splitlines():
        dots = len(line) - len(line.lstrip("."))
        if dots == 0 or not line[dots:].startswith(" "):
            continue
        header = os.path.realpath(os.path.join(entry["directory"], line[dots + 1:]))
        del stack[dots:]
        edges.append((stack[-1], header))
        stack.append(header)
    return edges


def find_cycle(graph):
    state = {}
    path = []

    def visit(node):
        state[node] = "open"
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with open(os.path.join(sys.argv[1], "compile_commands.json")) as f:
        entries = json.load(f)
    ours = [e for e in entries if part_of(e["file"])]
    seen = set()
    units = []
    for e in ours:
        if e["file"] not in seen:
            seen.add(e["file"])
            units.append(e)
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        edges = {edge for found in pool.map(header_edges, units) for edge in found}

    faults = []
    graph = {}
    witness = {}
    for includer, included in sorted(edges):
        a, b = part_of(includer), part_of(included)
        if a is None or b is None:
            continue
        where = "%s includes %s" % (os.path.relpath(includer, SOURCE),
                                    os.path.relpath(included, SOURCE))
        if a == b:
            if a == "platform/user" and \
                    stands_above(USER_ORDER, user_room(includer), user_room(included)):
                faults.append(where + " (an include upward inside USER)")
            continue
        if b.startswith("tools/") and not a.startswith("tools/"):
            faults.append(where + " (a tool's code included by what the tools stand on)")
        if a.startswith("src/") and b == "musicdriver":
            faults.append(where + " (the program reaches into the driver past the contract)")
        if a.startswith("tools/") and b == "musicdriver" and \
                os.path.relpath(included, SOURCE) not in TOOL_DRIVER_HEADERS.get(a, ()):
            faults.append(where + " (a tool reaches into the driver's own headers)")
        if a.startswith("tools/") and b.startswith("tools/") and b not in TOOL_KITS:
            faults.append(where + " (a tool includes another tool's own code, not a kit)")
        if b.split("/")[0] == "desktop" and a.split("/")[0] not in ("desktop", "tools"):
            faults.append(where + " (a desktop program's code included by what it stands on)")
        if a.split("/")[0] == "desktop" and (b.startswith("src/") or b == "musicdriver"):
            faults.append(where + " (a desktop program reaches into the saver or the driver)")
        if a in ("musicdriver", "include") and b.startswith("src/"):
            faults.append(where + " (the driver side reaches into the program)")
        if a == "include" and b == "musicdriver":
            faults.append(where + " (the contract reaches into the driver)")
        if a.startswith("platform") and (b.startswith("src/") or b == "musicdriver"):
            faults.append(where + " (the layer reaches up into what stands on it)")
        if any(stands_above(order, a, b) for order in (SRC_ORDER, PLATFORM_ORDER, DESKTOP_ORDER)):
            faults.append(where + " (an include upward)")
        if a in SRC_PLATFORM_LIMITS and b.startswith("platform") and \
                b not in SRC_PLATFORM_LIMITS[a]:
            faults.append(where + " (%s is held to %s)" %
                          (a, ", ".join(sorted(SRC_PLATFORM_LIMITS[a]))))
        if a.split("/")[0] == b.split("/")[0] and a.split("/")[0] in ("src", "tools"):
            graph.setdefault(a, set()).add(b)
            witness.setdefault((a, b), where)
    cycle = find_cycle(graph)
    if cycle:
        faults.append("folders of %s/ include each other in a cycle: %s" %
                      (cycle[0].split("/")[0], " -> ".join(cycle)))
        for a, b in zip(cycle, cycle[1:]):
            faults.append("  " + witness[(a, b)])

    if "--graph" in sys.argv:
        for a in sorted(graph):
            print("%s -> %s" % (a, ", ".join(sorted(graph[a]))))
    for fault in faults:
        print("check-includes: " + fault, file=sys.stderr)
    if faults:
        return 1
    print("check-includes: %d files, %d include edges; src/, platform/, USER and desktop/ "
          "include only downward (%s; %s; %s; %s), no cycle among the folders of src/ or of "
          "tools/, nothing of src/ included by musicdriver/, include/, platform/ or desktop/, "
          "nothing of desktop/ or tools/ by what they stand on" %
          (len(units), len(edges), " > ".join(SRC_ORDER), " > ".join(PLATFORM_ORDER),
           " > ".join(USER_ORDER), " > ".join(DESKTOP_ORDER)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
