#!/usr/bin/env python3
"""Checks that the documentation still matches the tree.

  check_docs.py links    SOURCE_DIR
  check_docs.py commands SOURCE_DIR BUILD_DIR

links: every relative link and picture of README.md and docs/**/*.md names a file of the tree, and
every #anchor a heading of its page; every path of the tree a page names in `code` (one that begins
with a folder at the top of the tree, such as `qserver/core/outbox.h`) exists; every page of docs/
is linked from another page, and every picture of docs/ is shown by one; the map of the source
tree (docs/dev/source-tree.md) names every folder of the tree two levels deep; the README stays
an overview of at most 200 lines.

commands: every command of a fenced shell block (```sh, ```bash) names something that exists: a
script or program of the tree (./scripts/x.sh, build/..., or an installed name such as qdbinit)
whose long options appear in its --help (a script's in its text, a benchmark's in its
binary), the targets of
`cmake --build ... --target`, each test name pattern of `ctest -R`, or a system tool known to
this list. Code shown in indented blocks is not checked, so it is refused: a fenced block says
what it holds (sh, text, ini, xml, ...).
"""
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

# System tools the pages show; anything else must be a program or script of the tree.
SYSTEM_TOOLS = {
    'apt', 'cat', 'cd', 'chromium', 'cmake', 'cp', 'cpack', 'ctest', 'date', 'echo', 'export',
    'journalctl', 'kill', 'ln', 'lpoptions', 'lpstat', 'ls', 'man', 'mkdir', 'nproc', 'pdftoppm',
    'pdftotext', 'pg_dump', 'printf', 'psql', 'python3', 'rm', 'sleep', 'sqlite3', 'systemctl',
    'systemd-sysusers', 'tail', 'xhost', 'zbarimg', 'grep', 'sudoedit',
}
# Words that run the command after them.
WRAPPERS = {'sudo': {'-u', '-g'}, 'env': set(), 'time': set(), 'exec': set(), 'nohup': set()}
SEPARATORS = {'|', '||', '&&', ';', '&', '(', ')', ';;'}
REDIRECTIONS = {'>', '>>', '<', '>&', '<&', '&>', '2>', '>|'}
SHELL_LANGS = {'sh', 'bash', 'shell', 'console'}
README_LINES = 200


def pages(source):
    found = [os.path.join(source, 'README.md')]
    for folder, _, files in os.walk(os.path.join(source, 'docs')):
        found += [os.path.join(folder, f) for f in sorted(files) if f.endswith('.md')]
    return found


def blocks_and_prose(text):
    """Splits a page into its fenced blocks [(lang, first line number, lines)] and its prose
    lines (code blocks blanked, so that line numbers stay), and lists indented code blocks."""
    prose, blocks, indented = [], [], []
    fence = None
    prev_blank, prev_plain = True, False
    for number, line in enumerate(text.split('\n'), 1):
        stripped = line.lstrip()
        if fence is not None:
            if stripped.startswith(fence[0]) and stripped.strip() == fence[0]:
                blocks.append((fence[1], fence[2], fence[3]))
                fence = None
            else:
                fence[3].append(line)
            prose.append('')
            continue
        m = re.match(r'^(\s*)(```+|~~~+)\s*([\w+-]*)', line)
        if m:
            fence = [m.group(2), m.group(3).lower(), number + 1, []]
            prose.append('')
            prev_blank, prev_plain = False, False
            continue
        # A line indented by four after a blank line that follows a paragraph at the margin.
        if line.startswith('    ') and prev_blank and prev_plain and stripped:
            indented.append(number)
        if stripped:
            prev_plain = not line.startswith(' ') and not re.match(r'^([-*+]|\d+\.) ', line)
            if line.startswith('    ') and indented and indented[-1] == number:
                prev_plain = True  # the rest of that indented block
        prev_blank = not stripped
        prose.append(line)
    return blocks, '\n'.join(prose), indented


