#!/usr/bin/env python3
"""The counter page's login outlives its page, in headless Chromium against a real qserver and
webhall: a double click calls one visitor; a reload, a new tab (once the first is closed) and
leaving the page and coming back within the grace period keep the login and the called visitor; after the grace period the
counter is logged off and its visitor completed, as a logoff does; the same staff member is
refused at a second counter while logged in at the first; a phone's ticket page comes back by
itself after webhall has been killed and started again, and hears its call.

Usage: counter_browser_test.py --qserver PATH --qdbinit PATH --webhall PATH --www DIR
       --reserve-ports PATH [--screenshots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing"))
from hall_fixture import Hall, arguments, take_tickets, wait_for  # noqa: E402

# How long a login waits for its page here (the default is two minutes).
GRACE_SECONDS = 3


def main():
    a = arguments(__doc__).parse_args()
    with Hall("webhall-counter-", a) as hall:
        hall.make_database(demo=True)
        hall.start_server()
        # A port of its own, so that webhall can be started again on it below.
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

        def open_counter_page(staff, password, counter):
            """A counter page with its login form filled in; the login is sent by the caller."""
            driver.go(base + "/counter")
            wait_for("the counter page", lambda: driver.text("#login h2"))
            driver.type("#staff", staff)
            driver.type("#password", password)
            driver.type("#counter", counter)

        driver.go(base + "/kiosk")
        wait_for("the kiosk", lambda: driver.js("return !!document.querySelector('[data-queue=\"A\"]');"))
        assert take_tickets(driver, "A", 3) == ["A001", "A002", "A003"]

        first = driver.s("GET", "/window")
        open_counter_page("1001", "demo1001", "W1")
        driver.click("#login-button")
        wait_for("the desk", desk_shown)
        wait_for("A001 in the list", lambda: "A001" in driver.text('#lists [data-queue="A"]'))

        # A double click calls one visitor: the button waits for the server's answer.
        driver.js("const b = document.getElementById('call'); b.click(); b.click();")
        wait_for("A001 called", lambda: driver.text("#current") == "A001")
        wait_for("the call button back", lambda: driver.js("return !document.getElementById('call').disabled;"))
        assert client("A001") == ("A", "1001"), client("A001")
        assert client("A002") == ("A", ""), client("A002")

        # A reload keeps the login and the called visitor, without logging in again.
        driver.s("POST", "/refresh", {})
        wait_for("the desk after the reload", desk_shown)
        wait_for("A001 still shown", lambda: driver.text("#current") == "A001")
        assert client("A001") == ("A", "1001") and worker("W1") == "1001"

        # A new tab while the counter's page is open is free for another counter; once the first
        # tab is closed, the new one takes the login up.
        driver.new_window()
        driver.go(base + "/counter")
        said = wait_for("the new tab's login form", lambda: driver.text("#login-error"))
        assert said == "窗口 W1 已在本浏览器的另一个页面中打开", said
        second = driver.s("GET", "/window")
        driver.switch(first)
        driver.close_window()
        driver.switch(second)
        driver.s("POST", "/refresh", {})
        wait_for("the desk in the new tab", desk_shown)
        wait_for("A001 in the new tab", lambda: driver.text("#current") == "A001")

        # Leaving the page and coming back inside the grace period: nothing changed meanwhile.
        driver.go("about:blank")
        driver.go(base + "/counter")
        wait_for("the desk after coming back", desk_shown)
        wait_for("A001 after coming back", lambda: driver.text("#current") == "A001")
        assert client("A001") == ("A", "1001") and worker("W1") == "1001"

        # The same staff member at a second counter is refused (another browser: no login kept).
        driver.js("localStorage.clear();")
        driver.new_window()
        open_counter_page("1001", "demo1001", "W2")
        driver.click("#login-button")
        refused = wait_for("the refusal", lambda: driver.text("#login-error"))
        assert refused == "工号 1001 已在窗口 W1 登录，请先在该窗口退出", refused
        driver.screenshot(hall.shot("webhall-counter-second.png"))
        assert worker("W2") == "", worker("W2")
        driver.close_window()
        driver.switch(second)

        # Gone longer than the grace period: the counter is logged off and its visitor completed.
        driver.go("about:blank")
        wait_for("W1 logged off", lambda: worker("W1") == "", timeout=GRACE_SECONDS + 20)
        assert client("A001") == ("@Done", ""), client("A001")
        driver.go(base + "/counter")
        wait_for("the login form again", lambda: driver.text("#login h2") and not desk_shown())

        # A phone's ticket page comes back by itself after webhall has been killed and started
        # again: its notice clears and it follows its ticket on.
        ticket = driver.js("""
            const r = await fetch('/api/ticket', {method: 'POST',
              headers: {'Content-Type': 'application/x-www-form-urlencoded'}, body: 'queue=B'});
            return await r.json();""")
        assert ticket["ok"], ticket
        phone = driver.new_window()
        driver.go(base + "/t/" + ticket["token"])
        wait_for("the phone's place", lambda: driver.text("#status") == "下一位就是您")
        offline = "return !document.getElementById('offline').classList.contains('hidden');"
        assert hall.procs.end(hall.web, sig=9) is not None
        wait_for("the phone's notice", lambda: driver.js(offline))
        hall.start_webhall(*webhall_args)
        hall.wait_for_server_link()
        wait_for("the phone's notice cleared", lambda: not driver.js(offline))
        # A counter page logs in again and calls it: the phone hears of it.
        driver.new_window()
        open_counter_page("1002", "demo1002", "W2")

        def logged_in():
            if desk_shown():
                return True
            if not driver.js("return document.getElementById('login-button').disabled;"):
                driver.click("#login-button")
            return False
        wait_for("the desk after the restart", logged_in)
        wait_for(ticket["number"] + " at W2", lambda: ticket["number"] in driver.text('#lists [data-queue="B"]'))
        driver.click("#call")
        wait_for("the call", lambda: driver.text("#current") == ticket["number"])
        driver.switch(phone)
        wait_for("the phone called", lambda: driver.text("#status") == "正在为您办理")
        print("counter browser test passed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
