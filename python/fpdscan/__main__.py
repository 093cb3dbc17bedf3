"""python -m fpdscan: one scan, printed as the fpdscan command prints it."""

from __future__ import annotations

import argparse
import sys
import time
from typing import List, Optional

from . import _table
from ._errors import FpdscanError
from ._scan import collect


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m fpdscan",
        description="Find flat-panel detectors and print one table row per device. Exit "
                    "status: 0 found, 1 none found, 2 failure.")
    parser.add_argument("--from", dest="from_address", metavar="ADDR",
                        help="local IPv4 address to send from (default: every local address)")
    parser.add_argument("--generation", type=int, choices=(0, 4, 5), default=0,
                        help="protocol generation, 0 for both (default 0)")
    parser.add_argument("--timeout", type=float, default=2.0, metavar="S",
                        help="seconds to listen after the request (default 2)")
    usb = parser.add_mutually_exclusive_group()
    usb.add_argument("--usb", action="store_true", help="also list the USB devices")
    usb.add_argument("--usb-only", action="store_true", help="list the USB devices only")
    args = parser.parse_args(argv)
    if args.timeout < 0:
        parser.error("--timeout must not be negative")

    start = time.monotonic()
    counts = {"network": 0, "usb": 0}
    print(_table.header(), flush=True)
    try:
        for device in collect(args.timeout, args.from_address, args.generation or None,
                              usb=args.usb or args.usb_only, network=not args.usb_only):
            counts[device.source] += 1
            print(_table.row(device), flush=True)
    except FpdscanError as error:
        print(f"fpdscan: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        pass
    print(_table.summary(counts["network"], counts["usb"], time.monotonic() - start))
    return 0 if counts["network"] + counts["usb"] else 1


if __name__ == "__main__":
    sys.exit(main())
