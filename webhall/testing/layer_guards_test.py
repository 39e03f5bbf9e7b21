#!/usr/bin/env python3
"""webhall's layer guards: every header of a layer above the HTTP layer includes its layer's
guard, and each guard refuses to compile in every layer below its own and compiles in its own
and those above."""
import argparse
import pathlib
import subprocess
import sys

LAYERS = ["HTTP", "HALL", "PAGES", "APP"]  # lowest first
GUARDED = {"hall": "HALL", "pages": "PAGES", "app": "APP"}


def compiles(cxx, root, header, layer):
    """True when a file of `layer` that includes `header` compiles; the compiler's words else."""
    define = [] if layer == "APP" else ["-DQMS_LAYER_WEBHALL_" + layer]
    run = subprocess.run(
        [cxx, "-std=c++20", "-fsyntax-only", "-x", "c++", "-I", str(root), *define, "-"],
        input='#include "webhall/%s"\n' % header, capture_output=True, text=True)
    return run.returncode == 0, run.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--root", required=True, type=pathlib.Path)
    args = parser.parse_args()
    failures = []
    for folder, layer in GUARDED.items():
        guard = "%s/layer_guard.h" % folder
        for header in sorted((args.root / "webhall" / folder).glob("*.h")):
            if header.name != "layer_guard.h" and \
                    '#include "webhall/%s"' % guard not in header.read_text(encoding="utf-8"):
                failures.append("%s does not include %s" % (header.relative_to(args.root), guard))
        for other in LAYERS:
            ok, words = compiles(args.cxx, args.root, guard, other)
            below = LAYERS.index(other) < LAYERS.index(layer)
            if below and (ok or "#error" not in words):
                failures.append("%s compiles in the %s layer" % (guard, other))
            if not below and not ok:
                failures.append("%s fails in the %s layer: %s" % (guard, other, words.strip()))
    for f in failures:
        print(f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
