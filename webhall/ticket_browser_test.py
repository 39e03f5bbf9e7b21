#!/usr/bin/env python3
"""The visitor's phone in a real browser: headless Chromium at a phone's size (390x844) against a
real qserver and a real webhall, each on its own ports and directory.

The kiosk's ticket shows a QR code; read back from a screenshot with zbarimg it opens the ticket
page. The page's place goes down as a counter calls the others, with an estimate of the wait once a
counter is open; the near alert fires at three ahead, the call alert names the counter; a transfer shows the new queue; the finished visit is
rated once (stored in the client's score columns) and a second rating is refused. A made-up
token and one of an earlier day get the plain 404 page.

Usage: ticket_browser_test.py --qserver PATH --qdbinit PATH --webhall PATH --www DIR
       --reserve-ports PATH [--screenshots DIR]
"""
import os
import secrets
import shutil
import sqlite3
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing"))
from hall_fixture import Hall, arguments, take_tickets, wait_for  # noqa: E402


def main():
    a = arguments(__doc__).parse_args()
    started = time.time()
    with Hall("webhall-ticket-", a) as hall:
        hall.make_database(demo=True)
        hall.start_server()
        hall.set_password("hall-secret")
        base = hall.start_webhall()
        web_port = hall.web_port
        # The hall's address as phones see it: read by webhall for each code it draws.
        hall.set_hall_address()
        hall.wait_for_server_link()
        driver = hall.browser(1366, 768)
        viewport, shots, shot, tmp = driver.viewport, a.screenshots, hall.shot, hall.tmp
        con = sqlite3.connect(hall.db_path)

        def counter_login(staff, counter):
            driver.go(base + "/counter")
            wait_for("the counter page", lambda: driver.text("#login h2"))
            driver.type("#staff", staff)
            driver.type("#password", "demo" + staff)  # the demo hall's passwords
            driver.type("#counter", counter)
            driver.click("#login-button")
            wait_for("the desk of " + counter, lambda: driver.js(
                "return !document.getElementById('desk').classList.contains('hidden');"))

        # Four visitors before ours, then ours from the kiosk with the code on its ticket.
        kiosk = driver.s("GET", "/window")
        viewport(1366, 768, False)
        driver.go(base + "/kiosk")
        wait_for("kiosk buttons", lambda: driver.js(
            'const b = document.querySelector(\'button[data-queue="A"]\'); return b && !b.disabled;'))
        assert take_tickets(driver, "A", 4) == ["A001", "A002", "A003", "A004"]
        driver.click('button[data-queue="A"]')
        assert wait_for("the ticket", lambda: driver.text("#t-number")) == "A005"
        wait_for("the code drawn", lambda: driver.js(
            "const i = document.getElementById('t-qr'); return i.complete && i.naturalWidth > 0;"))
        code_png = os.path.join(tmp, "kiosk-ticket.png")

        def code_on_screen():
            driver.screenshot(code_png)
            return subprocess.run(["zbarimg", "--quiet", "--raw", code_png], capture_output=True,
                                  text=True).stdout.strip()
        # What the test means is the code readable on the screen, not only its image loaded.
        decoded = wait_for("the code read from a screenshot", code_on_screen)
        if shots:
            shutil.copy(code_png, shot("ticket-kiosk.png"))
        token = con.execute("select c_ticket_token from client_pool where c_number='A005'").fetchone()[0]
        assert decoded == "http://127.0.0.1:%d/t/%s" % (web_port, token), (decoded, token)

        # The phone opens the code's address.
        phone = driver.new_window()
        viewport(390, 844, True)
        driver.go(decoded)
        wait_for("4 ahead", lambda: driver.text("#status") == "您前面还有 4 人")
        a_name = con.execute("select queue_name_show from category_msg where queue_id='A'").fetchone()[0]
        assert (driver.text("#number"), driver.text("#queue")) == ("A005", a_name)
        assert driver.js("return document.body.dataset.alert || '';") == ""
        page = driver.js("return document.body.innerText;")
        for private in ("张", "李", "王"):  # the demo's names never reach a phone
            assert private not in page, page

        # The counter calls the four before.
        counter = driver.new_window()
        viewport(1366, 768, False)
        counter_login("1001", "W1")
        wait_for("A005 in the counter's list", lambda: "A005" in driver.text('#lists [data-queue="A"]'))
        for n, ahead in (("A001", 3), ("A002", 2), ("A003", 1), ("A004", 0)):
            driver.switch(counter)
            driver.click("#call")
            wait_for("%s called" % n, lambda: driver.text("#current") == n)
            driver.switch(phone)
            wait_for("%d ahead" % ahead, lambda: ahead == int(driver.js(
                "return document.getElementById('status').dataset.ahead;")))
            # Three ahead and fewer: the near alert.
            assert driver.js("return document.body.dataset.alert;") == "near"
            # With a counter open, an estimate of the wait, worked out for the hall's change.
            wait_for("an estimate", lambda: driver.text("#eta").startswith("预计等候"))
            if ahead == 3:
                driver.screenshot(shot("ticket-phone-waiting.png"))
        assert driver.text("#status") == "下一位就是您"
        driver.switch(counter)
        driver.click("#call")
        wait_for("A005 called", lambda: driver.text("#current") == "A005")
        call_name = con.execute("select window_name_call, window_name_show from counter_msg "
                                "where window_id='W1'").fetchone()
        driver.switch(phone)
        wait_for("the call alert", lambda: driver.js("return document.body.dataset.alert;") == "called")
        alert = driver.text("#alert")
        assert alert == "请到" + (call_name[0] or call_name[1]), (alert, call_name)
        driver.screenshot(shot("ticket-phone-called.png"))

        # Moved on to queue B: the page shows the new queue, waiting again.
        driver.switch(counter)
        driver.js("document.getElementById('transfer-queue').value = 'B';")
        driver.click("#transfer")
        wait_for("the counter free again", lambda: driver.text("#current") == "—")
        b_name = con.execute("select queue_name_show from category_msg where queue_id='B'").fetchone()[0]
        driver.switch(phone)
        wait_for("queue B on the phone", lambda: driver.text("#queue") == b_name and
                 driver.js("return document.body.dataset.state;") == "waiting")

        # Called at B's counter and finished: the rating, once.
        counter_b = driver.new_window()
        counter_login("1002", "W2")
        wait_for("A005 in W2's list", lambda: "A005" in driver.text('#lists [data-queue="B"]'))
        driver.click("#call")
        wait_for("A005 called at W2", lambda: driver.text("#current") == "A005")
        driver.switch(phone)
        wait_for("called again", lambda: driver.js("return document.body.dataset.state;") == "called")
        w2 = con.execute("select window_name_call from counter_msg where window_id='W2'").fetchone()[0]
        assert driver.text("#alert") == "请到" + w2, driver.text("#alert")
        driver.switch(counter_b)
        driver.click("#done")
        wait_for("done", lambda: driver.text("#current") == "—")
        driver.switch(phone)
        wait_for("the rating form", lambda: driver.js(
            "return !document.getElementById('rate').classList.contains('hidden');"))
        driver.click('.star[data-score="4"]')
        driver.type("#remark", "办得很快/谢谢")
        driver.screenshot(shot("ticket-phone-rating.png"))
        driver.click("#rate-send")
        assert wait_for("the rating's answer", lambda: driver.text("#rate-result")) == "感谢您的评价！"
        row = con.execute("select c_score_value, c_score_counter, c_score_remark from client_pool "
                          "where c_number='A005'").fetchone()
        # The rated visit is the client's last called one; within one second two calls tie, so the
        # counter is checked against the visit record the rating went into.
        visit = con.execute("select node_wnd_id, node_eva_value, node_eva_remark from node_msg "
                            "where node_client_number='A005' and node_eva_value is not null").fetchall()
        assert row[0] == "4" and row[2] == "办得很快/谢谢" and visit == [(row[1], "4", row[2])], (row, visit)
        again = driver.js("""
            const r = await fetch('/api/rate', {method: 'POST',
              headers: {'Content-Type': 'application/x-www-form-urlencoded'},
              body: 'token=' + arguments[0] + '&score=1'});
            return await r.json();""", token)
        assert again["result"] == "already_rated" and not again["ok"], again
        row = con.execute("select c_score_value from client_pool where c_number='A005'").fetchone()
        assert row == ("4",), row
        driver.screenshot(shot("ticket-phone-rated.png"))

        # The dashboard: the rating under its counter and staff member, and today's accuracy.
        driver.new_window()
        viewport(1366, 768, False)
        driver.go(base + "/dashboard")
        driver.type("#password", "hall-secret")
        driver.click('#login button[type="submit"]')
        wait_for("the ratings", lambda: driver.js("return document.body.dataset.ratingsDate || '';"))
        rated_counter, rated_staffer = con.execute(
            "select c_score_counter, c_score_staffer from client_pool where c_number='A005'").fetchone()
        cell = lambda kind, id, c: driver.text('#ratings-%s tr[data-%s="%s"] .%s' % (kind + "s", kind, id, c))
        assert (cell("counter", rated_counter, "count"), cell("counter", rated_counter, "mean")) == ("1", "4.0")
        assert (cell("staffer", rated_staffer, "count"), cell("staffer", rated_staffer, "mean")) == ("1", "4.0")
        accuracy = driver.text("#eta-accuracy")
        assert accuracy.startswith("等候时间估计（取号时）与实际等候之差"), accuracy
        driver.js("document.querySelector('#ratings-counters').scrollIntoView();")
        driver.screenshot(shot("dashboard-ratings.png"))

        # A made-up token, and one of an earlier day: the same plain page, 404.
        # (webhall knows today's tokens from their client_add; one it never saw, issued yesterday,
        # is looked up in the database and refused there)
        old = secrets.token_urlsafe(16)
        con.execute("update client_pool set c_ticket_token=?, c_ticket_time=datetime(c_ticket_time, "
                    "'-1 day') where c_number='A001'", (old,))
        con.commit()
        for t in ("AAAAAAAAAAAAAAAAAAAAAA", old, "../../etc/passwd", token + "x"):
            try:
                urllib.request.urlopen(base + "/t/" + t)
                raise AssertionError("a page for " + t)
            except urllib.error.HTTPError as e:
                assert e.code == 404, (t, e.code)
                assert "无此排队号" in e.read().decode(), t
        driver.go(base + "/t/AAAAAAAAAAAAAAAAAAAAAA")
        assert "不存在或已过期" in driver.js("return document.body.innerText;")
        print("ticket browser test passed in %.1f s" % (time.time() - started))
        con.close()


if __name__ == "__main__":
    main()
