#!/usr/bin/env python3
"""Compares the binary layout of the public interfaces under the three C++ ABIs that meet at
the DLL: Microsoft's (a host built with MSVC), MinGW's (the DLL itself) and Itanium's (Linux).
clang compiles layout_probe.cpp for each target and dumps its table and record layouts; the
check fails when the slots of the scanner's four operations, EnumDevices' slot, or the size or
any field offset of a record differ between the targets, or are not where the header says.

Usage: check-abi-layout.py CLANGXX SOURCE_DIR GENERATED_INCLUDE_DIR [--expect-mismatch]
  GENERATED_INCLUDE_DIR: the build's include/, which holds fpdscan/fpdscan_version.h.
  --expect-mismatch: probe tests/windows/abi_layout/mismatched.h and pass only when the check
  finds the differences planted there.
"""

import re
import subprocess
import sys
from pathlib import Path

TARGETS = ["x86_64-pc-windows-msvc", "x86_64-w64-windows-gnu", "x86_64-linux-gnu"]
SCANNER_OPERATIONS = ["SetScanCallback", "SetNetworkCallback", "Scan", "ScanNetwork"]
ENUM_DEVICES_SLOT = 14
RECORDS = ["NetDeviceRecord", "UsbDeviceRecord", "FpdDeviceEntry"]
C_RECORDS = ["fpdscan_net_device", "fpdscan_usb_device", "fpdscan_adapter"]


def dump(clang, source_dir, generated, target, mismatched):
    here = Path(__file__).resolve().parent
    args = [clang, f"--target={target}", "-std=c++17", "-ffreestanding", "-nostdlibinc",
            "-isystem", str(source_dir / "tests/windows/msvc_host/include"),
            "-I", str(source_dir / "include"), "-I", str(generated), "-I", str(source_dir / "src"),
            "-I", str(here),
            "-Xclang", "-fdump-vtable-layouts", "-Xclang", "-fdump-record-layouts",
            "-c", str(here / "layout_probe.cpp"), "-o", "/dev/null"]
    if mismatched:
        args.append("-DFPDSCAN_PROBE_MISMATCHED")
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"FAIL: clang for {target} failed:\n{result.stderr}")
    return result.stdout + result.stderr


def slots(text, interface):
    """Method name -> slot, from clang's 'VTable indices' (Itanium) or 'VFTable indices'
    (Microsoft) list of the interface itself."""
    match = re.search(rf"V[F]?Table indices for '{interface}' \(\d+ entries\)\.\n((?:\s+\d+ \|.*\n)+)",
                      text, re.IGNORECASE)
    if not match:
        return None
    found = {}
    for line in match.group(1).splitlines():
        # Destructors are left out: the ABIs give them different entries, after the
        # operations, and no host calls them.
        m = re.match(rf"\s+(\d+) \| .*?{interface}::(\w+)\(", line)
        if m:
            found.setdefault(m.group(2), int(m.group(1)))
    return found


def records(text):
    """Record name -> (size, [(offset, field), ...]) from clang's AST record layout dumps."""
    found = {}
    for block in text.split("*** Dumping AST Record Layout")[1:]:
        block = block.split("*** Dumping IRgen Record Layout")[0]
        lines = block.strip().splitlines()
        head = re.match(r"\s*0 \| (?:struct|class) (\w+)", lines[0])
        size = re.search(r"sizeof=(\d+)", block)
        if not head or not size:
            continue
        fields = []
        for line in lines[1:]:
            m = re.match(r"\s*(\d+) \|   (?!\()(.*\S)\s*$", line)
            if m:
                fields.append((int(m.group(1)), m.group(2)))
        found[head.group(1)] = (int(size.group(1)), fields)
    return found


def main():
    clang, source_dir, generated = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    mismatched = "--expect-mismatch" in sys.argv[4:]
    if not Path(clang).is_file():
        sys.exit("FAIL: clang++ is missing (Debian package clang)")
    problems = []
    layouts = {}
    for target in TARGETS:
        text = dump(clang, source_dir, generated, target, mismatched)
        layouts[target] = {
            "scanner": slots(text, "IDetectorScanner"),
            "usb": slots(text, "IFpdConnection"),
            "records": records(text),
        }
        for key in ("scanner", "usb"):
            if not layouts[target][key]:
                sys.exit(f"FAIL: no table layout of the {key} interface for {target}")
        for name in RECORDS if mismatched else RECORDS + C_RECORDS:
            if name not in layouts[target]["records"]:
                sys.exit(f"FAIL: no layout of {name} for {target}")

    for target, layout in layouts.items():
        got = [layout["scanner"].get(name) for name in SCANNER_OPERATIONS]
        print(f"{target}: scanner slots {got}, EnumDevices slot {layout['usb'].get('EnumDevices')}")
        if got != list(range(4)):
            problems.append(f"{target}: the scanner's operations are in slots {got}, not 0 to 3")
        if layout["usb"].get("EnumDevices") != ENUM_DEVICES_SLOT:
            problems.append(f"{target}: EnumDevices is in slot {layout['usb'].get('EnumDevices')},"
                            f" not {ENUM_DEVICES_SLOT}")
    first = TARGETS[0]
    for target in TARGETS[1:]:
        for key, what in (("scanner", "the scanner's table"), ("usb", "the USB interface's table")):
            if layouts[target][key] != layouts[first][key]:
                problems.append(f"{what}: {first} has {layouts[first][key]}, "
                                f"{target} {layouts[target][key]}")
    for name in layouts[first]["records"]:
        if name not in RECORDS + C_RECORDS:
            continue
        for target in TARGETS[1:]:
            if layouts[target]["records"].get(name) != layouts[first]["records"][name]:
                problems.append(f"{name}: {first} lays it out as {layouts[first]['records'][name]},"
                                f" {target} as {layouts[target]['records'].get(name)}")
        size, fields = layouts[first]["records"][name]
        print(f"{name}: {size} bytes, " + ", ".join(f"{f.split()[-1]}@{o}" for o, f in fields))

    for problem in problems:
        print("the ABIs disagree: " + problem)
    if mismatched:
        # The planted differences: the destructor before the operations, the one before
        # EnumDevices, and the long in NetDeviceRecord.
        wanted = ["the scanner's operations", "EnumDevices is in slot", "the scanner's table:",
                  "the USB interface's table:", "NetDeviceRecord:"]
        missed = [w for w in wanted if not any(w in p for p in problems)]
        if missed:
            sys.exit(f"FAIL: the check missed planted differences: {missed}")
        print("the check found every planted difference")
        return 0
    if problems:
        return 1
    print("slots and record layouts agree under the Microsoft, MinGW and Itanium ABIs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
