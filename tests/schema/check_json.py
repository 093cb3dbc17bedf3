#!/usr/bin/env python3
"""Validates fpdscan's JSON output against its published schemas.

Reads the output on stdin. Each JSON value names its schema in its "schema" member
("fpdscan-record/1" is record.schema.json); a value without one, or a line that is not JSON,
fails. --array: stdin is one JSON array of records (--json-array). --mixed: lines that do not
start with '{' are text (stderr's warnings) and are skipped. --expect NAME (repeatable): a
value of that schema ("record", "summary", ...) must be among them. Exit status 0 when all
is valid; 1 with each fault on stderr; 2 when python3-jsonschema is missing.
"""
import argparse
import json
import os
import sys
import warnings

try:
    import jsonschema
except ImportError:
    sys.stderr.write("check_json.py: python3-jsonschema is not installed "
                     "(Debian package python3-jsonschema; scripts/deps.sh installs it)\n")
    sys.exit(2)

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCHEMA_DIR = os.path.join(HERE, "..", "..", "tools", "fpdscan", "schema")
NAMES = ("record", "event", "summary", "doctor")


def load_validators(schema_dir):
    schemas = {}
    for name in NAMES:
        with open(os.path.join(schema_dir, name + ".schema.json"), encoding="utf-8") as f:
            schemas[name] = json.load(f)
    store = {s["$id"]: s for s in schemas.values()}
    validators = {}
    for name, schema in schemas.items():
        jsonschema.Draft7Validator.check_schema(schema)
        with warnings.catch_warnings():  # newer releases deprecate it; Debian 12's has no other
            warnings.simplefilter("ignore", DeprecationWarning)
            resolver = jsonschema.RefResolver(base_uri=schema["$id"], referrer=schema, store=store)
        validators["fpdscan-%s/1" % name] = (name, jsonschema.Draft7Validator(schema, resolver=resolver))
    return validators


def check(value, where, validators, seen, faults):
    tag = value.get("schema") if isinstance(value, dict) else None
    if tag not in validators:
        faults.append("%s: no known \"schema\" member: %r" % (where, value))
        return
    name, validator = validators[tag]
    seen.add(name)
    for error in sorted(validator.iter_errors(value), key=lambda e: list(e.path)):
        # A "oneOf" names its alternatives' faults only in its context: the closest one says most.
        if error.context:
            error = jsonschema.exceptions.best_match(error.context)
        path = "/".join(str(p) for p in error.path)
        faults.append("%s (%s): %s%s: %s" % (where, name, "at " if path else "", path, error.message))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema-dir", default=DEFAULT_SCHEMA_DIR)
    parser.add_argument("--array", action="store_true")
    parser.add_argument("--mixed", action="store_true")
    parser.add_argument("--expect", action="append", default=[], choices=NAMES)
    args = parser.parse_args()
    validators = load_validators(args.schema_dir)
    text = sys.stdin.buffer.read().decode("utf-8")  # the output must be UTF-8 throughout
    faults, seen = [], set()
    if args.array:
        values = json.loads(text)
        if not isinstance(values, list):
            faults.append("not a JSON array")
            values = []
        for i, value in enumerate(values):
            check(value, "element %d" % i, validators, seen, faults)
    else:
        for number, line in enumerate(text.splitlines(), 1):
            if args.mixed and not line.startswith("{"):
                continue
            try:
                value = json.loads(line)
            except ValueError as e:
                faults.append("line %d is not JSON (%s): %r" % (number, e, line))
                continue
            check(value, "line %d" % number, validators, seen, faults)
    for name in args.expect:
        if name not in seen:
            faults.append("no %s line among them" % name)
    for fault in faults:
        sys.stderr.write(fault + "\n")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
