#!/usr/bin/env python3
"""check_docs.py finds each kind of rot it is meant to find, and passes pages without it.

Each case writes a small tree (README.md, docs/, a build directory with one installed program that
answers --help, one benchmark and one script) and runs one check on it.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

GOOD_README = """# Tool

See [the guide](docs/guide.md#running-it) and [the index](docs/README.md).
"""
GOOD_INDEX = """# Index

- [Guide](guide.md)
- [Source tree](dev/source-tree.md)

![a picture](shot.png)
"""
GOOD_GUIDE = """# Guide

`scripts/go.sh` (also `scripts/*.sh`, `scripts/{go.sh}`) runs it; `Lib/x.ini` and `build/y` are
not paths of the tree.

## Running it

```sh
./scripts/go.sh --fast
build/tool/tool --alpha --beta=2 | tail -3
sudo -u someone env X=1 tool --alpha > out.txt 2>&1
build/bench/tool_bench --rounds 3
```

Settings:

```text
/Data Thing/Key value
```
"""

SOURCE_MAP = """# The source tree

```text
├── docs
├── packaging
└── scripts
```

`docs/dev/` holds this page, `scripts/` the scripts and `packaging/` its one file.
"""

# (name, check, file to change, its new text, the problem expected; None: no problem)
CASES = [
    ('good pages', 'links', None, None, None),
    ('good commands', 'commands', None, None, None),
    ('a link to a missing page', 'links', 'README.md',
     GOOD_README + '\n[gone](docs/gone.md)\n', 'docs/gone.md: no such file'),
    ('an anchor no heading makes', 'links', 'README.md',
     GOOD_README + '\n[x](docs/guide.md#walking-it)\n', 'has no heading #walking-it'),
    ('an anchor within the page', 'links', 'docs/guide.md',
     GOOD_GUIDE + '\n[up](#running-itt)\n', 'has no heading #running-itt'),
    ('a link out of the tree', 'links', 'README.md',
     GOOD_README + '\n[x](../outside.md)\n', 'leaves the tree'),
    ('a path of the tree that is gone', 'links', 'docs/guide.md',
     GOOD_GUIDE + '\nThe script `scripts/went.sh` and `scripts/go.{sh,py}`.\n',
     '`scripts/went.sh`: no scripts/went.sh'),
    ('one of the files a brace names is gone', 'links', 'docs/guide.md',
     GOOD_GUIDE + '\nThe script `scripts/go.{sh,py}`.\n', 'no scripts/go.py in the tree'),
    ('a folder the source map does not name', 'links', 'docs/dev/source-tree.md',
     SOURCE_MAP.replace('`docs/dev/`', 'docs/dev/'), 'the folder docs/dev/ is not named'),
    ('a top folder missing from the map\'s tree', 'links', 'docs/dev/source-tree.md',
     SOURCE_MAP.replace('── docs', '── pages'), 'the folder docs/ is not in its tree'),
    ('a README grown past an overview', 'links', 'README.md',
     GOOD_README + 'more\n' * 200, 'README.md: 203 lines'),
    ('a page nobody links to', 'links', 'docs/orphan.md', '# Orphan\n',
     'docs/orphan.md: no page links to it'),
    ('a picture nobody shows', 'links', 'docs/README.md', GOOD_INDEX.replace('![a picture](shot.png)', ''),
     'docs/shot.png: no page shows this picture'),
    ('an indented code block', 'links', 'docs/guide.md',
     GOOD_GUIDE + '\nRun it:\n\n    build/tool/tool --alpha\n', 'an indented code block'),
    ('a script that is gone', 'commands', 'docs/guide.md',
     GOOD_GUIDE.replace('./scripts/go.sh', './scripts/went.sh'), './scripts/went.sh: no such'),
    ('a script option it does not have', 'commands', 'docs/guide.md',
     GOOD_GUIDE.replace('--fast', '--slow'), 'go.sh knows no option --slow'),
    ('a program option its --help does not name', 'commands', 'docs/guide.md',
     GOOD_GUIDE.replace('--beta=2', '--gamma=2'), 'tool knows no option --gamma'),
    ('an option of an installed name behind sudo and env', 'commands', 'docs/guide.md',
     GOOD_GUIDE.replace('tool --alpha >', 'tool --delta >'), 'tool knows no option --delta'),
    ('a benchmark option its binary does not hold', 'commands', 'docs/guide.md',
     GOOD_GUIDE.replace('--rounds', '--laps'), 'tool_bench knows no option --laps'),
    ('a program that is not built', 'commands', 'docs/guide.md',
     GOOD_GUIDE.replace('build/tool/tool', 'build/tool/tol'), 'build/tool/tol: no such'),
    ('an unknown command word', 'commands', 'docs/guide.md',
     GOOD_GUIDE.replace('| tail -3', '| tial -3'), 'tial: neither a program'),
]


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    os.chmod(path, mode)


def make_tree(root):
    src, build = os.path.join(root, 'src'), os.path.join(root, 'build')
    write(os.path.join(src, 'README.md'), GOOD_README)
    write(os.path.join(src, 'docs', 'README.md'), GOOD_INDEX)
    write(os.path.join(src, 'docs', 'guide.md'), GOOD_GUIDE)
    write(os.path.join(src, 'docs', 'shot.png'), 'not really a picture')
    write(os.path.join(src, 'docs', 'dev', 'source-tree.md'), SOURCE_MAP)
    write(os.path.join(src, 'scripts', 'go.sh'), '#!/bin/sh\n# --fast: skip the slow part\n',
          0o755)
    write(os.path.join(src, 'packaging', 'CMakeLists.txt'), 'install(TARGETS tool)\n')
    write(os.path.join(build, 'tool', 'tool'),
          '#!/bin/sh\necho "Usage: tool [--alpha] [--beta=N]"\n', 0o755)
    write(os.path.join(build, 'bench', 'tool_bench'),
          '#!/bin/sh\n# reads --rounds N; started with --help it would run\nexit 1\n', 0o755)
    return src, build


def main():
    failures = 0
    for name, check, changed, text, expected in CASES:
        with tempfile.TemporaryDirectory(prefix='check_docs_test_') as root:
            src, build = make_tree(root)
            if changed:
                write(os.path.join(src, changed), text)
            args = [sys.executable, os.path.join(HERE, 'check_docs.py'), check, src]
            if check == 'commands':
                args.append(build)
            r = subprocess.run(args, capture_output=True, text=True)
            said = r.stdout + r.stderr
            ok = (r.returncode == 0 and '0 problem(s)' in said) if expected is None else (
                r.returncode == 1 and expected in said)
            print(('ok   ' if ok else 'FAIL ') + name)
            if not ok:
                failures += 1
                print(f'  expected {expected!r}, status {r.returncode}:\n{said}')
    print(f'{len(CASES)} cases, {failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
