#!/usr/bin/env python3
"""The web hall in a real browser: headless Chromium, driven over WebDriver (plain HTTP with
urllib), against a real qserver and a real webhall, each on its own ports and directory.

A whole visit: a kiosk ticket appears on the board's waiting list and on the dashboard; a wrong
password on the counter page shows the server's text, and an attempt right after it is told to
wait; the counter logs in, calls the ticket, and the board shows the number and plays the
announcement; closing the counter page logs the counter off; the board says when the server is
gone (over the board, which keeps its place) and comes back by itself when it returns, and so
does a counter page not logged in. The board's layout is checked at 1920x1080 and 1366x768: the
whole list of last calls, every queue card on the screen, a long queue name cut with an ellipsis,
a recalled number listed once; the start page's cards are styled (no inline styles its CSP would
block).

Usage: browser_test.py --qserver PATH --qdbinit PATH --webhall PATH --www DIR [--screenshots DIR]
"""
import argparse
import base64
import json
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

TIMEOUT = 20


def free_ports(n):
    """n ports that nothing listens on, taken below the kernel's ephemeral range.

    The server and chromedriver bind them only later, after these sockets are closed; a port of
    the ephemeral range could meanwhile be handed to any other test's socket (bind to port 0, an
    outgoing connection), a port below it only to a test that picks its ports the same way.
    """
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    rng = random.SystemRandom()
    ports = []
    while len(ports) < n:
        port = rng.randrange(max(1024, low - 12000), low)
        if port in ports:
            continue
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
        finally:
            s.close()
        ports.append(port)
    return ports


def wait_for(what, check, timeout=TIMEOUT):
    end = time.time() + timeout
    last = None
    while time.time() < end:
        try:
            last = check()
            if last:
                return last
        except Exception as e:  # a page still loading
            last = e
        time.sleep(0.1)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


