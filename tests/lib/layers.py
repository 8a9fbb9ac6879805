#!/usr/bin/env python3
"""The library's parts depend downwards only: a file of one part includes the
public headers, its own part's headers and those of the parts below it, never
one above it nor anything of the programs. A file that breaks this is named
with the include that does it.

    layers.py LIBRARY_FOLDER
"""
import pathlib
import re
import sys

# Bottom up, as lib/CMakeLists.txt lists them.
PARTS = ["base", "codecs", "mips", "dds", "image", "api"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def problems(lib: pathlib.Path):
    for path in sorted(lib.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.relative_to(lib).parts[0] not in PARTS:
            continue
        part = path.relative_to(lib).parts[0]
        for included in INCLUDE.findall(path.read_text()):
            pieces = included.split("/")
            if pieces[0] == "skarvel":
                continue
            if pieces[0] != "lib" or len(pieces) < 3 or pieces[1] not in PARTS:
                yield f"{path.relative_to(lib)}: includes {included}, which is no part of the library"
            elif PARTS.index(pieces[1]) > PARTS.index(part):
                yield f"{path.relative_to(lib)}: includes {included}, from {pieces[1]}/ above {part}/"


def main():
    lib = pathlib.Path(sys.argv[1])
    found = list(problems(lib))
    checked = sum(1 for p in lib.rglob("*") if p.suffix in (".h", ".cpp"))
    if checked == 0:
        print(f"FAILED: no sources under {lib}")
        return 1
    for line in found:
        print("FAILED:", line)
    if not found:
        print(f"{checked} files, every include downwards")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
