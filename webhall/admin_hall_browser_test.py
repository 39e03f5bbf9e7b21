#!/usr/bin/env python3
"""A hall configured through /admin alone and served by a real qserver: an empty database
(qdbinit without --demo) and one 管理员 account; on /admin a queue, a counter, a staff member with
a password and the hall's ports; then qserver starts on that database, a kiosk ticket is taken in
the new queue, the staff member logs in at the new counter on the counter page and calls it; then
a second queue, counter and staff member made on /admin while everything runs are served by the
board, the kiosk and the counter page without a restart.

Usage: admin_hall_browser_test.py --qserver PATH --qdbinit PATH --webhall PATH --www DIR
       --reserve-ports PATH [--screenshots DIR]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing"))
from hall_fixture import Hall, arguments, take_tickets, wait_for  # noqa: E402


def main():
    a = arguments(__doc__).parse_args()
    with Hall("webhall-admin-hall-", a) as hall:
        # The server's ports are reserved here and stored through /admin below.
        hall.make_database(demo=False, store_ports=False)
        hall.add_account("boss", "管理员", "boss-pass")
        base = hall.start_webhall("--db", hall.connection)
        driver = hall.browser(1920, 1080)
        ports = hall.ports

        driver.go(base + "/dashboard")
        wait_for("the login form", lambda: driver.js("return !!document.getElementById('account');"))
        driver.type("#account", "boss")
        driver.type("#password", "boss-pass")
        driver.click('#login button[type="submit"]')
        wait_for("the dashboard's links", lambda: driver.js(
            "return !document.getElementById('admin-links').classList.contains('hidden');"))

        driver.go(base + "/admin")
        wait_for("the forms", lambda: driver.js(
            "return !!document.getElementById('staff-form') && "
            "document.querySelectorAll('#settings input').length === 16;"))

        def save(kind, values):
            for key, value in values.items():
                driver.js("document.querySelector(arguments[0]).value = arguments[1];",
                          "#%s-form [name='%s']" % (kind, key), value)
            driver.click("#%s-form button[type='submit']" % kind)
            wait_for("the saved " + kind, lambda: driver.js(
                "return !!document.querySelector(arguments[0]);",
                "#%s-list tr[data-id='%s']" % (kind, values["new_id"])))

        save("queues", {"new_id": "N", "name_show": "内科", "name_call": "内科", "prefix": "N"})
        save("counters", {"new_id": "R1", "name_show": "一诊室", "name_call": "一诊室", "attach": "N:1"})
        save("staff", {"new_id": "d1", "name": "张医生", "dept": "内科", "attach": "N:1",
                       "password": "doc-pass"})
        for key, port in ports.items():
            driver.js("document.querySelector(arguments[0]).value = arguments[1];",
                      "#settings [name='%s']" % key, str(port))
        driver.js("document.getElementById('done').textContent = '';")
        driver.click("#settings button[type='submit']")
        wait_for("the settings saved", lambda: driver.text("#done") == "已保存")

        # The server reads what /admin wrote.
        hall.start_server()
        hall.wait_for_server_link()

        driver.go(base + "/kiosk")
        wait_for("the new queue at the kiosk", lambda: driver.js(
            "return !!document.querySelector('[data-queue=\"N\"]');"))
        (number,) = take_tickets(driver, "N", 1)
        assert number and number.startswith("N"), number

        driver.go(base + "/counter")
        wait_for("the counter page", lambda: driver.text("#login h2"))
        driver.type("#staff", "d1")
        driver.type("#password", "doc-pass")
        driver.type("#counter", "R1")
        driver.click("#login-button")
        wait_for("the desk", lambda: driver.js(
            "return !document.getElementById('desk').classList.contains('hidden');"))
        wait_for(number + " in the counter's list", lambda: number in driver.text('#lists [data-queue="N"]'))
        driver.click("#call")
        wait_for("the called ticket", lambda: driver.text("#current") == number)

        # A queue, a counter and a staff member made while the hall runs reach the kiosk, the
        # board and the counter page without a restart, and nobody is logged out.
        first = driver.s("GET", "/window")
        driver.new_window()
        driver.go(base + "/admin")
        wait_for("the forms again", lambda: driver.js("return !!document.getElementById('staff-form');"))
        save("queues", {"new_id": "S", "name_show": "外科", "name_call": "外科", "prefix": "S"})
        save("counters", {"new_id": "R2", "name_show": "二诊室", "name_call": "二诊室", "attach": "S:1"})
        save("staff", {"new_id": "d2", "name": "李医生", "dept": "外科", "attach": "S:1",
                       "password": "doc2-pass"})
        driver.go(base + "/board")
        wait_for("the new queue on the board", lambda: driver.text('.queue[data-queue="S"] h3'))
        driver.go(base + "/kiosk")
        wait_for("the new queue at the kiosk", lambda: driver.js(
            "return !!document.querySelector('[data-queue=\"S\"]');"))
        (second,) = take_tickets(driver, "S", 1)
        assert second and second.startswith("S"), second
        driver.go(base + "/counter")
        wait_for("the counter page", lambda: driver.text("#login h2"))
        driver.type("#staff", "d2")
        driver.type("#password", "doc2-pass")
        driver.type("#counter", "R2")
        driver.click("#login-button")
        wait_for("the second desk", lambda: driver.js(
            "return !document.getElementById('desk').classList.contains('hidden');"))
        wait_for(second + " in the new counter's list",
                 lambda: second in driver.text('#lists [data-queue="S"]'))
        driver.click("#call")
        wait_for("the new counter's call", lambda: driver.text("#current") == second)
        # The first counter page is still logged in and shows its client.
        driver.close_window()
        driver.switch(first)
        assert driver.js("return !document.getElementById('desk').classList.contains('hidden');")
        assert driver.text("#current") == number, driver.text("#current")
        print("admin hall browser test passed: %s called at R1 by d1, %s at R2 by d2" %
              (number, second))
        return 0


if __name__ == "__main__":
    sys.exit(main())
