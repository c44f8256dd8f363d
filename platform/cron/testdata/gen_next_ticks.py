#!/usr/bin/python3
# Writes next_ticks.tsv: the next three ticks of five-field expressions from
# a start time, in UTC and in America/New_York. Run once with Debian's
# python3-croniter; the tests only read the output. croniter 1.3.5 labels
# wall-clock times on the days of a daylight-saving change wrongly (it gives
# 02:30-04:00 on a spring-forward day), so rows with a tick on such a day are
# left out here and those days are tested by hand.
from datetime import datetime
import sys

import pytz
from croniter import croniter

EXPRS = [
    "*/15 * * * *",
    "30 2 * * *",
    "15 2 * * *",
    "0 * * * *",
    "0,30 1 * * *",
    "0 0 1 1 *",
    "0 9-17/2 * * 1-5",
    "0 0 * * 0",
    "5 4 29 2 *",
    "0 0 13 * 5",
    "59 23 31 * *",
    "0 12 * 2-3 2",
]
STARTS = [
    ("UTC", "2026-12-15T11:57:19"),
    ("UTC", "2024-02-28T23:59:59"),
    ("America/New_York", "2026-03-07T12:00:00"),
    ("America/New_York", "2026-10-31T12:00:00"),
]


def on_change_day(tick, zone):
    day = tick.replace(hour=0, minute=0, second=0, tzinfo=None)
    before = zone.localize(day).utcoffset()
    after = zone.localize(day.replace(hour=23, minute=59)).utcoffset()
    return before != after

out = sys.stdout
out.write("# zone\texpression\tfrom\tnext ticks (RFC 3339)\n")
for zone_name, start in STARTS:
    zone = pytz.timezone(zone_name)
    t0 = zone.localize(datetime.fromisoformat(start))
    for expr in EXPRS:
        it = croniter(expr, t0)
        ticks = [it.get_next(datetime) for _ in range(3)]
        if any(on_change_day(t, zone) for t in ticks):
            continue
        ticks = [t.isoformat() for t in ticks]
        out.write("\t".join([zone_name, expr, t0.isoformat()] + ticks) + "\n")
