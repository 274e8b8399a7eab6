"""The bridge between the extension and the package's process runner: what `_run_process` is called
with, and what becomes of a runner that fails or answers in the wrong shape."""

import os

import pytest

import veltrix
import veltrix.verification
from veltrix import extension


@pytest.fixture
def rules(tmp_path):
    path = tmp_path / "rules.drc"
    path.write_text("pass\n")
    (tmp_path / "chip.gds").write_bytes(b"")
    return path


def replace_runner(monkeypatch, answer):
    calls = []

    def runner(*arguments):
        calls.append(arguments)
        return answer(*arguments)

    monkeypatch.setattr(veltrix.verification, "_run_process", runner)
    return calls


def test_runner_gets_the_argument_vector_label_directory_timeout_and_flag(engine, rules, tmp_path, monkeypatch):
    calls = replace_runner(monkeypatch, lambda *a: (3, "no version here"))
    with pytest.raises(RuntimeError, match="^Unable to read the KLayout version"):
        extension.drc_check(tmp_path / "chip.gds", rules, timeout=2.5, show_progress=False)
    assert calls == [([engine, "-b", "-v"], "KLayout version", None, 2.5, False)]
    calls.clear()
    with pytest.raises(RuntimeError):
        extension.drc_check(tmp_path / "chip.gds", rules)
    assert calls == [([engine, "-b", "-v"], "KLayout version", None, None, True)]


def test_file_names_travel_with_the_file_system_encoding(engine, tmp_path, monkeypatch):
    odd = os.fsdecode(b"caf\xe9")  # not UTF-8: a surrogate escape in the str
    folder = tmp_path / odd
    folder.mkdir()
    (folder / "chip.gds").write_bytes(b"")
    (folder / "rules.drc").write_text("pass\n")
    runs = []

    def runner(arguments, label, directory, timeout, progress):
        runs.append(arguments)
        return (0, "KLayout 0.30.1\n") if arguments[1:] == ["-b", "-v"] else (1, "stopped")

    monkeypatch.setattr(veltrix.verification, "_run_process", runner)
    with pytest.raises(RuntimeError, match="exited with code 1"):
        extension.drc_check(folder / "chip.gds", folder / "rules.drc", show_progress=False)
    assert str(folder / "rules.drc") in runs[1] and f"gdsfile={folder / 'chip.gds'}" in runs[1]


@pytest.mark.parametrize("answer, error, message", [
    (lambda *a: [0, "text"], TypeError, "'_run_process' must return a tuple (exit code, output text)."),
    (lambda *a: (0, "text", 1), TypeError, "'_run_process' must return a tuple (exit code, output text)."),
    (lambda *a: (0, b"bytes"), TypeError, "'_run_process' must return a tuple (exit code, output text)."),
    (lambda *a: ("0", "text"), TypeError, None),
    (lambda *a: (2**40, "text"), OverflowError, None),
    (lambda *a: (0, "\udcff"), UnicodeEncodeError, None),
])
def test_answers_of_the_wrong_shape_fail_with_their_own_error(engine, rules, tmp_path, monkeypatch, answer, error,
                                                              message):
    replace_runner(monkeypatch, answer)
    with pytest.raises(error) as raised:
        extension.drc_check(tmp_path / "chip.gds", rules, show_progress=False)
    if message:
        assert str(raised.value) == message


def test_runner_exception_reaches_the_caller_unchanged(engine, rules, tmp_path, monkeypatch, capsys):
    def answer(*arguments):
        raise TimeoutError("KLayout version did not finish within 1 s; it was stopped.")

    replace_runner(monkeypatch, answer)
    with pytest.raises(TimeoutError, match="^KLayout version did not finish"):
        extension.drc_check(tmp_path / "chip.gds", rules)
    # The progress line is closed without a verdict.
    assert capsys.readouterr().out == "Starting\u2026\r\n"
    with pytest.raises(TimeoutError):
        extension.load_drc_results(tmp_path / "chip.gds", show_progress=False)
    # The version look-up reports the collector's message instead.
    with pytest.raises(RuntimeError, match=f"^'{engine}' could not be run.$"):
        extension._klayout_version(engine)


def test_missing_runner_module_attribute(engine, rules, tmp_path, monkeypatch):
    monkeypatch.delattr(veltrix.verification, "_run_process")
    with pytest.raises(AttributeError, match="_run_process"):
        extension.drc_check(tmp_path / "chip.gds", rules, show_progress=False)
