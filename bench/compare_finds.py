#!/usr/bin/env python3
"""Compares the finds of one ZUB run with those of one YARA run and with the
samples the tree generator planted. A find is (host path, virus name).

ZUB's --report lines are "C:\\DIR\\FILE.EXT ... name  [host path]"; a line
without the host path part is resolved against the tree, folder by folder,
by DOS name (see resolve_dos_path). YARA's lines come from "yara -m":
'rule [virus="name"] path'. Exits 0 when ZUB and YARA agree."""

import argparse
import os
import re
import sys

SUBJECT_COLUMNS = 67
YARA_LINE = re.compile(r'^(\S+) \[virus="([^"]*)"\] (.*)$')
REPORT_HOST = re.compile(r'^(.*?)  \[(.*)\]$')


def alias_candidates(component, names):
    """Host names that the DOS name component (an alias like PROGRA~1.EXE)
    may stand for: same extension, stem starting like the alias."""
    stem, _, ext = component.partition(".")
    head = stem.split("~")[0]
    found = []
    for name in names:
        base, dot, name_ext = name.rpartition(".")
        if not dot:
            base, name_ext = name, ""
        cleaned = re.sub(r"[^A-Z0-9_^$!#%&'(){}@`-]", "_", base.upper().replace(" ", "").lstrip("."))
        if cleaned.startswith(head) and name_ext.upper()[:3] == ext:
            found.append(name)
    return found


def resolve_dos_path(tree, dos_path):
    """The host file behind C:\\A\\B.EXT on the folder drive at tree."""
    host = tree
    for component in dos_path[3:].split("\\"):
        names = os.listdir(host)
        exact = [n for n in names if n.upper() == component]
        match = exact or alias_candidates(component, names)
        if len(match) != 1:
            return None
        host = os.path.join(host, match[0])
    return host


def zub_finds(report, tree):
    finds, unresolved = set(), []
    for line in open(report, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line.startswith("C:\\"):
            continue  # run summary lines
        host_match = REPORT_HOST.match(line)
        text = host_match.group(1) if host_match else line
        subject = text[:SUBJECT_COLUMNS].rstrip()
        name = text[SUBJECT_COLUMNS:].strip()
        host = host_match.group(2) if host_match else resolve_dos_path(tree, subject)
        if host is None:
            unresolved.append(subject)
        else:
            finds.add((os.path.realpath(host), name))
    return finds, unresolved


def yara_finds(output):
    finds = set()
    for line in open(output, encoding="utf-8"):
        match = YARA_LINE.match(line.rstrip("\n"))
        if match:
            finds.add((os.path.realpath(match.group(3)), match.group(2)))
    return finds


def planted(expected, tree):
    finds = set()
    for line in open(expected, encoding="utf-8"):
        path, _entry, name = line.rstrip("\n").split("\t")
        finds.add((os.path.realpath(os.path.join(tree, path)), name))
    return finds


def show(title, finds):
    for path, name in sorted(finds):
        print(f"  {title}: {name:9} {path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tree", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--yara", required=True)
    parser.add_argument("--expected", required=True)
    args = parser.parse_args()

    zub, unresolved = zub_finds(args.report, args.tree)
    yara = yara_finds(args.yara)
    samples = planted(args.expected, args.tree)
    for subject in unresolved:
        print(f"  ZUB find without a host file: {subject}")
    show("only ZUB", zub - yara)
    show("only YARA", yara - zub)
    show("planted, not found by ZUB", samples - zub)
    agree = zub == yara and not unresolved
    print(f"finds: ZUB {len(zub)}, YARA {len(yara)}, planted {len(samples)}; "
          f"ZUB and YARA {'agree' if agree else 'DIFFER'}"
          f"{'' if samples <= zub else '; some planted samples missed'}")
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
