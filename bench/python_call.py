#!/usr/bin/env python3
"""A Python call of a routine against a ctypes call of a C function that takes the same four
arguments and does nothing: pc.PRNT(2, 10, b"Hello", 0x1F) and noop(2, 10, b"Hello", 0x1F),
timed side by side in one run (the median of interleaved rounds), with the ratio. The goal is
at most 1.0x.

    python3 bench/python_call.py [--rounds N]

The library and the compiled calls are those the module finds (BOXKIT_LIBRARY, BOXKIT_FAST, as
the module's docstring tells); with BOXKIT_FAST=0 the module's ctypes calls alone are measured.
Unless --no-fallback is given, a second process measures that too. The no-op is compiled with cc
into a temporary folder."""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import timeit

NOOP = "int boxkit_bench_noop(int a, int b, const char* s, int c) { (void)a; (void)b; (void)s; (void)c; return 0; }\n"


def noop_function(folder):
    source = os.path.join(folder, "noop.c")
    library = os.path.join(folder, "libnoop.so")
    with open(source, "w") as f:
        f.write(NOOP)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", library, source], check=True)
    f = ctypes.CDLL(library).boxkit_bench_noop
    f.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    f.restype = ctypes.c_int
    return f


def measure(rounds, number):
    import boxkit

    with tempfile.TemporaryDirectory() as d, boxkit.PC() as pc:
        noop = noop_function(d)
        prnt = pc.PRNT
        assert prnt(2, 10, b"Hello", 0x1F) == 3 and noop(2, 10, b"Hello", 0x1F) == 0
        ours, peer = [], []
        glob = {"pc": pc, "noop": noop}
        for _ in range(rounds):
            ours.append(timeit.timeit('pc.PRNT(2, 10, b"Hello", 0x1F)', number=number, globals=glob) / number)
            peer.append(timeit.timeit('noop(2, 10, b"Hello", 0x1F)', number=number, globals=glob) / number)
        return statistics.median(ours), statistics.median(peer), boxkit._fast is not None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--number", type=int, default=20000)
    parser.add_argument("--no-fallback", action="store_true")
    args = parser.parse_args()
    rows = []
    ours, peer, fast = measure(args.rounds, args.number)
    rows.append(("compiled (boxkit._fast)" if fast else "ctypes alone", ours, peer))
    if fast and not args.no_fallback:
        env = dict(os.environ, BOXKIT_FAST="0")
        out = subprocess.run([sys.executable, __file__, "--rounds", str(args.rounds), "--number", str(args.number),
                              "--no-fallback"], env=env, capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            if "| ctypes alone |" in line:
                rows.append(line)
    print("| Python call | module | time | ctypes no-op, same arguments | ratio | goal |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        if isinstance(row, str):
            print(row)
            continue
        name, o, p = row
        print("| `pc.PRNT(2, 10, b\"Hello\", 0x1F)` | %s | %.0f ns | %.0f ns | %.2fx | at most 1.0x |"
              % (name, o * 1e9, p * 1e9, o / p))


if __name__ == "__main__":
    main()
