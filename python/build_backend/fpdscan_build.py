"""The Python package's build backend (PEP 517), on the standard library alone.

A fresh venv has no `wheel` package and no index may be reachable, so the backend needs
nothing beyond Python itself: `pip install --no-index --no-build-isolation ./python` works
anywhere pip does. The version comes from the project's VERSION file (../VERSION in a
checkout, VERSION at the top of an sdist) and is written into the wheel's fpdscan/_version.py.

As a program it also makes wheels that carry the native library:

    python3 python/build_backend/fpdscan_build.py --library build/normal/src/capi/libfpdscan-c.so.1 \
        --platform linux_x86_64 --out build/wheels
    python3 python/build_backend/fpdscan_build.py --library fpdscan-c.dll --platform win_amd64 \
        --out build/wheels
"""

from __future__ import annotations

import argparse
import base64
import hashlib
import io
import os
import sys
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

HERE = Path(__file__).resolve().parent
PROJECT = HERE.parent  # python/ in a checkout, the top of an unpacked sdist
NAME = "fpdscan"

# The native library a platform's wheel carries: its file name inside the package, and the
# header that tells its format and machine apart from a file built for another platform.
PLATFORMS = {
    "linux_x86_64": ("libfpdscan-c.so.1", "an ELF 64-bit x86-64 shared library"),
    "win_amd64": ("fpdscan-c.dll", "a PE x86-64 DLL"),
}


def _read_version() -> str:
    for candidate in (PROJECT / "VERSION", PROJECT.parent / "VERSION"):
        if candidate.is_file():
            version = candidate.read_text(encoding="ascii").strip()
            parts = version.split(".")
            if len(parts) != 3 or not all(p.isdigit() for p in parts):
                raise ValueError(f"{candidate} holds {version!r}, not MAJOR.MINOR.PATCH")
            return version
    raise FileNotFoundError(f"no VERSION file in {PROJECT} or {PROJECT.parent}")


def _license_file() -> Optional[Path]:
    for candidate in (PROJECT / "LICENSE", PROJECT.parent / "LICENSE"):
        if candidate.is_file():
            return candidate
    return None


def _project_table() -> dict:
    try:
        import tomllib
    except ImportError:  # Python < 3.11
        import tomli as tomllib  # type: ignore[no-redef]
    with open(PROJECT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _metadata(version: str) -> str:
    project = _project_table()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project['description']}",
        f"License: {project['license']['text']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    if _license_file():
        lines.append("License-File: LICENSE")
    readme = PROJECT / project.get("readme", "README.md")
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + readme.read_text(encoding="utf-8")


def _entry_points() -> str:
    scripts = _project_table().get("scripts", {})
    return "[console_scripts]\n" + "".join(f"{k} = {v}\n" for k, v in scripts.items())


def _package_files() -> List[Tuple[str, bytes]]:
    """The package's files as they go into a wheel, with _version.py holding the version."""
    files = []
    for path in sorted((PROJECT / NAME).iterdir()):
        if path.is_file() and (path.suffix == ".py" or path.name == "py.typed"):
            data = path.read_bytes()
            if path.name == "_version.py":
                data = (f'"""The package\'s version, written by the build."""\n\n'
                        f'__version__ = "{_read_version()}"\n').encode("ascii")
            files.append((f"{NAME}/{path.name}", data))
    return files


