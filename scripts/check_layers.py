#!/usr/bin/env python3
"""Holds the include graph of src/ and tests/ to the layers of src/layers.txt.

check_layers.py [ROOT]     fails (exit 1) with one line per fault
check_layers.py ROOT --print   prints each folder's includes as its tavro_library() lists them

Checked, for every folder of src/:
- an `#include "folder/..."` names a folder listed before it (none runs up a layer);
- a feature folder includes another feature folder only where layers.txt lists it, and each
  listed use is an include that exists;
- its CMake target lists exactly the folders it includes: PUBLIC those its headers include,
  PRIVATE those only its sources include.
For every test folder: its includes and its test target's tavro_ libraries stay within the
folder, what the folder lists, and what layers.txt lists for its tests; tests/support stays on the
base layers.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc"}


def read_layers(path):
    order, kind, uses, test_uses = [], {}, {}, {}
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        words = raw.split("#", 1)[0].split()
        if not words:
            continue
        word, name, rest = words[0], words[1] if len(words) > 1 else "", words[2:]
        if word in ("base", "feature", "top"):
            order.append(name)
            kind[name] = word
            uses[name] = set(rest)
        elif word == "test":
            test_uses[name] = set(rest)
        else:
            sys.exit(f"{path}:{number}: unknown line kind `{word}`")
    return order, kind, uses, test_uses


def includes_of(folder, names):
    """Folders included by the headers and by the sources below `folder`."""
    headers, sources = {}, {}
    for file in sorted(folder.rglob("*")):
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
            continue
        into = headers if file.suffix in (".hpp", ".h") else sources
        for match in INCLUDE.finditer(file.read_text(errors="replace")):
            if match.group(1) in names:
                into.setdefault(match.group(1), []).append(file)
    return headers, sources


def cmake_lists(cmake_file, call):
    """The tavro_ targets of the first `call(...)` in the file, by keyword (PUBLIC, PRIVATE, DEPS)."""
    text = re.sub(r"#[^\n]*", "", cmake_file.read_text())
    match = re.search(call + r"\(([^)]*)\)", text)
    if not match:
        return None
    lists, key = {}, None
    for word in match.group(1).split()[1:]:
        if word.isupper():
            key = word
            lists.setdefault(key, set())
        elif key and word.startswith("tavro_"):
            lists[key].add(word[len("tavro_"):])
    return lists


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    root = Path(args[0] if args else Path(__file__).resolve().parent.parent)
    printing = "--print" in sys.argv
    order, kind, uses, test_uses = read_layers(root / "src" / "layers.txt")
    names = set(order)
    rank = {name: i for i, name in enumerate(order)}
    faults = []

    folders = sorted(p.name for p in (root / "src").iterdir() if p.is_dir())
    for name in folders:
        if name not in names:
            faults.append(f"src/{name}: a folder that src/layers.txt does not list")

    listed_by = {}
    for name in order:
        folder = root / "src" / name
        headers, sources = includes_of(folder, names)
        headers.pop(name, None)
        sources.pop(name, None)
        public = set(headers)
        private = set(sources) - public
        listed_by[name] = public | private
        if printing:
            print(f"{name}: PUBLIC {' '.join(sorted(public, key=rank.get))} "
                  f"PRIVATE {' '.join(sorted(private, key=rank.get))}")
            continue
        for used in sorted(public | private, key=rank.get):
            where = (headers.get(used) or sources.get(used))[0].relative_to(root)
            if rank[used] >= rank[name]:
                faults.append(f"{where}: {name} includes {used}/, which is not below it")
            elif kind[name] == "feature" and kind[used] == "feature" and used not in uses[name]:
                faults.append(f"{where}: {name} includes the feature folder {used}/ that "
                              f"src/layers.txt does not list for it")
        for listed in sorted(uses[name] - public - private):
            faults.append(f"src/layers.txt: {name} lists {listed}, which it never includes")
        lists = cmake_lists(folder / "CMakeLists.txt", "tavro_library")
        if lists is None:
            lists = cmake_lists(folder / "CMakeLists.txt", "target_link_libraries")
        if lists is None:
            faults.append(f"src/{name}/CMakeLists.txt: no tavro_library()")
            continue
        for key, wanted in (("PUBLIC", public), ("PRIVATE", private)):
            got = lists.get(key, set())
            for missing in sorted(wanted - got):
                faults.append(f"src/{name}/CMakeLists.txt: {key} lacks tavro_{missing}")
            for extra in sorted(got - wanted):
                faults.append(f"src/{name}/CMakeLists.txt: {key} lists tavro_{extra}, which "
                              f"{'its headers do' if key == 'PUBLIC' else 'only its sources do'} "
                              f"not include")
    if printing:
        return 0

    # Everything a folder's target brings along: its own lists, then theirs.
    def closure(name):
        seen, todo = set(), [name]
        while todo:
            for used in listed_by.get(todo.pop(), ()):
                if used not in seen:
                    seen.add(used)
                    todo.append(used)
        return seen

    for name in set(test_uses) - names:
        faults.append(f"src/layers.txt: tests of an unknown folder `{name}`")
    tests = root / "tests"
    for folder in sorted(p for p in tests.iterdir() if p.is_dir()):
        headers, sources = includes_of(folder, names)
        included = set(headers) | set(sources)
        if folder.name == "support":
            for used in sorted(included):
                if kind[used] != "base":
                    where = (headers.get(used) or sources.get(used))[0].relative_to(root)
                    faults.append(f"{where}: tests/support includes {used}/; a fixture of one "
                                  f"subsystem belongs beside that subsystem's tests")
            continue
        name = folder.name
        if name not in names:
            faults.append(f"tests/{name}: no such folder in src/")
            continue
        allowed = {name} | closure(name)
        extra = test_uses.get(name, set())
        for extra_name in extra:
            allowed |= {extra_name} | closure(extra_name)
        for used in sorted(included - allowed, key=rank.get):
            where = (headers.get(used) or sources.get(used))[0].relative_to(root)
            faults.append(f"{where}: the tests of {name} include {used}/, which neither {name} "
                          f"nor src/layers.txt lists for them")
        lists = cmake_lists(folder / "CMakeLists.txt", "tavro_test")
        if lists is None:
            continue
        linked = lists.get("DEPS", set()) & names
        if name not in linked:
            faults.append(f"tests/{name}/CMakeLists.txt: does not link tavro_{name}")
        for other in sorted(linked - {name} - listed_by[name] - extra):
            faults.append(f"tests/{name}/CMakeLists.txt: links tavro_{other}, which neither "
                          f"{name} nor src/layers.txt lists for its tests")
        for unused in sorted(extra - included):
            faults.append(f"src/layers.txt: the tests of {name} list {unused}, which they never "
                          f"include")

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) or target list(s) out of line with src/layers.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
