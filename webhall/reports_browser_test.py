#!/usr/bin/env python3
"""/reports in a real browser (headless Chromium over WebDriver) against a real qserver and webhall.

Two months of visit history are generated into the database (node_msg, and the ratings in
client_pool), summarised by qsummary, and then the queue server starts and deletes the old history
as it always does: the report of the month by queue, counter and staff member must show exactly the
figures worked out here from the raw rows, for the month and for the 30 or 31 days before it. The
XLSX download is read back with openpyxl and the CSV checked for its byte-order mark, both with
their file names; the printable page is rendered to PDF (Chromium's print-to-PDF, through the
browser's DevTools so that the login goes with it) and read back with pdftotext and pdfinfo: one
A4 page with the table and charts and without the controls. Refusals: a bad date, a range over
three years, a month without data. Nothing on the pages is blocked by webhall's CSP.

Usage: reports_browser_test.py --qserver PATH --qdbinit PATH --qsummary PATH --webhall PATH
                               --www DIR --reserve-ports PATH [--screenshots DIR]
"""
import base64
import datetime
import io
import math
import os
import random
import re
import sqlite3
import subprocess
import sys
import urllib.parse
import urllib.request

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing"))
from hall_fixture import Hall, arguments, wait_for  # noqa: E402

PASSWORD = "hall-secret"
FIELDS = ["entries", "served", "unserved", "wait_p50", "wait_p90", "service_p50", "service_p90",
          "rating_count", "rating_mean"]


def percentile(values, p):
    """Nearest rank: the smallest value with at least p percent at or below it."""
    if not values:
        return 0.0
    v = sorted(values)
    rank = math.ceil(p / 100.0 * len(v))
    return float(v[max(rank, 1) - 1])


def stamp(t):
    return t.strftime("%Y-%m-%d %H:%M:%S")


def generate(con, first, last, queues, counters, staff, seed=28):
    """Visits on every day from `first` to `last`: each client enters one queue, most are called
    at a counter (of that queue) by its staff member and leave, some rate. Returns the raw rows."""
    rnd = random.Random(seed)
    visits, ratings = [], []
    client = 1000
    day = first
    while day <= last:
        for qi, q in enumerate(queues):
            for _ in range(rnd.randint(4, 12) + 3 * qi):
                client += 1
                enter = datetime.datetime.combine(day, datetime.time(8)) + datetime.timedelta(
                    seconds=rnd.randint(0, 8 * 3600))
                v = {"queue": q, "client": client, "day": day, "enter": enter, "call": None,
                     "leave": None, "counter": None, "staffer": None}
                if rnd.random() < 0.85:
                    v["counter"] = counters[(qi + rnd.randint(0, 1)) % len(counters)]
                    v["staffer"] = staff[counters.index(v["counter"])]
                    v["call"] = enter + datetime.timedelta(seconds=rnd.randint(30, 3600))
                    if rnd.random() < 0.9:
                        v["leave"] = v["call"] + datetime.timedelta(seconds=rnd.randint(60, 1200))
                    if rnd.random() < 0.4:
                        ratings.append({"client": client, "day": day, "enter": enter,
                                        "value": rnd.choice(["1", "2", "3", "4", "5", "好"]),
                                        "counter": v["counter"], "staffer": v["staffer"],
                                        "queue": q})
                visits.append(v)
        day += datetime.timedelta(days=1)
    for v in visits:
        con.execute("insert into node_msg (node_queue_id, node_client_id, node_wnd_id, node_operator,"
                    " node_time_enter, node_time_call, node_time_leave) values (?,?,?,?,?,?,?)",
                    (v["queue"], v["client"], v["counter"], v["staffer"], stamp(v["enter"]),
                     v["call"] and stamp(v["call"]), v["leave"] and stamp(v["leave"])))
    for r in ratings:
        con.execute("insert into client_pool (c_id, c_queue_id, c_time_enter, c_score_value,"
                    " c_score_counter, c_score_staffer) values (?, '@Done', ?, ?, ?, ?)",
                    (r["client"], stamp(r["enter"]), r["value"], r["counter"], r["staffer"]))
    return visits, ratings


