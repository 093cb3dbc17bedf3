"""The search for libfpdscan-c: a missing or wrong library is the package's own error, naming
every path tried and how to fix it; the package's version is the project's."""

from __future__ import annotations

import ctypes.util
import os
import subprocess
import sys

import pytest

import fpdscan
from fpdscan import _native, _version

from conftest import required_env


def _load_in_child(env_library: str, cwd) -> subprocess.CompletedProcess:
    env = dict(os.environ, FPDSCAN_C_LIBRARY=env_library,
               PYTHONPATH=required_env("FPDSCAN_PYTHON_DIR"))
    code = ("import fpdscan\n"
            "try:\n"
            "    fpdscan.library_version()\n"
            "except fpdscan.LibraryNotFoundError as error:\n"
            "    assert isinstance(error, OSError) and len(error.tried) == 1, error.tried\n"
            "    print(error)\n"
            "    raise SystemExit(3)\n")
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=60)


@pytest.mark.parametrize("case", ["missing", "not a library", "another library"])
def test_a_missing_or_wrong_library_names_the_path_and_the_fix(case, tmp_path) -> None:
    if case == "missing":
        path, reason = str(tmp_path / "libfpdscan-c.so.1"), "cannot open"
    elif case == "not a library":
        path, reason = str(tmp_path / "libfpdscan-c.so.1"), "invalid ELF header"
        (tmp_path / "libfpdscan-c.so.1").write_text("not a library\n" * 20)
    else:
        path, reason = ctypes.util.find_library("m"), "not libfpdscan-c"
        assert path, "the C library's libm is not found"
    result = _load_in_child(path, tmp_path)
    assert result.returncode == 3, result.stderr
    assert f"{path}: " in result.stdout and reason in result.stdout, result.stdout
    assert "Set FPDSCAN_C_LIBRARY to the path of libfpdscan-c.so.1" in result.stdout


def test_a_library_of_another_major_version_is_refused(monkeypatch) -> None:
    monkeypatch.setattr(_version, "__version__", "2.0.0")
    monkeypatch.setattr(_native, "_library", None)
    with pytest.raises(fpdscan.LibraryNotFoundError) as raised:
        _native.library()
    assert "this package needs 2.x" in str(raised.value)
    assert raised.value.tried[0][0] == required_env("FPDSCAN_C_LIBRARY")


def test_the_package_version_is_the_projects() -> None:
    assert fpdscan.__version__ == required_env("FPDSCAN_EXPECTED_VERSION")
    assert fpdscan.library_version() == fpdscan.__version__
