#!/usr/bin/env python3
"""A counter page's login survives a restart of webhall, in headless Chromium against a real
qserver and webhall: logged in at a counter with a visitor called, webhall is killed (SIGKILL) and
started again on its port; the page comes back by itself, logged in at its counter with the same
visitor and without a password, the visitor still being served as stored, and it calls on. Killed
and left down longer than the grace period, the counter is logged off and its visitor completed
as a logoff does, and the page offers its login form with a clear message. When qserver itself
goes, the page says so and a new login works once it is back.

Usage: counter_restart_browser_test.py --qserver PATH --qdbinit PATH --webhall PATH --www DIR
       --reserve-ports PATH [--screenshots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing"))
from hall_fixture import Hall, arguments, take_tickets, wait_for  # noqa: E402

# How long a login waits for its page, and the server for a restarted webhall: long enough for a
# restart, short enough to run out within the test.
GRACE_SECONDS = 8


def main():
    a = arguments(__doc__).parse_args()
    with Hall("webhall-counter-restart-", a) as hall:
        hall.make_database(demo=True)
        hall.start_server()
        (web_port,) = hall.reserve(1)
        webhall_args = ("--counter-grace", str(GRACE_SECONDS), "--port", str(web_port))
        base = hall.start_webhall(*webhall_args)
        hall.wait_for_server_link()
        driver = hall.browser(1920, 1080)

        def client(number):
            """(queue, serving staff member) of a ticket, as stored."""
            with hall.database() as con:
                row = con.execute("select c_queue_id, coalesce(c_cur_staffer, '') from client_pool "
                                  "where c_number=?", (number,)).fetchone()
            return tuple(row) if row else None

        def worker(counter):
            with hall.database() as con:
                row = con.execute("select coalesce(window_cur_work, '') from counter_msg "
                                  "where window_id=?", (counter,)).fetchone()
            return row[0] if row else None

        def desk_shown():
            return driver.js("return !document.getElementById('desk').classList.contains('hidden');")

        offline = "return !document.getElementById('offline').classList.contains('hidden');"

        def restart_webhall():
            hall.start_webhall(*webhall_args)
            hall.wait_for_server_link()

        def log_in(staff, password, counter):
            driver.go(base + "/counter")
            wait_for("the counter page", lambda: driver.text("#login h2"))
            driver.type("#staff", staff)
            driver.type("#password", password)
            driver.type("#counter", counter)
            driver.click("#login-button")
            wait_for("the desk", desk_shown)

        driver.go(base + "/kiosk")
        wait_for("the kiosk", lambda: driver.js("return !!document.querySelector('[data-queue=\"A\"]');"))
        assert take_tickets(driver, "A", 2) == ["A001", "A002"]

        log_in("1001", "demo1001", "W1")
        who = driver.text("#who")
        wait_for("A001 in the list", lambda: "A001" in driver.text('#lists [data-queue="A"]'))
        driver.click("#call")
        wait_for("A001 called", lambda: driver.text("#current") == "A001")
        assert client("A001") == ("A", "1001"), client("A001")

        # What webhall keeps for the restart holds neither the page's token nor the password.
        token = driver.js("return localStorage.getItem('counter_session');")
        with open(hall.prog + "Lib/webhall_counters", encoding="utf-8") as f:
            kept = f.read()
        assert " 1001 W1 " in kept, kept
        assert token and token not in kept and "demo1001" not in kept, kept

        # webhall killed and started again: the page comes back by itself, as it was.
        assert hall.procs.end(hall.web, sig=9) is not None
        wait_for("the reconnect notice", lambda: driver.js(offline))
        assert worker("W1") == "1001" and client("A001") == ("A", "1001")
        restart_webhall()
        wait_for("the notice cleared", lambda: not driver.js(offline))
        wait_for("the desk after the restart", lambda: desk_shown() and driver.text("#who") == who)
        wait_for("A001 after the restart", lambda: driver.text("#current") == "A001")
        assert driver.text("#login-error") == "", driver.text("#login-error")
        assert client("A001") == ("A", "1001"), client("A001")
        assert worker("W1") == "1001", worker("W1")
        driver.screenshot(hall.shot("webhall-counter-after-restart.png"))
        # The login acts: the next call finishes A001 and calls A002.
        wait_for("A002 in the list", lambda: "A002" in driver.text('#lists [data-queue="A"]'))
        wait_for("the call button", lambda: driver.js("return !document.getElementById('call').disabled;"))
        driver.click("#call")
        wait_for("A002 called", lambda: driver.text("#current") == "A002")
        assert client("A002") == ("A", "1001"), client("A002")
        assert client("A001") == ("@Done", ""), client("A001")

        # webhall down longer than the grace: the server logs the counter off, completing A002.
        assert hall.procs.end(hall.web, sig=9) is not None
        wait_for("W1 logged off", lambda: worker("W1") == "", timeout=GRACE_SECONDS + 20)
        assert client("A002") == ("@Done", ""), client("A002")
        restart_webhall()
        said = wait_for("the login form", lambda: not desk_shown() and driver.text("#login-error"))
        assert said.startswith("登录已失效，请重新登录"), said
        assert not driver.js(offline)
        driver.screenshot(hall.shot("webhall-counter-grace-over.png"))

        # qserver going away ends the login (its start-up keeps no terminal); the page says so,
        # and a login with the password works once it is back.
        log_in("1001", "demo1001", "W1")
        assert hall.procs.end(hall.server, sig=9) is not None
        said = wait_for("the page told", lambda: not desk_shown() and driver.text("#login-error"))
        assert said == "与排队服务器的连接已断开，请重新登录", said
        hall.start_server()
        hall.wait_for_server_link()
        log_in("1001", "demo1001", "W1")
        assert worker("W1") == "1001", worker("W1")
        print("counter restart browser test passed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
