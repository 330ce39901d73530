#!/usr/bin/env python3
"""Fails when a file includes a header of a library that its own target does not link.

    tools/check-layers.py [BUILD_DIR]      (BUILD_DIR defaults to build/)

The targets, their sources and their links come from BUILD_DIR/project-targets.json,
which CMake writes when it configures BUILD_DIR (tools/project_targets.cmake), so
the check knows the layers exactly as the CMakeLists.txt files make them.

A source file belongs to every target that lists it; a header to the targets
of the source file beside it with the same name (foo.h to foo.cpp). A target
may include its own headers and those of the targets it links, directly or
through their PUBLIC links: a library's PRIVATE links are not its users'.
A header that no source file stands beside belongs to no target: it is read
as part of each file that includes it. Headers outside the source tree and
those generated into the build folder (ui_*.h, moc files) are not checked.
"""

import json
import os
import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".c++"}
HEADER_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class Project:
    def __init__(self, description):
        self.source_dir = Path(description["source_dir"])
        self.binary_dir = Path(description["binary_dir"])
        self.targets = description["targets"]
        self.listed = {}  # a file -> the targets that list it
        self.beside = {}  # a source file's path without its suffix -> the targets that list it
        for name, target in self.targets.items():
            for source in map(Path, target["sources"]):
                if source.suffix in SOURCE_SUFFIXES | HEADER_SUFFIXES and self.in_tree(source):
                    self.listed.setdefault(source, set()).add(name)
                    if source.suffix in SOURCE_SUFFIXES:
                        self.beside.setdefault(source.with_suffix(""), set()).add(name)
        every_folder = [f for t in self.targets.values() for f in t["includes"] + t["interface_includes"]]
        self.project_folders = self.unique(Path(f) for f in every_folder if self.in_tree(Path(f)))
        self.reachable = {name: self.linked_from(name) for name in self.targets}
        self.search = {name: self.search_folders(name) for name in self.targets}

    def in_tree(self, path):
        return path.is_relative_to(self.source_dir) and not path.is_relative_to(self.binary_dir)

    @staticmethod
    def unique(paths):
        return list(dict.fromkeys(paths))

    def linked_from(self, name):
        """The target itself, what it links, and what those give their users, onwards."""
        reached, pending = {name}, list(self.targets[name]["links"])
        while pending:
            linked = pending.pop()
            if linked not in reached:
                reached.add(linked)
                pending += self.targets[linked]["usage"]
        return reached

    def search_folders(self, name):
        """Where the compiler looks for the target's includes, then the project's other folders."""
        folders = list(map(Path, self.targets[name]["includes"]))
        for linked in sorted(self.reachable[name] - {name}):
            folders += map(Path, self.targets[linked]["interface_includes"])
        return self.unique(folders + self.project_folders)

    def owners_of(self, path):
        if path in self.listed:
            return self.listed[path]
        return self.beside.get(path.with_suffix(""), set()) if path.suffix in HEADER_SUFFIXES else set()

    def files_of(self, target):
        """The target's source files and the headers beside them."""
        files = {path for path, owners in self.listed.items() if target in owners}
        for stem, owners in self.beside.items():
            if target in owners:
                files.update(h for h in (Path(f"{stem}{suffix}") for suffix in HEADER_SUFFIXES) if h.is_file())
        return sorted(files)

    def resolve(self, spelled, quoted, including, target):
        folders = ([including.parent] if quoted else []) + self.search[target]
        for folder in folders:
            candidate = Path(os.path.normpath(folder / spelled))
            if candidate.is_file():
                return candidate if self.in_tree(candidate) else None
        return None

    def relative(self, path):
        return path.relative_to(self.source_dir).as_posix()


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            found = INCLUDE.match(line)
            if found:
                yield number, found.group(2), found.group(1) == '"'


def check(project):
    """Every breach as a line of text, and how many files were read."""
    breaches, read = [], set()

    def walk(path, target, through, seen):
        read.add(path)
        for number, spelled, quoted in includes_of(path):
            header = project.resolve(spelled, quoted, path, target)
            if header is None or header == path:
                continue
            owners = project.owners_of(header)
            where = f"{project.relative(path)}:{number}"
            if not owners:
                if header not in seen:
                    seen.add(header)
                    walk(header, target, through or where, seen)
            elif not owners & project.reachable[target]:
                start = f"{through} (through {where})" if through else where
                breaches.append(
                    f"{start}: {target} includes {project.relative(header)} of {', '.join(sorted(owners))}, "
                    f"which {target} does not link"
                )

    for target in sorted(project.targets):
        for path in project.files_of(target):
            walk(path, target, None, set())
    return list(dict.fromkeys(breaches)), len(read)


def main(arguments):
    build = Path(arguments[1] if len(arguments) > 1 else Path(__file__).resolve().parent.parent / "build")
    description = build / "project-targets.json"
    if not description.is_file():
        print(f"check-layers: {description} is missing: configure {build} first (tools/setup.sh)", file=sys.stderr)
        return 2
    with open(description, encoding="utf-8") as text:
        project = Project(json.load(text))
    breaches, read = check(project)
    for breach in breaches:
        print(f"check-layers: {breach}")
    if breaches:
        crossing = "1 include crosses" if len(breaches) == 1 else f"{len(breaches)} includes cross"
        print(f"check-layers: {crossing} the layers", file=sys.stderr)
        return 1
    if not read:
        print(f"check-layers: {description} names no source file to check", file=sys.stderr)
        return 2
    print(f"check-layers: the {read} files of {len(project.targets)} targets include only what their targets link")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
