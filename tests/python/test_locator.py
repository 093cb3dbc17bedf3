"""The search for the C interface library on Windows, run here with the platform faked:
Windows' Python cannot run on this machine. The loader is replaced by one that records each
path it is given and loads only the file that the case says exists as a DLL."""

from __future__ import annotations

import os
import sys
from pathlib import Path

import pytest

import fpdscan
from fpdscan import _native


class FakeLoader:
    def __init__(self, loadable: set) -> None:
        self.loadable = loadable
        self.tried: list = []

    def __call__(self, name: str) -> object:
        self.tried.append(name)
        if name not in self.loadable:
            raise OSError(f"[WinError 126] {name}")
        return FakeLibrary()


class FakeLibrary:
    """Takes the ctypes declarations that _declare makes, and reports the package's own
    version, as the library of a matching release does."""

    def __init__(self) -> None:
        self.fpdscan_version = lambda: fpdscan.__version__.encode("ascii")

    def __getattr__(self, name: str) -> object:
        entry = type("Entry", (), {})()
        setattr(self, name, entry)
        return entry


@pytest.fixture
def windows(monkeypatch: pytest.MonkeyPatch, tmp_path: Path):
    """A Windows-like setting: the package in a folder of its own, two PATH folders, no
    library anywhere until a case puts one there."""
    package = tmp_path / "site-packages" / "fpdscan"
    package.mkdir(parents=True)
    path_a, path_b = tmp_path / "tools", tmp_path / "fpdscan-sdk" / "bin"
    path_a.mkdir()
    path_b.mkdir(parents=True)
    monkeypatch.setattr(sys, "platform", "win32")
    monkeypatch.setattr(_native, "__file__", str(package / "_native.py"))
    monkeypatch.delenv(_native.ENV_LIBRARY, raising=False)
    monkeypatch.setenv("PATH", f"{path_a};{path_b}")
    monkeypatch.setattr(_native, "_library", None)
    return {"package": package, "path_a": path_a, "path_b": path_b, "monkeypatch": monkeypatch}


def run(windows, loadable: set) -> FakeLoader:
    loader = FakeLoader(loadable)
    windows["monkeypatch"].setattr(_native.ctypes, "CDLL", loader)
    return loader


@pytest.mark.parametrize("present, expected", [
    # Beside the package first, then a PATH folder, then the bare name.
    (["package", "path_b"], ["package", "path_b", "bare"]),
    (["path_a", "path_b"], ["path_a", "path_b", "bare"]),
    ([], ["bare"]),
])
def test_candidates_in_order(windows, present, expected) -> None:
    for where in present:
        (windows[where] / "fpdscan-c.dll").write_bytes(b"MZ")
    want = ["fpdscan-c.dll" if w == "bare" else str(windows[w] / "fpdscan-c.dll")
            for w in expected]
    assert _native._candidates() == want


def test_the_first_loadable_candidate_is_kept(windows) -> None:
    beside = windows["package"] / "fpdscan-c.dll"
    on_path = windows["path_b"] / "fpdscan-c.dll"
    beside.write_bytes(b"not a DLL")
    on_path.write_bytes(b"MZ")
    loader = run(windows, {str(on_path)})
    _native.library()
    assert loader.tried == [str(beside), str(on_path)]


def test_the_bare_name_is_left_to_the_dll_search(windows) -> None:
    # The search of a bare name includes the folders that os.add_dll_directory added.
    loader = run(windows, {"fpdscan-c.dll"})
    _native.library()
    assert loader.tried == ["fpdscan-c.dll"]


def test_the_variable_names_the_only_candidate(windows) -> None:
    (windows["package"] / "fpdscan-c.dll").write_bytes(b"MZ")
    named = str(windows["path_a"] / "custom" / "fpdscan-c.dll")
    windows["monkeypatch"].setenv(_native.ENV_LIBRARY, named)
    loader = run(windows, set())
    with pytest.raises(OSError) as error:
        _native.library()
    assert loader.tried == [named]
    assert _native.ENV_LIBRARY in str(error.value) and named in str(error.value)


def test_nothing_found_names_every_place_tried(windows) -> None:
    (windows["path_a"] / "fpdscan-c.dll").write_bytes(b"MZ")
    loader = run(windows, set())
    with pytest.raises(OSError) as error:
        _native.library()
    assert loader.tried == [str(windows["path_a"] / "fpdscan-c.dll"), "fpdscan-c.dll"]
    for tried in loader.tried:
        assert tried in str(error.value)
    assert not os.environ.get(_native.ENV_LIBRARY)
