#!/usr/bin/env python3
"""Runs the README's marked shell blocks and compares their output with what the README shows.

A block is marked by the line <!-- readme-test --> before it. In a marked block, each line
"$ fpdscan ..." or "$ fpdsim ..." is a command and the lines after it, up to the next "$ "
line, its output; lines before the first such command (the demo's own step lines) are not
compared. Each command runs as `scripts/demo.sh COMMAND` runs it: inside a network namespace
of its own, beside the demo's simulated detectors and USB devices, with stderr joined to
stdout. Times and durations are normalised, and lines are compared as sorted lists, since
detectors answer in any order.
"""
import argparse
import os
import re
import subprocess
import sys

SKIP = 77
MARK = "<!-- readme-test -->"
NORMALISE = [
    (re.compile(r'"time":"[^"]*"'), '"time":TIME'),
    (re.compile(r'"seconds":[0-9.]+'), '"seconds":S'),
    (re.compile(r" in [0-9]+\.[0-9] s"), " in S s"),
    (re.compile(r"stopped after [0-9]+\.[0-9] s"), "stopped after S s"),
    (re.compile(r"[+-] [0-9]{2}:[0-9]{2}:[0-9]{2} "), "+ HH:MM:SS "),
]


def marked_blocks(text):
    """The marked blocks, each as (line number, lines without their indentation)."""
    lines = text.splitlines()
    blocks = []
    for i, line in enumerate(lines):
        if line.strip() != MARK:
            continue
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        start, block = j + 1, []
        while j < len(lines) and (lines[j].startswith("    ") or not lines[j].strip()):
            block.append(lines[j][4:])
            j += 1
        while block and not block[-1].strip():
            block.pop()
        blocks.append((start, block))
    return blocks


def commands(block):
    """(command, expected output lines) of a block."""
    result, current = [], None
    for line in block:
        if line.startswith("$ "):
            word = line[2:].split()[0] if line[2:].split() else ""
            current = [line[2:], []] if word in ("fpdscan", "fpdsim") else None
            if current:
                result.append(current)
        elif current is not None:
            current[1].append(line)
    return result


def normalised(lines):
    out = []
    for line in lines:
        for pattern, replacement in NORMALISE:
            line = pattern.sub(replacement, line)
        out.append(line.rstrip())
    return sorted(l for l in out if l)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    with open(os.path.join(args.root, "README.md"), encoding="utf-8") as f:
        blocks = marked_blocks(f.read())
    if not blocks:
        print("FAIL: README.md marks no block with " + MARK)
        return 1
    env = dict(os.environ, FPDSCAN_BUILD_DIR=os.path.abspath(args.build))
    failed, count = False, 0
    for line_number, block in blocks:
        cases = commands(block)
        if not cases:
            print("FAIL: the block at README.md line %d holds no fpdscan or fpdsim command"
                  % line_number)
            failed = True
        for command, expected in cases:
            run = subprocess.run(
                [os.path.join(args.root, "scripts", "in-netns.sh"),
                 os.path.join(args.root, "scripts", "demo.sh"), "--run", "sh", "-c",
                 command + " 2>&1"],
                env=env, capture_output=True, text=True, errors="replace", timeout=120)
            if run.returncode == SKIP:
                print("SKIP: no network namespace can be made here")
                return SKIP
            got = normalised(run.stdout.splitlines())
            want = normalised(expected)
            count += 1
            if got != want:
                failed = True
                print("FAIL: README.md line %d: '%s' printed\n  %s\nthe README shows\n  %s\n"
                      "(stderr of the demo: %s)" % (line_number, command, "\n  ".join(got),
                                                    "\n  ".join(want), run.stderr.strip()))
    if not failed:
        print("%d commands of %d marked README blocks print what the README shows"
              % (count, len(blocks)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
