#!/usr/bin/env python3
"""Validates JSON documents against the Experiment CRD's schema with
python3-jsonschema, one verdict a line ("ok" or "refused"), so that the
linter's own validation can be compared with it on the same fixtures.

usage: check.py CRD.json DOC.json...
"""
import datetime
import json
import sys

import jsonschema

checker = jsonschema.FormatChecker()


@checker.checks("int32")
def int32(v):
    return not isinstance(v, int) or -2**31 <= v < 2**31


@checker.checks("int64")
def int64(v):
    return not isinstance(v, int) or -2**63 <= v < 2**63


@checker.checks("date-time")
def date_time(v):
    if not isinstance(v, str):
        return True
    try:
        datetime.datetime.fromisoformat(v.replace("Z", "+00:00"))
        return "T" in v
    except ValueError:
        return False


def main():
    crd = json.load(open(sys.argv[1]))
    schema = crd["spec"]["versions"][-1]["schema"]["openAPIV3Schema"]
    validator = jsonschema.Draft4Validator(schema, format_checker=checker)
    for path in sys.argv[2:]:
        doc = json.load(open(path))
        print("ok" if validator.is_valid(doc) else "refused")


main()
