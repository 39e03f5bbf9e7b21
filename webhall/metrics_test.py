#!/usr/bin/env python3
"""The web hall's /metrics against a real qserver and webhall: the page parses with Prometheus'
own text parser (python3-prometheus-client), names every queue of the hall, and follows the hall:
two kiosk tickets of queue A add two tickets and two waiting clients to A and nothing to the
others, and the server's going shows as server_up 0.

Usage: metrics_test.py --qserver PATH --qdbinit PATH --webhall PATH --www DIR --reserve-ports PATH
"""
import os
import sys
import urllib.parse
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing"))
from hall_fixture import Hall, arguments, wait_for  # noqa: E402


def scrape(base):
    """The families of /metrics by name, each a dict of its samples by queue (or None)."""
    with urllib.request.urlopen(base + "/metrics") as r:
        assert r.headers["Content-Type"].startswith("text/plain; version=0.0.4"), r.headers
        text = r.read().decode("utf-8")
    families = {}
    for family in text_string_to_metric_families(text):
        samples = {s.labels.get("queue"): s.value for s in family.samples}
        families[family.name] = (family.type, samples)
    return families


def ticket(base, queue):
    body = urllib.parse.urlencode({"queue": queue}).encode()
    req = urllib.request.Request(base + "/api/ticket", data=body, headers={
        "Content-Type": "application/x-www-form-urlencoded"})
    with urllib.request.urlopen(req) as r:
        return r.read()


def main():
    args = arguments(__doc__).parse_args()
    with Hall("webhall-metrics-", args) as hall:
        hall.make_database(demo=True)
        hall.start_server()
        base = hall.start_webhall()
        hall.wait_for_server_link()
        before = wait_for("the queues on /metrics",
                          lambda: (lambda m: m if m["nimbus_queue_waiting"][1] else None)(scrape(base)))
        assert before["nimbus_queue_server_up"] == ("gauge", {None: 1.0}), before
        for name, kind in (("nimbus_queue_tickets", "gauge"), ("nimbus_queue_waiting", "gauge"),
                           ("nimbus_queue_calls", "counter"), ("nimbus_queue_pages", "gauge")):
            assert before[name][0] == kind, (name, before[name])
        queues = set(before["nimbus_queue_waiting"][1])
        assert "A" in queues and len(queues) >= 2, queues
        assert set(before["nimbus_queue_tickets"][1]) == queues

        ticket(base, "A")
        ticket(base, "A")
        after = wait_for("two more waiting in A", lambda: (lambda m: m if m["nimbus_queue_waiting"][1]["A"]
                         == before["nimbus_queue_waiting"][1]["A"] + 2 else None)(scrape(base)))
        for name in ("nimbus_queue_waiting", "nimbus_queue_tickets"):
            for q in queues:
                grown = after[name][1][q] - before[name][1][q]
                assert grown == (2 if q == "A" else 0), (name, q, grown)

        hall.procs.end(hall.server)
        wait_for("server_up 0", lambda: scrape(base)["nimbus_queue_server_up"][1][None] == 0.0)
    print("metrics: %d queues, A waiting %d -> %d" % (
        len(queues), before["nimbus_queue_waiting"][1]["A"], after["nimbus_queue_waiting"][1]["A"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