def check_library(path: Path, platform: str) -> None:
    """Refuses a file that is not a library for `platform`, so a wheel never carries one that
    the interpreter on that platform cannot load."""
    head = path.read_bytes()[:4096]
    what = PLATFORMS[platform][1]
    if platform == "linux_x86_64":
        ok = (head[:4] == b"\x7fELF" and head[4] == 2 and head[5] == 1
              and int.from_bytes(head[16:18], "little") == 3  # ET_DYN
              and int.from_bytes(head[18:20], "little") == 62)  # EM_X86_64
    else:
        pe = int.from_bytes(head[0x3C:0x40], "little") if len(head) >= 0x40 else 0
        ok = (head[:2] == b"MZ" and head[pe:pe + 4] == b"PE\0\0"
              and int.from_bytes(head[pe + 4:pe + 6], "little") == 0x8664
              and int.from_bytes(head[pe + 22:pe + 24], "little") & 0x2000 != 0)  # a DLL
    if not ok:
        raise ValueError(f"{path} is not {what}")


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(directory: str, files: List[Tuple[str, bytes]], tag: str,
                 purelib: bool) -> str:
    version = _read_version()
    dist_info = f"{NAME}-{version}.dist-info"
    files = list(files)
    files.append((f"{dist_info}/METADATA", _metadata(version).encode("utf-8")))
    files.append((f"{dist_info}/WHEEL", (
        "Wheel-Version: 1.0\nGenerator: fpdscan_build\n"
        f"Root-Is-Purelib: {'true' if purelib else 'false'}\nTag: {tag}\n").encode("ascii")))
    files.append((f"{dist_info}/entry_points.txt", _entry_points().encode("ascii")))
    license_file = _license_file()
    if license_file:
        files.append((f"{dist_info}/LICENSE", license_file.read_bytes()))
    record = f"{dist_info}/RECORD"
    lines = [_record_line(n, d) for n, d in files] + [f"{record},,"]
    files.append((record, ("\n".join(lines) + "\n").encode("ascii")))
    wheel_name = f"{NAME}-{version}-{tag}.whl"
    os.makedirs(directory, exist_ok=True)
    with zipfile.ZipFile(os.path.join(directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            zf.writestr(info, data)
    return wheel_name


def build_native_wheel(directory: str, library: Path, platform: str,
                       bundled: Optional[List[Path]] = None) -> str:
    """A wheel of the package with the native library inside it, for one platform. `bundled`
    are shared libraries the native library needs that a Python user's system may lack; they
    go into fpdscan/_libs/ and the loader loads them, in this order, before the library, so
    that its needs are met by them whatever the system holds."""
    if platform not in PLATFORMS:
        raise ValueError(f"unknown platform {platform!r}; one of {', '.join(PLATFORMS)}")
    check_library(library, platform)
    files = _package_files() + [(f"{NAME}/{PLATFORMS[platform][0]}", library.read_bytes())]
    if bundled:
        names = []
        for dependency in bundled:
            check_library(dependency, platform)
            names.append(dependency.name)
            files.append((f"{NAME}/_libs/{dependency.name}", dependency.read_bytes()))
        files.append((f"{NAME}/_libs/load-order", ("\n".join(names) + "\n").encode("utf-8")))
    return _write_wheel(directory, files, f"py3-none-{platform}", purelib=False)


# PEP 517 and PEP 660 hooks.

def get_requires_for_build_wheel(config_settings: Optional[Dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[Dict] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[Dict] = None) -> List[str]:
    return []


def build_wheel(wheel_directory: str, config_settings: Optional[Dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    """The pure wheel: the library is found on the system or through FPDSCAN_C_LIBRARY."""
    return _write_wheel(wheel_directory, _package_files(), "py3-none-any", purelib=True)


def build_editable(wheel_directory: str, config_settings: Optional[Dict] = None,
                   metadata_directory: Optional[str] = None) -> str:
    pth = (f"{NAME}.pth", (str(PROJECT) + "\n").encode("utf-8"))
    return _write_wheel(wheel_directory, [pth], "py3-none-any", purelib=True)


def build_sdist(sdist_directory: str, config_settings: Optional[Dict] = None) -> str:
    """The package's sources with VERSION and LICENSE at the top, so that the sdist builds on
    its own."""
    version = _read_version()
    base = f"{NAME}-{version}"
    os.makedirs(sdist_directory, exist_ok=True)
    members: List[Tuple[str, bytes]] = []
    for path in sorted(PROJECT.rglob("*")):
        rel = path.relative_to(PROJECT)
        if path.is_file() and "__pycache__" not in rel.parts and path.suffix != ".pyc" \
                and rel.parts[0] not in ("build", "dist") and not rel.parts[0].endswith(".egg-info"):
            members.append((str(rel), path.read_bytes()))
    names = {m[0] for m in members}
    members.append(("VERSION", (version + "\n").encode("ascii")))
    license_file = _license_file()
    if license_file and "LICENSE" not in names:
        members.append(("LICENSE", license_file.read_bytes()))
    members.append(("PKG-INFO", _metadata(version).encode("utf-8")))
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as tf:
        for rel, data in members:
            info = tarfile.TarInfo(f"{base}/{rel}")
            info.size = len(data)
            info.mode = 0o644
            info.mtime = 1577836800
            tf.addfile(info, io.BytesIO(data))
    return name


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Make a wheel of fpdscan that carries the "
                                     "native C interface library.")
    parser.add_argument("--library", required=True, type=Path,
                        help="libfpdscan-c.so.1 (linux_x86_64) or fpdscan-c.dll (win_amd64)")
    parser.add_argument("--platform", required=True, choices=sorted(PLATFORMS))
    parser.add_argument("--out", required=True, help="directory for the wheel")
    parser.add_argument("--with", dest="bundled", action="append", type=Path, default=[],
                        metavar="LIBRARY", help="a library the native one needs, carried "
                        "along (repeatable; loaded in the order given)")
    args = parser.parse_args(argv)
    try:
        name = build_native_wheel(args.out, args.library, args.platform, args.bundled)
    except (OSError, ValueError) as error:
        print(f"fpdscan_build: {error}", file=sys.stderr)
        return 1
    print(os.path.join(args.out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
