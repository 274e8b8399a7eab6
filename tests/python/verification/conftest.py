"""Fixtures of the verification tests: the KLayout stand-in as an executable and the system's batch
macros as the extension carries them."""

import os
import stat
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
RUNNER = Path(__file__).resolve().parent / "klayout_runner" / "klayout"


def macro_text(name):
    """The text of the batch macro `name` ("dump_drc.py" or "dump_lvs.py") exactly as the build
    compiles it into the extension: the bytes of its file."""
    return (ROOT / "src" / "verification" / "macros" / name).read_bytes().decode("utf-8")


@pytest.fixture
def klayout_executable(tmp_path_factory):
    """One executable path that runs the stand-in under this interpreter, where klayout is
    installed, as an engine path would be given to the verification functions."""
    folder = tmp_path_factory.mktemp("klayout_bin")
    path = folder / "klayout"
    path.write_text(f'#!/bin/sh\nexec "{sys.executable}" "{RUNNER}" "$@"\n')
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(path)


@pytest.fixture
def run_macro(tmp_path, klayout_executable):
    """Runs a macro on a database the way the reading run does and returns (exit code, output,
    path of the document)."""
    def run(name, database, **variables):
        macro = tmp_path / name
        macro.write_bytes(macro_text(name).encode("utf-8"))
        document = tmp_path / "results.json"
        if document.exists():
            document.unlink()
        arguments = [klayout_executable, "-b", "-r", str(macro), "-rd", f"input={database}",
                     "-rd", f"output={document}"]
        for key, value in variables.items():
            arguments += ["-rd", f"{key}={value}"]
        done = subprocess.run(arguments, capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr, document
    return run


@pytest.fixture
def clean_engines(monkeypatch, tmp_path_factory):
    """No engine anywhere: PATH holds one empty folder, HOME another, the Calibre variables and
    the engine settings are unset (and set back to unset afterwards). Returns the PATH folder, where
    a test may put engines."""
    import veltrix
    folder = tmp_path_factory.mktemp("bin")
    monkeypatch.setenv("PATH", str(folder))
    monkeypatch.setenv("HOME", str(tmp_path_factory.mktemp("home")))
    monkeypatch.delenv("CALIBRE_HOME", raising=False)
    monkeypatch.delenv("MGC_HOME", raising=False)
    names = ("klayout_executable", "calibre_executable", "default_drc_lvs_engine")
    for name in names:
        setattr(veltrix.config, name, None)
    yield folder
    for name in names:
        setattr(veltrix.config, name, None)


@pytest.fixture
def work_tmp(monkeypatch, tmp_path_factory):
    """TMPDIR of the calls under test: a fresh folder that must be empty again at the end, since
    every work directory is removed on every path."""
    folder = tmp_path_factory.mktemp("work_tmp")
    monkeypatch.setenv("TMPDIR", str(folder))
    yield folder
    assert list(folder.iterdir()) == []


@pytest.fixture
def engine(clean_engines, klayout_executable, work_tmp):
    """The KLayout stand-in set as the configured KLayout, in a clean configuration and TMPDIR."""
    import veltrix

    veltrix.config.klayout_executable = klayout_executable
    return klayout_executable


def make_executable(path, text):
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(path)
