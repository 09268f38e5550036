#!/usr/bin/env python3
"""The memory budget of ZUB.EXE.

ZUB.EXE keeps its code in one 64 KB segment and its data, bss and stack in
another. This reads the compiler's call graphs with their frame sizes (the
.ci files of -fcallgraph-info=su) and finds the deepest stack the program
can reach from its entry: along every call, with an indirect (virtual) call
counted as the deepest of the virtual functions, and each recursive walk
counted as deep as the deepest directory a 64-character DOS path allows.

  dos-budget.py stack OBJDIR          prints the stack the link must reserve
  dos-budget.py report OBJDIR ELF     prints the budget; fails past a limit
"""
import re
import subprocess
import sys
from pathlib import Path

SEGMENT_LIMIT = 0x10000
DATA_SEGMENT_LIMIT = 0xFFF0      # the stack top must keep ESP's upper half 0
DEEPEST_DIRECTORY = 32           # "C:\" and 31 levels of "X\" fill 64 characters
CALL_BYTES = 4                   # a 32-bit return address per call
INTERRUPT_MARGIN = 2048          # BIOS and DOS calls, hardware interrupts, resident programs
ASSEMBLER_FRAMES = 64            # the interrupt calls of startup.asm
HANDLER_STACK = 1024             # the interrupt-13h handler's own stack (startup.asm)
PSP_BYTES = 256                  # the program segment prefix DOS puts before the program
MCB_BYTES = 16                   # the memory control block DOS puts before a block
LINE_BLOCKS_FREE = 132054        # the free memory the program's start-up check asks for
ENTRY = "ZubDosMain"
HANDLER_ENTRY = "ZubDiskServiceEntry"

