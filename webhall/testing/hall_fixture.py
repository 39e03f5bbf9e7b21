"""The hall every browser test runs against, set up one way: a private directory with a program
folder (Lib/db.ini naming its SQLite queue.db) and a drive root, the server's ports kept reserved
by qms_reserve_ports for the whole test (so that the server binds the same ones again after a
restart and nobody else gets them meanwhile), qserver and webhall reporting where they listen,
chromedriver on a reserved port, and headless Chromium driven over WebDriver (plain HTTP with
urllib). Every process started is ended and the directory removed when the hall closes.

    with Hall("webhall-board-", args) as hall:   # args from arguments(...).parse_args()
        hall.make_database(demo=True)
        hall.start_server()
        base = hall.start_webhall()
        driver = hall.browser(1920, 1080)
"""
import argparse
import base64
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

TIMEOUT = 20

SERVER_PORTS = ["port_eye", "port_viropr", "port_play", "port_3pary", "port_print", "port_hard"]


def arguments(doc, server=True, more=()):
    """The command line of a browser test: the programs it runs and where its screenshots go."""
    ap = argparse.ArgumentParser(description=doc)
    names = (["--qserver", "--qdbinit"] if server else []) + list(more) + \
        ["--webhall", "--www", "--reserve-ports"]
    for name in names:
        ap.add_argument(name, required=True)
    ap.add_argument("--screenshots", default="")
    return ap


def wait_for(what, check, timeout=TIMEOUT):
    """Waits until check() gives something true and returns it (a page still loading may raise)."""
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


def read_line_with(p, word, timeout=TIMEOUT):
    """The words of the first line of p's output that starts with `word`."""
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
    raise AssertionError("no %r line from %s: %s" % (word, p.program, "".join(lines)))


class Processes:
    """The programs a test starts, ended by end_all; each is also told to end when the test's
    process goes (setpriv --pdeathsig), so that a test ended by its timeout leaves none behind."""

    def __init__(self):
        self.procs = []

    def start(self, argv, whole_group=False, **kw):
        """whole_group: the program's own children (chromedriver's browser) end with it, as a
        process group of their own that a shell ends when it is told to end."""
        kw.setdefault("stdout", subprocess.PIPE)
        kw.setdefault("stderr", subprocess.STDOUT)
        command = list(argv)
        if whole_group:
            command = ["sh", "-c", 'trap "kill 0" TERM; "$@" & wait', "sh"] + command
            kw["start_new_session"] = True
        p = subprocess.Popen(["setpriv", "--pdeathsig", "TERM"] + command, text=True, **kw)
        p.program = argv[0]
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


class WebDriver:
    def __init__(self, port, tmp):
        self.base = "http://127.0.0.1:%d" % port
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            # A page that asks before it is left (the counter page serving a visitor) is left.
            "unhandledPromptBehavior": "accept",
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

    def viewport(self, width, height, mobile=False):
        self.s("POST", "/goog/cdp/execute", {"cmd": "Emulation.setDeviceMetricsOverride", "params": {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile}})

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


