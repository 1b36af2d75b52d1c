#!/usr/bin/env python3
"""Writes folder/case_folding_table.inc, the table of Unicode's simple case folding that the
picture list sorts by, from CaseFolding.txt (Debian's unicode-data package ships it).

Usage: scripts/case_folding.py [/usr/share/unicode/CaseFolding.txt] > folder/case_folding_table.inc

Only the statuses C (common) and S (simple) are taken: each maps one code point to one. The
mappings become runs of code points, Step apart, that move by the same Delta; the runs' spans do
not overlap, so the run of a code point is the last one that starts at or before it.
"""
import re
import sys

source = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/CaseFolding.txt"
mapping = {}
version = "?"
with open(source, encoding="utf-8") as data:
    for line in data:
        found = re.match(r"#\s*CaseFolding-(\S+)\.txt", line)
        if found:
            version = found.group(1)
        fields = [f.strip() for f in line.split("#", 1)[0].split(";")]
        if len(fields) >= 3 and fields[1] in ("C", "S"):
            mapping[int(fields[0], 16)] = int(fields[2], 16)

runs = []  # [first, count, step, delta]
for code in sorted(mapping):
    delta = mapping[code] - code
    if runs:
        first, count, step, run_delta = runs[-1]
        gap = code - (first + (count - 1) * step)
        if run_delta == delta and ((count == 1 and gap in (1, 2)) or (count > 1 and gap == step)):
            runs[-1] = [first, count + 1, gap, delta]
            continue
    runs.append([code, 1, 1, delta])


def fold(code):
    # The lookup the program does, to check the table against the data before writing it.
    at = None
    for run in runs:
        if run[0] > code:
            break
        at = run
    if at is None:
        return code
    offset = code - at[0]
    if offset % at[2] == 0 and offset // at[2] < at[1]:
        return code + at[3]
    return code


for code in range(0, 0x1F000):
    assert fold(code) == mapping.get(code, code), hex(code)
assert all(0 < r[1] < 65536 and r[2] in (1, 2) for r in runs)

print("// Unicode's simple case folding (CaseFolding-%s.txt, statuses C and S) as runs:" % version)
print("// {first code point, count, step, delta}. Written by scripts/case_folding.py; do not edit.")
for first, count, step, delta in runs:
    print("{0x%04X, %d, %d, %d}," % (first, count, step, delta))