def slug(heading):
    text = re.sub(r'`|\*\*|\*|_(?=\w)', '', heading.strip().lower())
    text = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', text)
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path, cache={}):
    if path not in cache:
        _, prose, _ = blocks_and_prose(open(path, encoding='utf-8').read())
        seen, result = {}, set()
        for line in prose.split('\n'):
            m = re.match(r'^#{1,6} (.*)', line)
            if not m:
                continue
            s = slug(m.group(1))
            n = seen.get(s, 0)
            seen[s] = n + 1
            result.add(s if n == 0 else f'{s}-{n}')
        cache[path] = result
    return cache[path]


LINK = re.compile(r'!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')


def named_paths(span, top):
    """The paths of the tree a code span names: "webhall/www/", "common/render/print_renderer.h",
    "webhall/reports_page.{h,cc}" (each), "packaging/systemd/*.service.in" (a pattern)."""
    span = span.strip()
    first = span.split('/', 1)[0]
    if '/' not in span or first not in top or re.search(r'[\s<>%$]', span):
        return []
    m = re.fullmatch(r'(.*)\{([^{}]*)\}(.*)', span)
    if m:
        return [m.group(1) + part + m.group(3) for part in m.group(2).split(',')]
    return [span]


def tree_folders(source):
    """The folders of the tree, two levels deep: those git tracks files in, so that build trees
    and run folders beside the sources are not taken for part of it; without git, the folders
    on disk but those."""
    r = subprocess.run(['git', '-C', source, 'ls-files'], capture_output=True, text=True)
    if r.returncode == 0 and r.stdout:
        folders = set()
        for path in r.stdout.splitlines():
            parts = path.split('/')[:-1]
            for depth in (1, 2):
                if len(parts) >= depth:
                    folders.add('/'.join(parts[:depth]))
        return folders
    folders = set()
    for first in os.listdir(source):
        if first.startswith(('.', 'build', 'run')) or not os.path.isdir(os.path.join(source, first)):
            continue
        folders.add(first)
        folders.update(f'{first}/{second}' for second in os.listdir(os.path.join(source, first))
                       if os.path.isdir(os.path.join(source, first, second)))
    return folders


def unmapped_folders(source, top):
    """The folders (two levels deep) the map of the source tree does not name: `a/b/` or a path
    below it in code, the top ones also as an entry of its tree."""
    path = os.path.join(source, 'docs', 'dev', 'source-tree.md')
    if not os.path.exists(path):
        return []
    text = open(path, encoding='utf-8').read()
    _, prose, _ = blocks_and_prose(text)
    spans = ' '.join(re.findall(r'`([^`]+)`', prose))
    problems = []
    for folder in sorted(top):
        if '/' not in folder and not re.search(r'── ' + re.escape(folder) + r'\b', text):
            problems.append(f'docs/dev/source-tree.md: the folder {folder}/ is not in its tree')
        if '/' in folder and folder not in spans:
            problems.append(f'docs/dev/source-tree.md: the folder {folder}/ is not named')
    return problems


def check_links(source):
    problems = []
    linked = set()
    shown = set()
    folders = tree_folders(source)
    top = {f for f in folders if '/' not in f}
    for page in pages(source):
        _, prose, indented = blocks_and_prose(open(page, encoding='utf-8').read())
        name = os.path.relpath(page, source)
        for number in indented:
            problems.append(f'{name}:{number}: an indented code block; fence it with its language')
        for number, line in enumerate(prose.split('\n'), 1):
            for span in re.findall(r'`([^`]+)`', line):
                for path in named_paths(span, top):
                    if not glob.glob(os.path.join(source, path)):
                        problems.append(f'{name}:{number}: `{span}`: no {path} in the tree')
            line = re.sub(r'`[^`]*`', '', line)  # code spans hold no links
            for m in LINK.finditer(line):
                target = m.group(1)
                if re.match(r'^[a-z][a-z0-9+.-]*:', target):
                    continue
                path, _, anchor = target.partition('#')
                full = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                where = f'{name}:{number}: {target}'
                if not full.startswith(source + os.sep) and full != source:
                    problems.append(f'{where}: leaves the tree')
                    continue
                if not os.path.exists(full):
                    problems.append(f'{where}: no such file')
                    continue
                if m.group(0).startswith('!'):
                    shown.add(full)
                elif full != page:
                    linked.add(full)
                if anchor:
                    if not full.endswith('.md'):
                        problems.append(f'{where}: an anchor into a file that is not a page')
                    elif anchor not in anchors(full):
                        problems.append(f'{where}: {os.path.relpath(full, source)} has no '
                                        f'heading #{anchor}')
    problems += unmapped_folders(source, folders)
    readme = open(os.path.join(source, 'README.md'), encoding='utf-8').read().count('\n')
    if readme > README_LINES:
        problems.append(f'README.md: {readme} lines; it is an overview of at most {README_LINES} '
                        '(the rest belongs in docs/)')
    docs = os.path.join(source, 'docs')
    for page in pages(source)[1:]:
        if page not in linked:
            problems.append(f'{os.path.relpath(page, source)}: no page links to it')
    for folder, _, files in os.walk(docs):
        for f in files:
            full = os.path.join(folder, f)
            if f.endswith('.png') and full not in shown:
                problems.append(f'{os.path.relpath(full, source)}: no page shows this picture')
    return problems