class Hall:
    def __init__(self, prefix, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        self.prog = os.path.join(self.tmp, "prog") + "/"
        self.db_path = self.prog + "queue.db"
        self.connection = "Provider=SQLite;Data Source=" + self.db_path
        self.env = dict(os.environ, NIMBUS_PROGRAM_DIR=self.prog,
                        NIMBUS_DRIVE_ROOT=os.path.join(self.tmp, "drives"))
        self.procs = Processes()
        self.ports = {}
        self.server = None
        self.web = None
        self.driver = None
        self.base = None
        os.makedirs(self.prog + "Lib")
        os.makedirs(os.path.join(self.tmp, "drives", "c", "nimbuslog"))
        with open(self.prog + "Lib/db.ini", "w") as f:
            f.write("/Data Datasource/String Provider=SQLite;Data Source=%CurPath%queue.db\r\n")
        if args.screenshots:
            os.makedirs(args.screenshots, exist_ok=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.driver:
            self.driver.quit()
        self.procs.end_all()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def shot(self, name):
        """Where a screenshot of that name goes ("" when the test keeps none)."""
        return os.path.join(self.args.screenshots, name) if self.args.screenshots else ""

    def reserve(self, count):
        """Port numbers nobody else gets until the hall closes (see common/testing/reserved_port.h)."""
        holder = self.procs.start([self.args.reserve_ports, str(count)], stdin=subprocess.PIPE)
        return [int(holder.stdout.readline()) for _ in range(count)]

    def make_database(self, demo, store_ports=True):
        """The queue database (the demo hall's, or an empty one) and the server's ports reserved,
        stored in its settings unless the test stores them itself."""
        subprocess.run([self.args.qdbinit] + (["--demo"] if demo else []) + [self.connection],
                       check=True, stdout=subprocess.DEVNULL)
        self.ports = dict(zip(SERVER_PORTS, self.reserve(len(SERVER_PORTS))))
        if store_ports:
            with self.database() as con:
                for k, v in self.ports.items():
                    con.execute("update g_param set p_value=? where p_name=?", (str(v), k))

    def database(self):
        """A connection to the queue database that commits when its `with` block ends."""
        con = sqlite3.connect(self.db_path)

        class Scope:
            def __enter__(self):
                return con

            def __exit__(self, kind, *rest):
                if kind is None:
                    con.commit()
                con.close()
                return False
        return Scope()

    def start_server(self):
        """qserver from the program folder, once it listens on all its ports."""
        if not os.path.exists(self.prog + "qserver"):
            shutil.copy(self.args.qserver, self.prog + "qserver")
        self.server = self.procs.start([self.prog + "qserver", "--headless"], env=self.env)
        read_line_with(self.server, "port port_hard")
        return self.server

    def set_password(self, password):
        subprocess.run([self.args.webhall, "--set-password"], input=password + "\n", text=True,
                       env=self.env, check=True, stdout=subprocess.DEVNULL)

    def add_account(self, name, role, password):
        """An account made with `webhall --add-account`; what it printed."""
        return subprocess.run([self.args.webhall, "--db", self.connection, "--add-account", name,
                               "--role", role], input=password + "\n", text=True, env=self.env,
                              check=True, capture_output=True).stdout

    def start_webhall(self, *more):
        """webhall on a port of its own choosing, pointed at the server's ports (at a reserved
        port nobody listens on when the hall has no server); its address."""
        if not self.ports:
            (away,) = self.reserve(1)
            self.ports = {name: away for name in SERVER_PORTS}
        self.web = self.procs.start(
            [self.args.webhall, "--port", "0", "--address", "127.0.0.1", "--www", self.args.www,
             "--console-port", str(self.ports["port_eye"]),
             "--player-port", str(self.ports["port_play"]),
             "--caller-port", str(self.ports["port_viropr"]),
             "--outside-port", str(self.ports["port_3pary"])] + list(more), env=self.env)
        self.web_port = int(read_line_with(self.web, "listening")[1])
        self.base = "http://127.0.0.1:%d" % self.web_port
        return self.base

    def set_hall_address(self):
        """The hall's address as phones see it, for the code on the kiosk's ticket."""
        with self.database() as con:
            con.execute("insert into g_param (p_name, p_value) values ('hall_address', ?)",
                        ("127.0.0.1:%d" % self.web_port,))

    def wait_for_server_link(self):
        wait_for("the gateway to reach the server",
                 lambda: json.load(urllib.request.urlopen(self.base + "/api/health"))["server"])

    def browser(self, width, height):
        """Headless Chromium through chromedriver on a reserved port. Not on port 0: chromedriver
        takes a number for [::1] and then binds 127.0.0.1 with it, which another socket may hold
        ("IPv4 port not available")."""
        (port,) = self.reserve(1)
        chromedriver = self.procs.start(["chromedriver", "--port=%d" % port], whole_group=True,
                                        env=self.env)
        read_line_with(chromedriver, "ChromeDriver was started successfully")
        self.driver = WebDriver(port, self.tmp)
        self.driver.viewport(width, height)
        return self.driver
