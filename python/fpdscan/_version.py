"""The package's version. A built wheel holds a copy of this file with the version written in;
in a checkout (or an unpacked sdist) it is read from the project's VERSION file."""

from pathlib import Path


def _from_checkout() -> str:
    package = Path(__file__).resolve().parent
    # python/fpdscan/ in a checkout, fpdscan/ at the top of an sdist.
    for version_file in (package.parent.parent / "VERSION", package.parent / "VERSION"):
        try:
            return version_file.read_text(encoding="ascii").strip()
        except OSError:
            continue
    return "0+unknown"


__version__ = _from_checkout()