class WebDriver:
    def __init__(self, port, tmp):
        self.base = "http://127.0.0.1:%d" % port
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {
                "binary": shutil.which("chromium") or "/usr/bin/chromium",
                "args": ["--headless=new", "--no-sandbox", "--disable-gpu",
                         "--window-size=1920,1080", "--autoplay-policy=no-user-gesture-required",
                         "--disable-dev-shm-usage", "--user-data-dir=" + os.path.join(tmp, "chrome"),
                         "--lang=zh-CN"]}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError("WebDriver %s %s: %s" % (method, path, e.read()[:300]))

    def s(self, method, path, body=None):
        return self.call(method, "/session/%s%s" % (self.session, path), body)

    def go(self, url):
        self.s("POST", "/url", {"url": url})

    def js(self, script, *args):
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def text(self, css):
        return self.js("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css)

    def click(self, css):
        self.js("document.querySelector(arguments[0]).click();", css)

    def type(self, css, value):
        self.js("const e = document.querySelector(arguments[0]); e.value = arguments[1];", css, value)

    def new_window(self):
        handle = self.s("POST", "/window/new", {"type": "window"})["handle"]
        self.s("POST", "/window", {"handle": handle})
        self.s("POST", "/window/rect", {"width": 1920, "height": 1080})
        return handle

    def switch(self, handle):
        self.s("POST", "/window", {"handle": handle})

    def close_window(self):
        return self.s("DELETE", "/window")

    def screenshot(self, path):
        if path:
            with open(path, "wb") as f:
                f.write(base64.b64decode(self.s("GET", "/screenshot")))

    def quit(self):
        try:
            self.call("DELETE", "/session/" + self.session)
        except Exception:
            pass


class Processes:
    def __init__(self):
        self.procs = []

    def start(self, argv, **kw):
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
        self.procs.append(p)
        return p

    def end(self, p, sig=signal.SIGTERM, timeout=10):
        if p.poll() is None:
            p.send_signal(sig)
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        return p.returncode

    def end_all(self):
        for p in reversed(self.procs):
            self.end(p)


def read_line_with(p, word, timeout=TIMEOUT):
    end = time.time() + timeout
    lines = []
    while time.time() < end:
        line = p.stdout.readline()
        if not line:
            break
        lines.append(line)
        if line.startswith(word):
            # The rest of its output is read on, so that a full pipe never stops the program.
            threading.Thread(target=lambda: [None for _ in p.stdout], daemon=True).start()
            return line.split()
    raise AssertionError("no %r line from %s: %s" % (word, p.args[0], "".join(lines)))


def take_tickets(driver, queue, n):
    """n kiosk tickets of the queue, asked for as the kiosk page does; their numbers."""
    return driver.js("""
        const out = [];
        for (let i = 0; i < arguments[1]; i++) {
          const r = await fetch('/api/ticket', {method: 'POST',
            headers: {'Content-Type': 'application/x-www-form-urlencoded'}, body: 'queue=' + arguments[0]});
          out.push((await r.json()).number);
        }
        return out;""", queue, n)


LONG_QUEUE_NAME = "检验科（血液、尿液、粪便常规及生化免疫检查）"

# An estimate as a ticket and a board card show it.
ETA_TEXT = re.compile(r"预计等候.+|暂无法估计等候时间")
QUEUE_ETA_TEXT = re.compile(r"队尾(预计等候.+|暂无法估计等候时间)")

# Everything on the board that does not fit its screen, as a list of texts (empty: it fits).
BOARD_LAYOUT = r"""
const vw = innerWidth, vh = innerHeight, bad = [];
const rect = (e) => e.getBoundingClientRect();
const inside = (r, o) => r.left >= o.left - 0.5 && r.top >= o.top - 0.5 &&
                         r.right <= o.right + 0.5 && r.bottom <= o.bottom + 0.5;
const screen = { left: 0, top: 0, right: vw, bottom: vh };
if (document.documentElement.scrollHeight > vh + 1) bad.push("the page scrolls");
for (const id of ["now", "recent", "queues"]) {
  if (!inside(rect(document.getElementById(id)), screen)) bad.push(id + " leaves the screen");
}
const recent = rect(document.getElementById("recent"));
const rows = [...document.querySelectorAll("#recent-list li")];
if (rows.length !== 6) bad.push(rows.length + " rows of last calls");
rows.forEach((li, i) => { if (!inside(rect(li), recent)) bad.push("last call row " + (i + 1) + " cut off"); });
const numbers = rows.map(li => li.querySelector("b").textContent);
if (new Set(numbers).size !== numbers.length) bad.push("a number listed twice: " + numbers);
if (numbers.includes(document.getElementById("now-number").textContent)) bad.push("the current call listed again");
for (const q of document.querySelectorAll(".queue")) {
  const card = rect(q);
  if (!inside(card, screen)) bad.push("queue " + q.dataset.queue + " leaves the screen");
  const count = q.querySelector("h3 .count");
  if (!inside(rect(count), card)) bad.push("queue " + q.dataset.queue + " pushes its count out");
  const eta = q.querySelector(".eta");
  if (!eta || !inside(rect(eta), card)) bad.push("queue " + q.dataset.queue + " has its estimate out of its card");
  else if (eta.scrollWidth > eta.clientWidth && getComputedStyle(eta).textOverflow !== "ellipsis")
    bad.push("queue " + q.dataset.queue + "'s estimate cut without an ellipsis");
  for (const n of q.querySelectorAll(".waiting")) {
    const r = rect(n);
    if (r.bottom > card.bottom + 0.5 && r.top < card.bottom - 0.5) bad.push("a number cut in half in " + q.dataset.queue);
  }
}
const name = document.querySelector('.queue[data-queue="C"] h3 .name');
if (!name) bad.push("no queue C");
else if (!(name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === "ellipsis"))
  bad.push("the long name is not cut with an ellipsis");
return bad;
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qserver", required=True)
    ap.add_argument("--qdbinit", required=True)
    ap.add_argument("--webhall", required=True)
    ap.add_argument("--www", required=True)
    ap.add_argument("--screenshots", default="")
    a = ap.parse_args()
    shots = a.screenshots
    if shots:
        os.makedirs(shots, exist_ok=True)

    def shot(name):
        return os.path.join(shots, name) if shots else ""

    tmp = tempfile.mkdtemp(prefix="webhall-browser-")
    procs = Processes()
    driver = None
    started = time.time()
    try:
        prog = os.path.join(tmp, "prog") + "/"
        os.makedirs(prog + "Lib")
        os.makedirs(os.path.join(tmp, "drives", "c", "nimbuslog"))
        shutil.copy(a.qserver, prog + "qserver")
        db_path = prog + "queue.db"
        subprocess.run([a.qdbinit, "--demo", "Provider=SQLite;Data Source=" + db_path],
                       check=True, stdout=subprocess.DEVNULL)
        with open(prog + "Lib/db.ini", "w") as f:
            f.write("/Data Datasource/String Provider=SQLite;Data Source=%CurPath%queue.db\r\n")
        # Fixed free ports, so that the gateway finds the server again after its restart.
        names = ["port_eye", "port_viropr", "port_play", "port_3pary", "port_print", "port_hard"]
        con = sqlite3.connect(db_path)
        con.execute("update category_msg set queue_name_show=? where queue_id='C'", (LONG_QUEUE_NAME,))
        con.commit()
        con.close()
        env = dict(os.environ, NIMBUS_PROGRAM_DIR=prog, NIMBUS_DRIVE_ROOT=os.path.join(tmp, "drives"))

        def start_server():
            p = procs.start([prog + "qserver", "--headless"], env=env)
            read_line_with(p, "port port_hard")
            return p

        # Another test may take a chosen port before the server binds it; the server then ends,
        # and starts again on other ports.
        for attempt in range(5):
            ports = dict(zip(names, free_ports(len(names))))
            con = sqlite3.connect(db_path)
            for k, v in ports.items():
                con.execute("update g_param set p_value=? where p_name=?", (str(v), k))
            con.commit()
            con.close()
            try:
                server = start_server()
                break
            except AssertionError:
                if attempt == 4:
                    raise
        subprocess.run([a.webhall, "--set-password"], input="hall-secret\n", text=True, env=env,
                       check=True, stdout=subprocess.DEVNULL)
        web = procs.start([a.webhall, "--port", "0", "--address", "127.0.0.1", "--www", a.www,
                           "--console-port", str(ports["port_eye"]),
                           "--player-port", str(ports["port_play"]),
                           "--caller-port", str(ports["port_viropr"]),
                           "--outside-port", str(ports["port_3pary"])], env=env)
        web_port = int(read_line_with(web, "listening")[1])
        base = "http://127.0.0.1:%d" % web_port
        # The hall's address as phones see it, for the code on the kiosk's ticket.
        con = sqlite3.connect(db_path)
        con.execute("insert into g_param (p_name, p_value) values ('hall_address', ?)",
                    ("127.0.0.1:%d" % web_port,))
        con.commit()
        con.close()
        wait_for("the gateway to reach the server",
                 lambda: json.load(urllib.request.urlopen(base + "/api/health"))["server"])

        (driver_port,) = free_ports(1)
        procs.start(["chromedriver", "--port=%d" % driver_port], env=env)
        wait_for("chromedriver", lambda: urllib.request.urlopen(
            "http://127.0.0.1:%d/status" % driver_port).status == 200)
        driver = WebDriver(driver_port, tmp)

        def viewport(width, height):
            driver.s("POST", "/goog/cdp/execute", {"cmd": "Emulation.setDeviceMetricsOverride", "params": {
                "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}})

        viewport(1920, 1080)

        # The start page: four cards in two columns, styled by its own style sheet.
        driver.go(base + "/")
        cards = wait_for("the start page's cards", lambda: driver.js(
            "const c = [...document.querySelectorAll('a.card')]; return c.length === 4 && "
            "c.map(e => [Math.round(e.getBoundingClientRect().left), getComputedStyle(e).textDecorationLine]);"))
        assert len(set(c[0] for c in cards)) == 2 and all(c[1] == "none" for c in cards), cards
        driver.screenshot(shot("webhall-start.png"))

        # The board.
        board = driver.s("GET", "/window")
        driver.go(base + "/board")
        wait_for("the board's queues", lambda: driver.text('.queue[data-queue="A"] h3'))

        # A kiosk ticket.
        kiosk = driver.new_window()
        driver.go(base + "/kiosk")
        wait_for("kiosk buttons", lambda: driver.js(
            'const b = document.querySelector(\'button[data-queue="A"]\'); return b && !b.disabled;'))
        driver.click('button[data-queue="A"]')
        number = wait_for("the ticket", lambda: driver.text("#t-number"))
        assert number == "A001", number
        ahead = driver.text("#t-ahead")
        assert "前面还有 0 人等候" == ahead, ahead
        # Two more: the next ticket of A has one person ahead; B gets one too.
        driver.click("#t-close")
        driver.click('button[data-queue="A"]')
        wait_for("the second ticket", lambda: driver.text("#t-number") == "A002")
        ahead = driver.text("#t-ahead")
        assert "前面还有 1 人等候" == ahead, ahead
        # Its own estimate once the hall has worked it out (no counter is open yet: none known).
        eta = wait_for("the ticket's estimate", lambda: ETA_TEXT.fullmatch(driver.text("#t-eta")))
        assert eta, driver.text("#t-eta")
        wait_for("the ticket's code drawn", lambda: driver.js(
            "const i = document.getElementById('t-qr'); return i.complete && i.naturalWidth > 0;"))
        driver.screenshot(shot("webhall-kiosk.png"))
        driver.click("#t-close")
        driver.click('button[data-queue="B"]')
        wait_for("a ticket of B", lambda: driver.text("#t-number") == "B001")
        # Six more of A, for the board's list of last calls.
        more = take_tickets(driver, "A", 6)
        assert more == ["A003", "A004", "A005", "A006", "A007", "A008"], more
        # An unknown queue is refused with a clear message (sent as a page would).
        unknown = driver.js("""
            const r = await fetch('/api/ticket', {method: 'POST',
              headers: {'Content-Type': 'application/x-www-form-urlencoded'}, body: 'queue=ZZ'});
            return await r.json();""")
        assert unknown == {"ok": False, "msg": "没有这个队列"}, unknown

        driver.switch(board)
        wait_for("A001 on the board's waiting list", lambda: "A001" in driver.js(
            "return [...document.querySelectorAll('.queue[data-queue=\"A\"] .waiting')].map(e => e.textContent);"))

        # The dashboard sees it too.
        dash = driver.new_window()
        driver.go(base + "/dashboard")
        # The dashboard password became the account "admin" when webhall started.
        driver.type("#account", "admin")
        driver.type("#password", "wrong-one")
        driver.click('#login button[type="submit"]')
        assert wait_for("refusal", lambda: driver.text("#login-error")) == "账户名或密码错误"
        # Right after a failure the address must wait: refused at once, then taken.
        driver.type("#password", "hall-secret")
        driver.click('#login button[type="submit"]')
        assert wait_for("the wait", lambda: driver.text("#login-error") != "账户名或密码错误" and
                        driver.text("#login-error")) == "登录失败次数过多，请 1 秒后再试"

        def dashboard_open():
            if driver.js("return !document.getElementById('board').classList.contains('hidden');"):
                return True
            driver.click('#login button[type="submit"]')
            return False
        wait_for("the dashboard open", dashboard_open)
        wait_for("the dashboard's queue A waiting 8",
                 lambda: driver.text('#queues tr[data-queue="A"] .waiting') == "8")

        # The counter page: a wrong password, then the right one, then a call.
        counter = driver.new_window()
        driver.go(base + "/counter")
        wait_for("the counter page", lambda: driver.text("#login h2"))
        time.sleep(0.3)
        driver.type("#staff", "1001")
        driver.type("#password", "not-it")
        driver.type("#counter", "W1")
        driver.click("#login-button")
        err = wait_for("the server's refusal", lambda: driver.text("#login-error"))
        assert err == "密码错误", err
        driver.type("#password", "demo1001")
        driver.click("#login-button")
        err = wait_for("the wait", lambda: driver.text("#login-error") != "密码错误" and driver.text("#login-error"))
        assert err == "登录失败次数过多，请 1 秒后再试", err

        def desk_open():
            if driver.js("return !document.getElementById('desk').classList.contains('hidden');"):
                return True
            if not driver.js("return document.getElementById('login-button').disabled;"):
                driver.click("#login-button")
            return False
        wait_for("the desk", desk_open)
        wait_for("A001 in the counter's list", lambda: "A001" in driver.text('#lists [data-queue="A"]'))
        driver.click("#call")
        current = wait_for("the called client", lambda: driver.text("#current") == "A001" and "A001")
        driver.screenshot(shot("webhall-counter.png"))

        # The board shows the call and plays its announcement.
        driver.switch(board)
        wait_for("the call on the board", lambda: driver.text("#now-number") == current)
        assert driver.text("#now-counter") == "1号诊室", driver.text("#now-counter")
        played = wait_for("the announcement played", lambda: driver.js("return document.body.dataset.played || '';"))
        with urllib.request.urlopen(base + played) as r:
            wav = r.read()
        assert wav[:4] == b"RIFF" and wav[8:12] == b"WAVE" and len(wav) > 8000, len(wav)
        driver.screenshot(shot("webhall-board.png"))

        driver.switch(dash)
        wait_for("W1 serving A001 on the dashboard",
                 lambda: driver.text('#counters tr[data-counter="W1"] .serving') == "A001")
        driver.js("loadStats();")
        wait_for("the day's entries", lambda: driver.text('#summary tr[data-queue="A"] .entries') == "8")
        driver.screenshot(shot("webhall-dashboard.png"))

        # A recall speaks again.
        driver.switch(counter)
        driver.click("#recall")
        driver.switch(board)
        wait_for("the recall spoken", lambda: driver.js("return document.body.dataset.played || '';") not in ("", played))

        # The counter moves its client on to queue B: it waits there, behind B001.
        driver.switch(counter)
        driver.js("document.getElementById('transfer-queue').value = 'B';")
        driver.click("#transfer")
        wait_for("the counter free again", lambda: driver.text("#current") == "—")
        driver.switch(board)
        wait_for("A001 waiting in B", lambda: driver.js(
            "return [...document.querySelectorAll('.queue[data-queue=\"B\"] .waiting')].map(e => e.textContent);")
            == ["B001", "A001"])

        # The dashboard: who serves whom, and the day's figures.
        driver.switch(dash)
        wait_for("W1 serving nobody on the dashboard",
                 lambda: driver.text('#counters tr[data-counter="W1"] .serving') == "")
        assert driver.text('#counters tr[data-counter="W1"] td:nth-child(2)') == "张医生（1001）"
        driver.js("loadStats();")
        wait_for("the day's entries", lambda: driver.text('#summary tr[data-queue="A"] .entries') == "8")
        assert driver.js("return !!(window.Chart && document.getElementById('chart-hours').chart);"), \
            "the charts are not drawn by Chart.js"

        # Six more calls fill the board's list of last calls; A002 is recalled on the way.
        driver.switch(counter)
        for n in range(2, 9):
            driver.click("#call")
            wait_for("A%03d called" % n, lambda: driver.text("#current") == "A%03d" % n)
            if n == 2:
                driver.switch(board)
                seq = wait_for("A002 on the board", lambda: driver.text("#now-number") == "A002" and
                               int(driver.js("return document.body.dataset.lastCall;")))
                driver.switch(counter)
                driver.click("#recall")
                driver.switch(board)
                wait_for("the recall on the board",
                         lambda: int(driver.js("return document.body.dataset.lastCall;")) > seq)
                driver.switch(counter)
        # And a longer waiting list in B.
        more = take_tickets(driver, "B", 8)
        assert more == ["B%03d" % n for n in range(2, 10)], more
        driver.switch(board)
        wait_for("A008 on the board", lambda: driver.text("#now-number") == "A008")
        wait_for("B009 on the board", lambda: "B009" in driver.text('.queue[data-queue="B"]'))
        # A queue with people waiting shows what its last ticket can expect; A has nobody left.
        wait_for("an estimate on queue B's card", lambda: QUEUE_ETA_TEXT.fullmatch(
            driver.text('.queue[data-queue="B"] .eta')))
        assert driver.text('.queue[data-queue="A"] .eta') == "", "an estimate for nobody waiting"
        for width, height in ((1920, 1080), (1366, 768)):
            viewport(width, height)
            size = driver.js("return [innerWidth, innerHeight];")
            assert size == [width, height], size
            bad = wait_for("the board laid out at %dx%d" % (width, height),
                           lambda: driver.js(BOARD_LAYOUT) == [] or driver.js(BOARD_LAYOUT), timeout=5)
            assert bad is True, "at %dx%d: %s" % (width, height, bad)
            driver.screenshot(shot("webhall-board-%dx%d.png" % (width, height)))
        viewport(1920, 1080)

        # Closing the counter page logs the counter off, as a terminal's disconnection does.
        driver.switch(counter)
        driver.close_window()
        driver.switch(dash)

        def logged_off():
            con = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True)
            try:
                row = con.execute("select window_cur_work from counter_msg where window_id='W1'").fetchone()
            finally:
                con.close()
            return row is not None and (row[0] or "") == ""
        wait_for("W1 logged off in the database", logged_off)
        wait_for("W1 shown logged off",
                 lambda: driver.text('#counters tr[data-counter="W1"] td:nth-child(2)') == "未登录")

        # The server goes away and comes back: the board says so over its content and reconnects
        # by itself; a counter page nobody has logged in to clears its notice too.
        idle_counter = driver.new_window()
        driver.go(base + "/counter")
        wait_for("the idle counter page", lambda: driver.text("#login h2"))
        driver.switch(board)
        offline_shown = "return !document.getElementById('offline').classList.contains('hidden');"
        now_top = driver.js("return document.getElementById('now').getBoundingClientRect().top;")
        assert procs.end(server) == 0
        wait_for("the offline notice", lambda: driver.js(offline_shown))
        assert driver.js("return document.getElementById('now').getBoundingClientRect().top;") == now_top, \
            "the offline notice moved the board"
        assert driver.js(BOARD_LAYOUT) == [], driver.js(BOARD_LAYOUT)
        driver.screenshot(shot("webhall-board-offline.png"))
        driver.switch(idle_counter)
        wait_for("the counter page's offline notice", lambda: driver.js(offline_shown))
        server = start_server()
        wait_for("the counter page's notice cleared", lambda: not driver.js(offline_shown), timeout=30)
        driver.switch(board)
        wait_for("the board back", lambda: driver.js(
            "return document.getElementById('offline').classList.contains('hidden') && "
            "document.querySelectorAll('.queue[data-queue=\"A\"]').length === 1;"), timeout=30)

        driver.quit()
        driver = None
        code = procs.end(web)
        assert code == 0, "webhall ended with %s" % code
        print("browser test passed in %.1f s" % (time.time() - started))
        return 0
    finally:
        if driver:
            driver.quit()
        procs.end_all()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
