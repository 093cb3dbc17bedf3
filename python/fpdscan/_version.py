"""The package's version. A built wheel holds a copy of this file with the version written in;
in a checkout it is read from the project's VERSION file."""

from pathlib import Path


def _from_checkout() -> str:
    version_file = Path(__file__).resolve().parent.parent.parent / "VERSION"
    try:
        return version_file.read_text(encoding="ascii").strip()
    except OSError:
        return "0+unknown"


__version__ = _from_checkout()
