#!/usr/bin/env python3
"""Lists the include arrows between the modules of one source folder (X.h and X.cpp are one
module X) and reports every cycle among them.

    tools/include-graph.py [folder]      (default: sheetserver/model)

Exit status 1 when a cycle is found, so the check can be run by hand before a commit."""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def modules(folder):
    names = {}
    for entry in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(entry)
        if ext in ('.h', '.cpp'):
            names.setdefault(stem, []).append(os.path.join(folder, entry))
    return names


def arrows(folder):
    prefix = os.path.normpath(folder).replace(os.sep, '/') + '/'
    mods = modules(folder)
    graph = {m: set() for m in mods}
    for module, files in mods.items():
        for path in files:
            with open(path, encoding='utf-8') as f:
                for target in INCLUDE.findall(f.read()):
                    if not target.startswith(prefix):
                        continue
                    other = os.path.splitext(target[len(prefix):])[0]
                    if other != module and other in graph:
                        graph[module].add(other)
    return graph


def cycles(graph):
    # Tarjan's strongly connected components: every component of more than one module is a cycle.
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'sheetserver/model'
    graph = arrows(folder)
    found = cycles(graph)
    for module in sorted(graph):
        if graph[module]:
            print(f'{module} -> {", ".join(sorted(graph[module]))}')
    total = sum(len(t) for t in graph.values())
    print(f'{len(graph)} modules, {total} arrows')
    for component in found:
        inner = sum(1 for m in component for t in graph[m] if t in component)
        print(f'cycle among {len(component)} modules ({inner} arrows): {" ".join(component)}')
    print('no cycle' if not found else f'{len(found)} cycle(s)')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