def expected(visits, ratings, group, first, last):
    """The report's figures per key over [first, last], worked out from the raw rows: counts
    summed, each day's nearest-rank median and 90th percentile averaged with the day's count as
    its weight, the rating mean as the ratings' sum over their count."""
    key_of = {"queue": "queue", "counter": "counter", "staffer": "staffer"}[group]
    days = {}  # (key, day) -> lists
    for v in visits:
        if not first <= v["day"] <= last:
            continue
        k = v[key_of]
        if k is None:
            continue
        d = days.setdefault((k, v["day"]), {"entries": 0, "served": 0, "wait": [], "service": []})
        if group == "queue":
            d["entries"] += 1
        if v["call"]:
            d["served"] += 1
            if group != "queue":
                d["entries"] += 1
            d["wait"].append((v["call"] - v["enter"]).total_seconds())
            if v["leave"]:
                d["service"].append((v["leave"] - v["call"]).total_seconds())
    sums = {}
    for (k, _), d in days.items():
        s = sums.setdefault(k, {f: 0.0 for f in FIELDS} | {"wait_n": 0, "service_n": 0, "rating_sum": 0.0})
        s["entries"] += d["entries"]
        s["served"] += d["served"]
        s["unserved"] += d["entries"] - d["served"] if group == "queue" else 0
        for what in ("wait", "service"):
            n = len(d[what])
            s[what + "_n"] += n
            s[what + "_p50"] += percentile(d[what], 50) * n
            s[what + "_p90"] += percentile(d[what], 90) * n
    for r in ratings:
        if first <= r["day"] <= last and r["value"] != "好":
            s = sums[r[key_of]]
            s["rating_count"] += 1
            s["rating_sum"] += float(r["value"])
    for s in sums.values():
        for what in ("wait", "service"):
            for p in ("_p50", "_p90"):
                s[what + p] = s[what + p] / s[what + "_n"] if s[what + "_n"] else 0.0
        s["rating_mean"] = s["rating_sum"] / s["rating_count"] if s["rating_count"] else 0.0
    return sums


def minutes(seconds):
    return math.floor(seconds / 6 + 0.5) / 10


# What the page shows of each line: {key: {field: [shown now, shown for the previous period]}}.
READ_TABLE = r"""
const out = {};
for (const tr of document.querySelectorAll('#table tbody tr, #table tfoot tr')) {
  const line = {};
  for (const td of tr.querySelectorAll('td[data-field]')) {
    line[td.dataset.field] = [td.querySelector('.cur').textContent,
                              td.querySelector('.prev').firstChild.textContent.replace('上期 ', '')];
  }
  out[tr.dataset.key] = line;
}
return out;
"""

PAGE_FIELDS = {"entries": "entries", "served": "served", "unserved": "unserved",
               "wait-p50": "wait_p50", "wait-p90": "wait_p90", "service-p50": "service_p50",
               "service-p90": "service_p90", "ratings": "rating_count", "rating-mean": "rating_mean"}


def check_shown(shown, want, label):
    """The page's text of one figure against the raw rows' value."""
    field = PAGE_FIELDS[label[1]]
    if field in ("wait_p50", "wait_p90", "service_p50", "service_p90"):
        ok = abs(float(shown) - minutes(want)) < 0.051
    elif field == "rating_mean":
        ok = shown == "—" if want == 0 else abs(float(shown) - want) < 0.0051
    else:
        ok = shown == "%d" % want
    assert ok, "%s: the page shows %r, the raw rows give %r" % (label, shown, want)


