#!/usr/bin/env python3
"""count.py <uftrace data> <build dir> [list]: Tavrel's own functions entered during three actions.
Roots: TrayIconSwitch (tray Next), FolderComboChange (each keystroke of "~/b"), QuitButtonClick +
FormDestroy (exit).  Counts entries of functions in namespace tavrel (TMainForm included), and
the calls from engine/folder code straight into TMainForm (a TMainForm function whose nearest
Tavrel caller is an engine or folder function; those come from the libraries' symbols).
With "list", every function entered with its count."""
import re, subprocess, sys, collections
data, build = sys.argv[1], sys.argv[2]

def lib_names(lib):
    out = subprocess.run(['nm', '-C', '--defined-only', lib], capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(' ', 2)
        if len(parts) < 3 or parts[1] not in 'TtWw': continue
        n = parts[2]
        # strip the parameter list (the last top-level parenthesis group)
        depth = 0; cut = None
        for i in range(len(n) - 1, -1, -1):
            c = n[i]
            if c == ')': depth += 1
            elif c == '(':
                depth -= 1
                if depth == 0: cut = i; break
        if cut is not None: n = n[:cut]
        names.add(n)
    return names

import glob
engine = set()
for lib in glob.glob(build + '/engine/**/*.a', recursive=True) + glob.glob(build + '/folder/*.a'):
    engine |= lib_names(lib)
engine = {n for n in engine if 'TMainForm' not in n}

out = subprocess.run(['uftrace', 'replay', '-d', data, '-f', 'none', '--no-pager'],
                     capture_output=True, text=True).stdout
roots = {'next': ['tavrel::TMainForm::TrayIconSwitch'],
         'folder': ['tavrel::TMainForm::FolderComboChange'],
         'exit': ['tavrel::TMainForm::QuitButtonClick', 'tavrel::TMainForm::FormDestroy']}
rootof = {f: k for k, fs in roots.items() for f in fs}
stats = {k: collections.Counter() for k in roots}
invocations = collections.Counter()
back = {k: collections.Counter() for k in roots}
stack = []  # (name, depth)
active = None; active_depth = None
for line in out.splitlines():
    s = line.lstrip(' ')
    if not s or s.startswith('}') or s.startswith('['): continue
    depth = (len(line) - len(s)) // 2
    m = re.match(r'(.*?)\(\)\s*(\{|;)\s*$', s)
    if not m: continue
    name, kind = m.group(1), m.group(2)
    while stack and stack[-1][1] >= depth: stack.pop()
    if active is not None and depth <= active_depth: active = None
    if active is None and name in rootof:
        active, active_depth = rootof[name], depth
        invocations[active] += 1
    if active is not None and name.startswith('tavrel::'):
        stats[active][name] += 1
        if name.startswith('tavrel::TMainForm::'):
            for caller, _ in reversed(stack):
                if caller.startswith('tavrel::TMainForm::'): break
                if caller in engine:
                    back[active][name + ' <- ' + caller] += 1; break
    if kind == '{': stack.append((name, depth))
for k in roots:
    c = stats[k]
    print(f"{k}: {invocations[k]} root call(s); Tavrel functions entered: {sum(c.values())} "
          f"({len(c)} distinct); TMainForm entries: {sum(v for n, v in c.items() if 'TMainForm::' in n)}; "
          f"engine->window calls: {sum(back[k].values())}")
    for n, v in sorted(back[k].items(), key=lambda x: -x[1]): print(f"    {v:3} {n}")
if len(sys.argv) > 3:
    for k in roots:
        print('==', k)
        for n, v in stats[k].most_common(): print(f"  {v:6} {n}")