def commands_of(lines):
    """The simple commands of a shell block: lists of words, with the block's line number."""
    text, start, joined = [], None, ''
    for number, line in enumerate(lines):
        if start is None:
            start = number
        if line.rstrip().endswith('\\'):
            joined += line.rstrip()[:-1] + ' '
            continue
        joined += line
        text.append((start, joined))
        joined, start = '', None
    for number, line in text:
        lexer = shlex.shlex(line, posix=True, punctuation_chars=';&|()<>')
        lexer.whitespace_split = True
        try:
            tokens = list(lexer)
        except ValueError as e:
            yield number, None, str(e)
            continue
        words = []
        skip_next = False
        closed = False  # after ")": the rest of a word ("$(date +%F).db") or redirections
        for token in tokens + [';']:
            if skip_next:
                skip_next = False
                continue
            if token in REDIRECTIONS or re.fullmatch(r'\d?[<>]+&?', token):
                skip_next = True
                continue
            if token in SEPARATORS:
                if words:
                    yield number, words, None
                words = []
                closed = token == ')'
                continue
            if not closed:
                words.append(token)


def strip_wrappers(words, variables):
    while words:
        w = words[0]
        if re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*=.*', w):
            name, _, value = w.partition('=')
            variables[name] = value
            words = words[1:]
        elif w in WRAPPERS:
            words = words[1:]
            while words and words[0].startswith('-'):
                takes_value = words[0] in WRAPPERS[w]
                words = words[2:] if takes_value else words[1:]
        else:
            break
    if words and words[0].startswith('$'):
        words = [variables.get(words[0][1:].strip('{}'), words[0])] + words[1:]
    return words


def program_map(build):
    found = {}
    for folder, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d != 'CMakeFiles' and not d.startswith('_')]
        for f in files:
            full = os.path.join(folder, f)
            if os.access(full, os.X_OK) and '.' not in f and f not in found:
                found[f] = full
    return found


