#!/usr/bin/env python3
"""A hall configured through /admin alone and served by a real qserver: an empty database
(qdbinit without --demo) and one 管理员 account; on /admin a queue, a counter, a staff member with
a password and the hall's ports; then qserver starts on that database, a kiosk ticket is taken in
the new queue, the staff member logs in at the new counter on the counter page and calls it.

Usage: admin_hall_browser_test.py --qserver PATH --qdbinit PATH --webhall PATH --www DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import Processes, WebDriver, free_ports, read_line_with, take_tickets, wait_for  # noqa: E402

PORTS = ["port_eye", "port_viropr", "port_play", "port_3pary", "port_print", "port_hard"]


def main():
    ap = argparse.ArgumentParser()
    for name in ["--qserver", "--qdbinit", "--webhall", "--www"]:
        ap.add_argument(name, required=True)
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="webhall-admin-hall-")
    procs = Processes()
    driver = None
    try:
        prog = os.path.join(tmp, "prog") + "/"
        os.makedirs(prog + "Lib")
        os.makedirs(os.path.join(tmp, "drives", "c", "nimbuslog"))
        shutil.copy(a.qserver, prog + "qserver")
        conn = "Provider=SQLite;Data Source=" + prog + "queue.db"
        subprocess.run([a.qdbinit, conn], check=True, stdout=subprocess.DEVNULL)
        with open(prog + "Lib/db.ini", "w") as f:
            f.write("/Data Datasource/String Provider=SQLite;Data Source=%CurPath%queue.db\r\n")
        env = dict(os.environ, NIMBUS_PROGRAM_DIR=prog, NIMBUS_DRIVE_ROOT=os.path.join(tmp, "drives"))
        subprocess.run([a.webhall, "--db", conn, "--add-account", "boss", "--role", "管理员"],
                       input="boss-pass\n", text=True, env=env, check=True, capture_output=True)
        ports = dict(zip(PORTS, free_ports(len(PORTS))))
        web = procs.start([a.webhall, "--port", "0", "--address", "127.0.0.1", "--www", a.www,
                           "--db", conn, "--console-port", str(ports["port_eye"]),
                           "--player-port", str(ports["port_play"]),
                           "--caller-port", str(ports["port_viropr"]),
                           "--outside-port", str(ports["port_3pary"])], env=env)
        base = "http://127.0.0.1:%d" % int(read_line_with(web, "listening")[1])
        (driver_port,) = free_ports(1)
        procs.start(["chromedriver", "--port=%d" % driver_port], env=env)
        wait_for("chromedriver", lambda: urllib.request.urlopen(
            "http://127.0.0.1:%d/status" % driver_port).status == 200)
        driver = WebDriver(driver_port, tmp)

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
        server = procs.start([prog + "qserver", "--headless"], env=env)
        read_line_with(server, "port port_hard")
        wait_for("the gateway to reach the server",
                 lambda: json.load(urllib.request.urlopen(base + "/api/health"))["server"])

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
        print("admin hall browser test passed: %s called at R1 by d1" % number)
        return 0
    finally:
        if driver:
            driver.quit()
        procs.end_all()


if __name__ == "__main__":
    sys.exit(main())
