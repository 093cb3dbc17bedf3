#!/usr/bin/env python3
"""Checks the output of `lab.sh scan --json` against the lab's detector table.

Usage: check_lab_scan.py [--generation G] SCAN_OUTPUT DETECTOR_TABLE

Every line of SCAN_OUTPUT must be one JSON object of a network device, and every detector of
the table (lines "K namespace address gen variant layout product serial config"), or of its
generation G alone, must appear exactly once, by serial, with its address, product code and,
for configuration replies, its configuration byte; no other device may appear. Exit status 0
when all holds, 1 otherwise, with one line per fault.
"""
import argparse
import json
import sys


def main(scan_path, table_path, generation):
    faults = []
    expected = {}
    with open(table_path, encoding="ascii") as table:
        for line in table:
            k, _ns, address, gen, variant, _layout, product, serial, config = line.split()
            if generation is not None and int(gen) != generation:
                continue
            if serial in expected:
                faults.append(f"the lab table lists serial {serial} twice")
            expected[serial] = {
                "detector": int(k),
                "address": address,
                "product_code": int(product),
                "config_byte": int(config) if variant.startswith("config") else None,
            }
    if not expected:
        faults.append("the lab table lists no detector")

    seen = {}
    with open(scan_path, encoding="utf-8") as scan:
        for number, line in enumerate(scan, start=1):
            try:
                device = json.loads(line)
            except json.JSONDecodeError as error:
                faults.append(f"line {number} is not JSON ({error}): {line.rstrip()}")
                continue
            if not isinstance(device, dict) or device.get("source") != "network":
                faults.append(f"line {number} is not a network device: {line.rstrip()}")
                continue
            serial = device.get("serial")
            seen[serial] = seen.get(serial, 0) + 1
            want = expected.get(serial)
            if want is None:
                faults.append(f"line {number}: serial {serial!r} is no detector expected here")
                continue
            for key in ("address", "product_code", "config_byte"):
                if device.get(key) != want[key]:
                    faults.append(f"line {number}: {serial} has {key} {device.get(key)!r}, "
                                  f"detector {want['detector']} has {want[key]!r}")

    for serial, want in sorted(expected.items(), key=lambda item: item[1]["detector"]):
        count = seen.get(serial, 0)
        if count != 1:
            faults.append(f"detector {want['detector']} ({serial} at {want['address']}) "
                          f"reported {count} times")

    for fault in faults:
        print(f"FAIL: {fault}")
    if not faults:
        print(f"all {len(expected)} detectors reported once, each with its address and data")
    return 1 if faults else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Checks lab.sh scan --json output.")
    parser.add_argument("--generation", type=int, choices=(4, 5))
    parser.add_argument("scan_output")
    parser.add_argument("detector_table")
    arguments = parser.parse_args()
    sys.exit(main(arguments.scan_output, arguments.detector_table, arguments.generation))