def check_page(driver, group, current, previous):
    table = driver.js(READ_TABLE)
    keys = sorted(set(current) | set(previous))
    assert sorted(k for k in table if k != "合计") == keys, (group, sorted(table), keys)
    checked = 0
    for k in keys:
        for label, f in PAGE_FIELDS.items():
            now, before = table[k][label]
            check_shown(now, current[k][f] if k in current else 0, (k, label, "now", group))
            check_shown(before, previous[k][f] if k in previous else 0, (k, label, "previous", group))
            checked += 2
    # The total line: the counts summed over the lines.
    for label in ("entries", "served", "unserved", "ratings"):
        total = sum(current[k][PAGE_FIELDS[label]] for k in current)
        assert table["合计"][label][0] == "%d" % total, (group, label, table["合计"][label], total)
    return checked


def fetch_file(driver, link):
    """The download behind the link `link` as the browser gets it: status, headers, bytes."""
    r = driver.js("""
        const a = document.getElementById(arguments[0]);
        const r = await fetch(a.href);
        const bytes = new Uint8Array(await r.arrayBuffer());
        let bin = ''; for (const b of bytes) bin += String.fromCharCode(b);
        return {status: r.status, type: r.headers.get('Content-Type'),
                disposition: r.headers.get('Content-Disposition'), body: btoa(bin)};""", link)
    r["body"] = base64.b64decode(r["body"])
    return r