class Checker:
    def __init__(self, source, build):
        self.source, self.build = source, build
        self.programs = program_map(build)
        self.installed = self.installed_names()
        self.helps = {}
        self.scratch = tempfile.TemporaryDirectory(prefix='check_docs_')
        self.home = self.scratch.name
        self.targets = None
        self.tests = None

    def installed_names(self):
        text = open(os.path.join(self.source, 'packaging', 'CMakeLists.txt')).read()
        names = set()
        for m in re.finditer(r'(?:install\(TARGETS|foreach\(program)\s+([^\n)]*)', text):
            names.update(w for w in m.group(1).split() if re.fullmatch(r'[a-z0-9_]+', w))
        return names - {'program', 'in', 'items'}

    def help_of(self, program):
        if program not in self.helps:
            env = {k: v for k, v in os.environ.items()
                   if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
            env['NIMBUS_PROGRAM_DIR'] = self.home + '/'
            env['NIMBUS_DRIVE_ROOT'] = self.home + '/drives/'
            try:
                r = subprocess.run([program, '--help'], capture_output=True, timeout=60, env=env,
                                   cwd=self.home, stdin=subprocess.DEVNULL)
                self.helps[program] = (r.stdout + r.stderr).decode('utf-8', 'replace')
            except (OSError, subprocess.TimeoutExpired) as e:
                self.helps[program] = None
                print(f'{program} --help: {e}')
        return self.helps[program]

    def target_list(self):
        if self.targets is None:
            # Ninja lists its targets without looking whether the build files are out of date
            # (a test must not regenerate the build); other generators answer the help target.
            if os.path.exists(os.path.join(self.build, 'build.ninja')):
                command = ['ninja', '-C', self.build, '-t', 'targets', 'all']
            else:
                command = ['cmake', '--build', self.build, '--target', 'help']
            r = subprocess.run(command, capture_output=True, text=True)
            self.targets = {line.split(':')[0].strip() for line in r.stdout.splitlines()}
        return self.targets

    def test_list(self):
        if self.tests is None:
            r = subprocess.run(['ctest', '--test-dir', self.build, '-N'], capture_output=True,
                               text=True)
            self.tests = re.findall(r'Test\s+#\d+: (\S+)', r.stdout)
        return self.tests

    def resolve(self, word):
        """The file a command word names, or None for a system tool; raises on anything else."""
        if '/' in word:
            rel = word[2:] if word.startswith('./') else word
            if rel.startswith('build/'):
                full = os.path.join(self.build, rel[len('build/'):])
            elif os.path.isabs(rel):
                full = rel
            else:
                full = os.path.join(self.source, rel)
            if not os.path.isfile(full):
                raise LookupError(f'{word}: no such program or script')
            return full
        if word in self.installed:
            if word not in self.programs:
                raise LookupError(f'{word}: installed by the package but not built')
            return self.programs[word]
        if word in SYSTEM_TOOLS:
            return None
        raise LookupError(f'{word}: neither a program of the tree nor a known system tool')

    def check_options(self, full, words):
        """An installed program's options are those its --help names; a program of the build
        that is not installed (a benchmark, a test tool) may start working on --help, so its
        options are the texts its binary holds; a script's those of its text."""
        if full.startswith(self.build) and os.path.basename(full) in self.installed:
            reference = self.help_of(full)
            if reference is None:
                return [f'{os.path.basename(full)} --help did not answer']
        else:
            reference = open(full, encoding='utf-8', errors='replace').read()
        missing = []
        for w in words[1:]:
            if w == '--':
                break
            m = re.match(r'^(--[A-Za-z0-9][A-Za-z0-9-]*)', w)
            if m and not re.search(re.escape(m.group(1)) + r'(?![A-Za-z0-9-])', reference):
                missing.append(f'{os.path.basename(full)} knows no option {m.group(1)}')
        return missing

    def check_tool(self, words):
        problems = []
        if words[0] == 'cmake' and '--target' in words:
            i = words.index('--target') + 1
            while i < len(words) and not words[i].startswith('-'):
                if words[i] not in self.target_list():
                    problems.append(f'cmake: no target {words[i]}')
                i += 1
        if words[0] == 'ctest' and '-R' in words:
            pattern = words[words.index('-R') + 1]
            parts = pattern.split('|') if '(' not in pattern else [pattern]
            for part in parts:
                if not any(re.search(part, t) for t in self.test_list()):
                    problems.append(f'ctest: no test matches {part!r}')
        return problems

    def check(self):
        problems = []
        for page in pages(self.source):
            blocks, _, _ = blocks_and_prose(open(page, encoding='utf-8').read())
            name = os.path.relpath(page, self.source)
            for lang, first, lines in blocks:
                if lang not in SHELL_LANGS:
                    continue
                variables = {}
                for number, words, error in commands_of(lines):
                    where = f'{name}:{first + number}'
                    if error:
                        problems.append(f'{where}: {error}')
                        continue
                    words = strip_wrappers(words, variables)
                    if not words or words[0].startswith('#'):
                        continue
                    try:
                        full = self.resolve(words[0])
                    except LookupError as e:
                        problems.append(f'{where}: {e}')
                        continue
                    found = self.check_tool(words) if full is None else self.check_options(full,
                                                                                           words)
                    problems += [f'{where}: {p}' for p in found]
        return problems


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'links':
        problems = check_links(os.path.abspath(sys.argv[2]))
    elif len(sys.argv) == 4 and sys.argv[1] == 'commands':
        problems = Checker(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])).check()
    else:
        sys.exit(__doc__)
    for p in problems:
        print(p)
    print(f'{len(problems)} problem(s)')
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