NODE = re.compile(r'node: \{ title: "([^"]*)" label: "((?:[^"\\]|\\.)*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
FRAME = re.compile(r"\\n(\d+) bytes \(")


def mangled(title):
    return title.split(":")[-1]


def read_graph(objdir):
    frames, labels, edges = {}, {}, {}
    for ci in sorted(Path(objdir).glob("*.ci")):
        text = ci.read_text()
        for title, label in NODE.findall(text):
            frame = FRAME.search(label)
            if frame:
                frames[title] = int(frame.group(1))
                labels[title] = label.split("\\n")[0]
        for source, target in EDGE.findall(text):
            edges.setdefault(source, set()).add(target)
    # A call into another file names the callee without its file.
    defined = {}
    for title in frames:
        defined.setdefault(mangled(title), []).append(title)
    def resolve(target):
        if target in frames or target == "__indirect_call":
            return [target]
        return defined.get(target, [])
    calls = {f: sorted({r for t in edges.get(f, ()) for r in resolve(t)}) for f in frames}
    return frames, labels, calls


def strongly_connected(nodes, calls):
    index, low, on_stack, stack, result, counter = {}, {}, set(), [], {}, [0]
    def visit(v):
        work = [(v, iter(calls.get(v, ())))]
        index[v] = low[v] = counter[0]; counter[0] += 1
        stack.append(v); on_stack.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for w in it:
                if w not in nodes:
                    continue
                if w not in index:
                    index[w] = low[w] = counter[0]; counter[0] += 1
                    stack.append(w); on_stack.add(w)
                    work.append((w, iter(calls.get(w, ()))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    w = stack.pop(); on_stack.discard(w); members.append(w)
                    if w == node:
                        break
                for w in members:
                    result[w] = frozenset(members)
    for v in nodes:
        if v not in index:
            visit(v)
    return result


def deepest_stacks(frames, labels, calls):
    nodes = set(frames)
    component = strongly_connected(nodes, calls)
    virtuals = [f for f in frames if labels[f].startswith("virtual ")]
    memo = {}
    def deepest(f, indirect_depth=0):
        group = component[f]
        if group in memo:
            return memo[group]
        memo[group] = (0, [])  # guards against a cycle through an indirect call
        recursive = len(group) > 1 or f in calls.get(f, ())
        one_round = sum(frames[g] + CALL_BYTES for g in group) if recursive else frames[f] + CALL_BYTES
        below, chain = 0, []
        for g in group:
            for callee in calls.get(g, ()):
                if callee == "__indirect_call":
                    for v in virtuals:
                        if component[v] != group:
                            depth, sub = deepest(v)
                            if depth > below:
                                below, chain = depth, sub
                elif component[callee] != group:
                    depth, sub = deepest(callee)
                    if depth > below:
                        below, chain = depth, sub
        rounds = DEEPEST_DIRECTORY if recursive else 1
        name = labels[f] + (f"  x{rounds}" if recursive else "")
        memo[group] = (one_round * rounds + below, [name] + chain)
        return memo[group]
    return deepest


def entry_stack(objdir, entry):
    frames, labels, calls = read_graph(objdir)
    titles = [t for t in frames if mangled(t) == entry]
    if not titles:
        sys.exit(f"dos-budget: no call graph for {entry}")
    depth, chain = deepest_stacks(frames, labels, calls)(titles[0])
    return depth + ASSEMBLER_FRAMES, chain


def reserved_stack(objdir):
    depth, _ = entry_stack(objdir, ENTRY)
    return (depth + INTERRUPT_MARGIN + 255) // 256 * 256


def symbols(elf):
    out = subprocess.run(["nm", elf], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            values[parts[2]] = int(parts[0], 16)
    return values


def report(objdir, elf):
    s = symbols(elf)
    code = s["__code_bytes"]
    data = s["__data_file_bytes"]
    bss = s["__bss_end"] - s["__bss_start"]
    stack = s["__stack_top"] - (s["__bss_end"] + 15) // 16 * 16
    depth, chain = entry_stack(objdir, ENTRY)
    handler, _ = entry_stack(objdir, HANDLER_ENTRY)
    used = s["__bss_end"] + depth + INTERRUPT_MARGIN
    # DOS loads the program behind its PSP and a memory control block; the
    # start-up keeps the PSP and both segments, and the program asks for
    # its line blocks beside them.
    image = PSP_BYTES + (code + 15) // 16 * 16 + s["__data_paragraphs"] * 16
    needed = MCB_BYTES + image + LINE_BLOCKS_FREE
    print("ZUB.EXE budget: code in one 64 KB segment; data, bss and stack in another")
    print(f"  code                  {code:6d} bytes of {SEGMENT_LIMIT}, {SEGMENT_LIMIT - code} left")
    print(f"  data (read-only too)  {data:6d} bytes")
    print(f"  bss                   {bss:6d} bytes")
    print(f"  deepest stack         {depth:6d} bytes (+{INTERRUPT_MARGIN} for interrupts), "
          f"{stack} reserved")
    print(f"  data + bss + stack    {used:6d} bytes of {DATA_SEGMENT_LIMIT}, "
          f"{DATA_SEGMENT_LIMIT - used} left")
    print(f"  disk handler stack    {handler:6d} bytes of its own {HANDLER_STACK}")
    print(f"  free memory needed   {needed:7d} bytes ({image} loaded, "
          f"{LINE_BLOCKS_FREE} free beside)")
    print("  deepest chain: " + " -> ".join(chain))
    failures = []
    if code > SEGMENT_LIMIT:
        failures.append("the code passes its segment")
    if used > DATA_SEGMENT_LIMIT:
        failures.append("data, bss and the deepest stack pass their segment")
    if depth + INTERRUPT_MARGIN > stack:
        failures.append("the deepest stack passes the stack reserved")
    if handler > HANDLER_STACK:
        failures.append("the disk handler passes its stack")
    for failure in failures:
        print("dos-budget: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "stack":
        print(reserved_stack(sys.argv[2]))
    elif len(sys.argv) == 4 and sys.argv[1] == "report":
        sys.exit(report(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)