def main():
    a = arguments(__doc__, more=["--qsummary"]).parse_args()
    with Hall("webhall-reports-", a) as hall:
        hall.make_database(demo=True)
        db_path, connection, shots, shot, tmp = hall.db_path, hall.connection, a.screenshots, hall.shot, hall.tmp

        # The month before last, and the month before it.
        today = datetime.date.today()
        month_end = today.replace(day=1) - datetime.timedelta(days=1)
        month_end = month_end.replace(day=1) - datetime.timedelta(days=1)
        month_first = month_end.replace(day=1)
        prev_last = month_first - datetime.timedelta(days=1)
        prev_first = prev_last.replace(day=1)

        with hall.database() as con:
            queues = [r[0] for r in con.execute(
                "select queue_id from category_msg where queue_id <> '@Done' order by queue_id")]
            counters = [r[0] for r in con.execute("select window_id from counter_msg order by window_id")]
            staff = [r[0] for r in con.execute("select work_id from staffer_msg order by work_id")]
            visits, ratings = generate(con, prev_first, month_end, queues, counters, staff)
        subprocess.run([a.qsummary, connection], check=True, stdout=subprocess.DEVNULL)

        hall.start_server()
        # The server has deleted the old history by now: the report lives on the summaries alone.
        con = sqlite3.connect(db_path)
        left = con.execute("select count(*) from node_msg where node_time_enter < ?",
                           (str(month_end + datetime.timedelta(days=1)),)).fetchone()[0]
        con.close()
        assert left == 0, "%d visits of the month still in the history" % left

        hall.set_password(PASSWORD)
        base = hall.start_webhall()
        driver = hall.browser(1600, 1000)
        # Every page records what webhall's Content-Security-Policy blocked: nothing may be.
        driver.s("POST", "/goog/cdp/execute", {"cmd": "Page.addScriptToEvaluateOnNewDocument", "params": {
            "source": "window.cspBlocked = []; document.addEventListener('securitypolicyviolation',"
                      " e => window.cspBlocked.push(e.violatedDirective + ' ' + e.blockedURI));"}})

        # Not logged in: the page sends to the dashboard's login; the API refuses.
        month_query = "period=month&day=%s" % month_first
        driver.go(base + "/reports?group=queue&" + month_query)
        wait_for("the way to the login", lambda: driver.js(
            "return !document.getElementById('login').classList.contains('hidden');"))
        assert driver.js("return document.querySelector('#login a').getAttribute('href');") == "/dashboard"
        driver.screenshot(shot("webhall-reports-login.png"))
        status = driver.js("return (await fetch('/api/reports?period=month&day=2026-01-01')).status;")
        assert status == 401, status
        driver.go(base + "/dashboard")
        wait_for("the dashboard's login", lambda: driver.js("return !!document.getElementById('password');"))
        driver.type("#password", PASSWORD)
        driver.js("document.getElementById('login').requestSubmit();")
        wait_for("the dashboard", lambda: driver.js(
            "return !document.getElementById('board').classList.contains('hidden');"))
        # Its link to the reports.
        driver.click("#reports-link")
        wait_for("the reports", lambda: driver.js("return location.pathname;") == "/reports")
        driver.go(base + "/reports?group=queue&" + month_query)

        checked = 0
        for group in ("queue", "counter", "staffer"):
            query = "group=%s&%s" % (group, month_query)
            if group != "queue":
                driver.go(base + "/reports?" + query)
            wait_for("the %s report" % group,
                     lambda: driver.js("return document.body.dataset.loaded;") == query)
            checked += check_page(driver, group, expected(visits, ratings, group, month_first, month_end),
                                  expected(visits, ratings, group, prev_first, prev_last))
            title = driver.text("#title")
            assert "%s 至 %s（上期 %s 至 %s）" % (month_first, month_end, prev_first, prev_last) in title, title
            blocked = driver.js("return window.cspBlocked;")
            assert blocked == [], blocked
            if group == "queue":
                driver.screenshot(shot("webhall-reports.png"))
                # Three charts of this month against the last, drawn by Chart.js.
                charts = driver.js("return Object.values(Chart.instances).map(c => c.data.datasets.map(d => d.label));")
                assert charts == [["本期", "上期"]] * 3, charts
        print("reports: %d figures on the page match the raw rows" % checked)

        # The XLSX of the month by queue, read back with the same numbers.
        driver.go(base + "/reports?group=queue&" + month_query)
        wait_for("the queue report", lambda: driver.js("return document.body.dataset.loaded;"))
        xlsx = fetch_file(driver, "xlsx")
        assert xlsx["status"] == 200, xlsx["status"]
        assert xlsx["type"] == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", xlsx["type"]
        name = "报表-%s.xlsx" % month_first.strftime("%Y-%m")
        want = "filename*=UTF-8''" + urllib.parse.quote(name)
        assert xlsx["disposition"].startswith("attachment;") and want in xlsx["disposition"], xlsx["disposition"]
        assert xlsx["body"][:2] == b"PK", xlsx["body"][:8]
        sheet = openpyxl.load_workbook(io.BytesIO(xlsx["body"])).active
        rows = list(sheet.iter_rows(values_only=True))
        header = list(rows[1])
        want_now = expected(visits, ratings, "queue", month_first, month_end)
        want_before = expected(visits, ratings, "queue", prev_first, prev_last)
        columns = {"entries": "进入人数", "served": "已服务", "unserved": "未服务",
                   "wait_p50": "等候中位数(秒)", "wait_p90": "等候90%(秒)",
                   "service_p50": "服务中位数(秒)", "service_p90": "服务90%(秒)",
                   "rating_count": "评价数", "rating_mean": "平均评价"}
        by_key = {r[0]: r for r in rows[2:]}
        assert sorted(k for k in by_key if k != "合计") == sorted(want_now), sorted(by_key)
        for k in want_now:
            for f, col in columns.items():
                for prefix, w in (("", want_now), ("上期", want_before)):
                    got = by_key[k][header.index(prefix + col)]
                    assert abs(got - w[k][f]) < 1e-6, (k, prefix + col, got, w[k][f])
        total = by_key["合计"][header.index("进入人数")]
        assert total == sum(v["entries"] for v in want_now.values()), total
        print("xlsx: %d lines read back with openpyxl, the same numbers" % (len(by_key) - 1))

        # The CSV: UTF-8 with its byte-order mark, named for the period.
        csv = fetch_file(driver, "csv")
        assert csv["status"] == 200 and csv["type"].startswith("text/csv"), (csv["status"], csv["type"])
        assert csv["body"].startswith(b"\xef\xbb\xbf\xe7\xbc\x96\xe5\x8f\xb7,"), csv["body"][:20]  # BOM, 编号
        assert urllib.parse.quote("报表-%s.csv" % month_first.strftime("%Y-%m")) in csv["disposition"]

        # The printable page: one A4 page, the table and the charts, no controls.
        pdf = base64.b64decode(driver.s("POST", "/goog/cdp/execute", {
            "cmd": "Page.printToPDF", "params": {"preferCSSPageSize": True, "printBackground": True}})["data"])
        pdf_path = os.path.join(tmp, "report.pdf")
        with open(pdf_path, "wb") as f:
            f.write(pdf)
        info = subprocess.run(["pdfinfo", pdf_path], check=True, capture_output=True, text=True).stdout
        assert re.search(r"^Pages: +1$", info, re.M), info
        # A4 across (landscape), to Chromium's rounding.
        size = re.search(r"^Page size: +([\d.]+) x ([\d.]+) pts \(A4\)$", info, re.M)
        assert size and float(size.group(1)) > float(size.group(2)), info
        text = subprocess.run(["pdftotext", "-layout", pdf_path, "-"], check=True, capture_output=True,
                              text=True).stdout
        for word in ["按队列月报", str(month_first), "合计", "内科", "进入人数", "等候中位数（分钟）"]:
            assert word in text, (word, text[:600])
        for word in ["导出", "查询", "打印", "退出", "管理看板"]:
            assert word not in text, (word, text[:600])
        entries_a = "%d" % want_now["A"]["entries"]
        assert entries_a in text, (entries_a, text[:600])
        if shots:
            subprocess.run(["pdftoppm", "-png", "-r", "80", "-singlefile", pdf_path,
                            os.path.join(shots, "webhall-reports-print")], check=True)
        print("print: one A4 page, %d characters of text" % len(text))

        # Refusals, said plainly.
        for query, status, msg in [
                ("period=day&day=2026-02-30", 400, "日期格式应为 YYYY-MM-DD"),
                ("period=range&from=2020-01-01&to=2023-02-01", 400, "时段最长 3 年，请缩短时段"),
                ("period=range&from=2026-03-02&to=2026-03-01", 400, "结束日期不能早于开始日期"),
                ("group=room&period=month&day=2026-03-01", 400, "分组应为按队列、按窗口或按职员")]:
            if not query.startswith("group="):  # the page itself offers only the known groups
                driver.go(base + "/reports?" + query)
                shown = wait_for("the refusal of " + query, lambda: driver.text("#error"))
                assert shown == msg, (query, shown)
            got = driver.js("const r = await fetch('/api/reports?' + arguments[0]);"
                            "return [r.status, (await r.json()).msg];", query)
            assert got == [status, msg], (query, got)
        # A month long before the history: no data, and no files to download.
        driver.go(base + "/reports?period=month&day=2001-05-01")
        wait_for("the empty report", lambda: driver.js("return !!document.body.dataset.loaded;"))
        assert driver.js("return !document.getElementById('empty').classList.contains('hidden') && "
                         "document.getElementById('result').classList.contains('hidden');")
        assert driver.text("#empty") == "该时段没有数据"
        driver.screenshot(shot("webhall-reports-empty.png"))
        assert driver.js("return document.getElementById('xlsx').classList.contains('disabled') && "
                         "document.getElementById('print').disabled;")
        got = driver.js("const r = await fetch('/api/reports.xlsx?period=month&day=2001-05-01');"
                        "return [r.status, (await r.json()).msg];")
        assert got == [404, "该时段没有数据"], got
        blocked = driver.js("return window.cspBlocked;")
        assert blocked == [], blocked
        print("reports browser test: ok")
        return 0


if __name__ == "__main__":
    sys.exit(main())
