#!/usr/bin/env python3
"""Every installed program answers --help and --version at once and without a display (the man
pages are made from these answers): status 0, the help naming the program's usage, the version
line "<program> <version>". An option it does not know, misspelt or made up, is refused before
anything starts: status 2, the word named and the usage on stderr.

  help_version_test.py VERSION PROGRAM...
"""
import os
import subprocess
import sys
import tempfile


def main(version, programs):
    problems = []
    with tempfile.TemporaryDirectory(prefix='help_version_test_') as home:
        env = {k: v for k, v in os.environ.items()
               if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
        env.update(NIMBUS_PROGRAM_DIR=home + '/', NIMBUS_DRIVE_ROOT=home + '/drives/')
        for program in programs:
            name = os.path.basename(program)
            for option, expected in (('--help', 'Usage'), ('--version', f'{name} {version}')):
                try:
                    r = subprocess.run([program, option], capture_output=True, text=True,
                                       timeout=30, env=env, cwd=home, stdin=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    problems.append(f'{name} {option}: no answer within 30 s')
                    continue
                said = r.stdout + r.stderr
                if r.returncode != 0 or expected not in said:
                    problems.append(f'{name} {option}: status {r.returncode}, expected '
                                    f'{expected!r} in: {said[:300]!r}')
            for wrong in ('--headles', '--no-such-option', '-x', '--help=1'):
                try:
                    r = subprocess.run([program, wrong], capture_output=True, text=True,
                                       timeout=30, env=env, cwd=home, stdin=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    problems.append(f'{name} {wrong}: still running after 30 s')
                    continue
                if r.returncode != 2 or wrong not in r.stderr or 'Usage' not in r.stderr:
                    problems.append(f'{name} {wrong}: status {r.returncode}, expected 2 with the '
                                    f'option and the usage on stderr: {r.stderr[:300]!r}')
    for p in problems:
        print(p)
    print(f'{len(programs)} programs, {len(problems)} problem(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
