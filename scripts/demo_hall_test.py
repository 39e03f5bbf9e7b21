#!/usr/bin/env python3
"""scripts/demo-hall.sh brings the whole hall up from a build tree and takes it down again.

In a directory of its own, on free ports and without a display, twice in the same run folder: the
script reports the hall ready; a ticket taken as the kiosk takes it at once comes out of the print
terminal as run/ticket.pdf with its number and the code of its page; the dashboard account it
printed logs in with the password it printed, and neither a wrong one nor the previous round's
does; Ctrl-C (SIGINT to the script's process group, as a terminal sends it) ends the script and
every program it started from the run folder.

  demo_hall_test.py SOURCE_DIR BUILD_DIR
"""
import json
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request


class Failed(Exception):
    pass


def fail(message, output=''):
    raise Failed(message + ('\n' + output if output else ''))


def read_until(proc, pattern, seconds, so_far):
    """Reads the script's output until a line matches; the output read so far."""
    deadline = time.monotonic() + seconds
    while not re.search(pattern, so_far, re.M):
        left = deadline - time.monotonic()
        if left <= 0:
            fail(f'no line matching {pattern!r} within {seconds} s', so_far)
        ready, _, _ = select.select([proc.stdout], [], [], left)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 65536).decode('utf-8', 'replace')
            if not chunk:
                fail(f'the script ended (status {proc.wait()}) before {pattern!r}', so_far)
            so_far += chunk
    return so_far


def post(url, fields, opener=urllib.request.urlopen):
    request = urllib.request.Request(
        url, data=urllib.parse.urlencode(fields).encode(),
        headers={'Content-Type': 'application/x-www-form-urlencoded'})
    with opener(request, timeout=30) as reply:
        return reply.status, reply.read().decode('utf-8')


def processes_from(folder):
    found = []
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                exe = os.readlink(f'/proc/{entry}/exe')
            except OSError:
                continue
            if exe.startswith(folder + os.sep):
                found.append((int(entry), exe))
    return found


def hall_round(source, build, tmp, run, round_no, earlier_password):
    """One start of the hall in RUN, a ticket, the logins, and Ctrl-C; (failure, password)."""
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    proc = subprocess.Popen(
        ['bash', os.path.join(source, 'scripts', 'demo-hall.sh'), '--any-ports', build, run],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
        start_new_session=True)
    failure, password = None, None
    try:
        out = read_until(proc, r'^demo-hall: hall ready', 120, '')
        kiosk = re.search(r'ticket kiosk\s+(http://localhost:\d+)/kiosk', out)
        account = re.search(r'account admin, password (\S+)', out)
        if not kiosk or not account:
            fail('the addresses or the account are missing', out)
        base, password = kiosk.group(1), account.group(1)
        for page in ('board', 'kiosk', 'counter', 'dashboard'):
            if f'{base}/{page}' not in out:
                fail(f'no address of /{page}', out)

        # Taken as soon as the hall says it is ready: the print terminal must be connected by
        # then (in a later round the day's log already holds an earlier terminal's connection).
        status, body = post(base + '/api/ticket', {'queue': 'A'})
        number = json.loads(body).get('number')
        if status != 200 or number != f'A{round_no:03d}':
            fail(f'kiosk ticket: {status} {body}', out)
        pdf = os.path.join(run, 'ticket.pdf')
        deadline = time.monotonic() + 30
        text = ''
        while number not in text:
            if time.monotonic() > deadline:
                fail(f'ticket {number} did not come out as {pdf} within 30 s: {text!r}', out)
            if os.path.exists(pdf):
                text = subprocess.run(['pdftotext', pdf, '-'], capture_output=True,
                                      text=True).stdout
            time.sleep(0.1)

        # The code of the ticket's page, read back from the printed ticket.
        prefix = os.path.join(tmp, f'ticket{round_no}')
        subprocess.run(['pdftoppm', '-png', '-r', '150', pdf, prefix], check=True)
        pngs = sorted(os.path.join(tmp, f) for f in os.listdir(tmp)
                      if f.startswith(f'ticket{round_no}') and f.endswith('.png'))
        codes = subprocess.run(['zbarimg', '-q'] + pngs, capture_output=True, text=True).stdout
        if not re.search(r'^QR-Code:http://[^/\s]+/t/[A-Za-z0-9_-]{22}$', codes, re.M):
            fail(f'the printed ticket carries no code of its page: {codes!r}', out)

        opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())
        status, body = post(base + '/api/login', {'name': 'admin', 'password': password},
                            opener.open)
        if status != 200:
            fail(f'the printed account does not log in: {status} {body}', out)
        for wrong in ['not-' + password] + ([earlier_password] if earlier_password else []):
            try:
                post(base + '/api/login', {'name': 'admin', 'password': wrong})
                fail(f'the password {wrong!r} logged in', out)
            except urllib.error.HTTPError as e:
                if e.code not in (401, 403, 429):
                    fail(f'the password {wrong!r}: {e.code}', out)
    except Failed as e:
        failure = str(e)
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGINT)
    try:
        status = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        status = proc.wait()
        failure = failure or 'the script did not end within 60 s of Ctrl-C'
    rest = proc.stdout.read().decode('utf-8', 'replace')
    if not failure and status != 130:
        failure = f'exit status {status} after Ctrl-C, expected 130\n{rest}'
    left = processes_from(run)
    for pid, _ in left:
        os.kill(pid, signal.SIGKILL)
    if left and not failure:
        failure = f'still running after Ctrl-C: {left}\n{rest}'
    return failure, password


def main(source, build):
    """Two rounds in one run folder: the second finds the database, the settings and the day's
    log of the first."""
    with tempfile.TemporaryDirectory(prefix='demo_hall_test_') as tmp:
        run = os.path.join(tmp, 'run')
        password = None
        for round_no in (1, 2):
            failure, password = hall_round(source, build, tmp, run, round_no, password)
            if failure:
                print(f'FAIL (round {round_no}):', failure)
                sys.exit(1)
    print('ok: two rounds, each ticket printed with its code, each new password alone logs in, '
          'nothing left running')


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
