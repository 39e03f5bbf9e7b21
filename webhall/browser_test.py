#!/usr/bin/env python3
"""The web hall in a real browser: headless Chromium, driven over WebDriver (plain HTTP with
urllib), against a real qserver and a real webhall, each on its own ports and directory.

A whole visit: a kiosk ticket appears on the board's waiting list and on the dashboard; a wrong
password on the counter page shows the server's text, and an attempt right after it is told to
wait; the counter logs in, calls the ticket, and the board shows the number and plays the
announcement; a ticket and a call that the database refuses are said so on the kiosk and the
counter page; closing the counter page logs the counter off after its grace period; the board says when the server is
gone (over the board, which keeps its place) and comes back by itself when it returns, and so
does a counter page not logged in. The board's layout is checked at 1920x1080 and 1366x768: the
whole list of last calls, every queue card on the screen, a long queue name cut with an ellipsis,
a recalled number listed once; the start page's cards are styled (no inline styles its CSP would
block).

Usage: browser_test.py --qserver PATH --qdbinit PATH --webhall PATH --www DIR --reserve-ports PATH
       [--screenshots DIR]
"""
import os
import re
import sqlite3
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing"))
from hall_fixture import Hall, arguments, take_tickets, wait_for  # noqa: E402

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
    a = arguments(__doc__).parse_args()
    started = time.time()
    with Hall("webhall-browser-", a) as hall:
        hall.make_database(demo=True)
        with hall.database() as con:
            con.execute("update category_msg set queue_name_show=? where queue_id='C'", (LONG_QUEUE_NAME,))
        hall.start_server()
        hall.set_password("hall-secret")
        # A counter's login waits a second for its page to come back (two minutes by default).
        base = hall.start_webhall("--counter-grace", "1")
        hall.set_hall_address()
        hall.wait_for_server_link()
        driver = hall.browser(1920, 1080)
        procs, shot, db_path = hall.procs, hall.shot, hall.db_path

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
        # A ticket the database refuses: the kiosk says so as soon as the server answers.
        with hall.database() as con:
            con.execute("create trigger refuse_ticket before insert on client_pool begin "
                        "select raise(abort, 'disk full'); end")
        driver.click("#t-close")
        driver.click('button[data-queue="B"]')
        refused = wait_for("the kiosk's refusal", lambda: driver.text("#error"))
        assert refused == "取号失败：数据库写入失败，请稍后再试", refused
        driver.screenshot(shot("webhall-kiosk-refused.png"))
        with hall.database() as con:
            con.execute("drop trigger refuse_ticket")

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
        driver.type("#staff", "1001")
        driver.type("#password", "not-it")
        driver.type("#counter", "W1")

        def server_refusal():
            err = driver.text("#login-error")
            if err == "未连接到服务器":  # the page's push channel was not open yet: sent again
                driver.click("#login-button")
                return None
            return err
        driver.click("#login-button")
        err = wait_for("the server's refusal", server_refusal)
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
        # A call the database refuses is undone and the page says why; A001 stays called.
        with hall.database() as con:
            con.execute("create trigger refuse_call before update of c_cur_staffer on client_pool "
                        "when new.c_cur_staffer='1001' begin select raise(abort, 'disk full'); end")
        driver.click("#call")
        said = wait_for("the refused call", lambda: driver.text("#message"))
        assert said == "数据库写入失败，请稍后再试", said
        assert driver.text("#current") == "A001", driver.text("#current")
        driver.screenshot(shot("webhall-counter-refused.png"))
        with hall.database() as con:
            con.execute("drop trigger refuse_call")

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
            driver.viewport(width, height)
            size = driver.js("return [innerWidth, innerHeight];")
            assert size == [width, height], size
            bad = wait_for("the board laid out at %dx%d" % (width, height),
                           lambda: driver.js(BOARD_LAYOUT) == [] or driver.js(BOARD_LAYOUT), timeout=5)
            assert bad is True, "at %dx%d: %s" % (width, height, bad)
            driver.screenshot(shot("webhall-board-%dx%d.png" % (width, height)))
        driver.viewport(1920, 1080)

        # Closing the counter page logs the counter off once its grace period has passed, as a
        # terminal's disconnection does.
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
        assert procs.end(hall.server) == 0
        wait_for("the offline notice", lambda: driver.js(offline_shown))
        assert driver.js("return document.getElementById('now').getBoundingClientRect().top;") == now_top, \
            "the offline notice moved the board"
        assert driver.js(BOARD_LAYOUT) == [], driver.js(BOARD_LAYOUT)
        driver.screenshot(shot("webhall-board-offline.png"))
        driver.switch(idle_counter)
        wait_for("the counter page's offline notice", lambda: driver.js(offline_shown))
        hall.start_server()  # on the same ports, still reserved
        wait_for("the counter page's notice cleared", lambda: not driver.js(offline_shown), timeout=30)
        driver.switch(board)
        wait_for("the board back", lambda: driver.js(
            "return document.getElementById('offline').classList.contains('hidden') && "
            "document.querySelectorAll('.queue[data-queue=\"A\"]').length === 1;"), timeout=30)

        driver.quit()
        hall.driver = None
        code = procs.end(hall.web)
        assert code == 0, "webhall ended with %s" % code
        print("browser test passed in %.1f s" % (time.time() - started))
        return 0


if __name__ == "__main__":
    sys.exit(main())
