#!/usr/bin/env python3
"""The deepest stack of scripts/dos-budget.py on small call graphs written
as the compiler writes them (-fcallgraph-info=su)."""
import runpy
import tempfile
import types
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "dos-budget.py"
budget = types.SimpleNamespace(**runpy.run_path(str(SCRIPT)))


def node(title, name, frame):
    return f'node: {{ title: "{title}" label: "{name}\\na.cpp:1:1\\n{frame} bytes (static)" }}\n'


def edge(source, target):
    return f'edge: {{ sourcename: "{source}" targetname: "{target}" label: "a.cpp:2:2" }}\n'


class DeepestStackTest(unittest.TestCase):
    def deepest(self, files, entry="ZubDosMain"):
        with tempfile.TemporaryDirectory() as objdir:
            for i, text in enumerate(files):
                Path(objdir, f"{i}.ci").write_text('graph: { title: "a.cpp"\n' + text + "}\n")
            depth, _ = budget.entry_stack(objdir, entry)
            return depth - budget.ASSEMBLER_FRAMES

    def test_cases(self):
        call = budget.CALL_BYTES
        rounds = budget.DEEPEST_DIRECTORY
        cases = [
            ("a chain takes the deeper callee",
             [node("ZubDosMain", "void ZubDosMain()", 10) + node("a.cpp:_Z1fv", "void f()", 100)
              + node("a.cpp:_Z1gv", "void g()", 30)
              + edge("ZubDosMain", "a.cpp:_Z1fv") + edge("ZubDosMain", "a.cpp:_Z1gv")],
             10 + call + 100 + call),
            ("a call into another file is found by its name",
             [node("ZubDosMain", "void ZubDosMain()", 10) + edge("ZubDosMain", "_Z1fv"),
              node("b.cpp:_Z1fv", "void f()", 50)],
             10 + call + 50 + call),
            ("a walk that calls itself goes as deep as the deepest directory",
             [node("ZubDosMain", "void ZubDosMain()", 10) + node("a.cpp:_Z4walkv", "void walk()", 40)
              + node("a.cpp:_Z4filev", "void file()", 200)
              + edge("ZubDosMain", "a.cpp:_Z4walkv") + edge("a.cpp:_Z4walkv", "a.cpp:_Z4walkv")
              + edge("a.cpp:_Z4walkv", "a.cpp:_Z4filev")],
             10 + call + rounds * (40 + call) + 200 + call),
            ("two functions calling each other count both per level",
             [node("ZubDosMain", "void ZubDosMain()", 10) + node("a.cpp:_Z1av", "void a()", 20)
              + node("a.cpp:_Z1bv", "void b()", 30)
              + edge("ZubDosMain", "a.cpp:_Z1av") + edge("a.cpp:_Z1av", "a.cpp:_Z1bv")
              + edge("a.cpp:_Z1bv", "a.cpp:_Z1av")],
             10 + call + rounds * (20 + call + 30 + call)),
            ("an indirect call takes the deepest virtual function",
             [node("ZubDosMain", "void ZubDosMain()", 10) + edge("ZubDosMain", "__indirect_call")
              + node("a.cpp:_ZN1X1fEv", "virtual void X::f()", 70)
              + node("a.cpp:_ZN1Y1fEv", "virtual void Y::f()", 90)],
             10 + call + 90 + call),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.deepest(files), expected)


if __name__ == "__main__":
    unittest.main()
