"""The package's process runner: an argument vector without a shell, captured text output, the
working directory, the timeout that kills the run, and the progress line."""

import os
import sys
import time

import pytest

from veltrix import verification


def python(code):
    return [sys.executable, "-c", code]


def test_arguments_reach_the_program_verbatim():
    tricky = ["$(echo injected)", "a;b", "'quoted'", '"double"', "*", "", "spaced out", "\u00b5m"]
    code, output = verification._run_process(
        python("import sys; print(repr(sys.argv[1:]))") + tricky, "Probe", None, None, False)
    assert code == 0
    assert output == repr(tricky) + "\n"


def test_output_exit_code_and_directory(tmp_path):
    code, output = verification._run_process(
        python("import os, sys; print(os.getcwd()); sys.stderr.write('ERROR: bad\\n');"
               "sys.stdout.buffer.write(b'\\xff\\n'); sys.exit(7)"),
        "Probe", str(tmp_path), 30.0, False)
    assert code == 7
    lines = output.splitlines()
    assert os.path.samefile(lines[0], tmp_path)
    assert "ERROR: bad" in lines and "\ufffd" in lines


def test_timeout_kills_the_run_and_what_it_started(tmp_path):
    marker = tmp_path / "pids"
    script = ("import os, subprocess, sys, time\n"
              "child = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(60)'])\n"
              f"open({str(marker)!r}, 'w').write(f'{{os.getpid()}} {{child.pid}}')\n"
              "time.sleep(60)\n")
    start = time.monotonic()
    with pytest.raises(TimeoutError, match="Probe did not finish within 1 s"):
        verification._run_process(python(script), "Probe", None, 1.0, False)
    assert time.monotonic() - start < 30
    for pid in map(int, marker.read_text().split()):
        for _ in range(100):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            # A killed child of the test itself may linger as a zombie until reaped.
            if _is_zombie(pid):
                break
            time.sleep(0.05)
        else:
            pytest.fail(f"process {pid} still runs")


def _is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as stream:
            return stream.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def test_progress_line_names_the_label_and_is_cleared(capsys):
    code, _ = verification._run_process(python("import time; time.sleep(1.2)"), "Reading results", None, None, True)
    assert code == 0
    shown = capsys.readouterr().out
    assert "\rReading results\u2026 " in shown
    assert shown.endswith("\r")
    assert shown.rsplit("\r", 2)[1].strip() == ""


def test_quiet_run_prints_nothing(capsys):
    verification._run_process(python("import time; time.sleep(0.7)"), "Probe", None, None, False)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("arguments, error", [([], TypeError), ("ls -l", TypeError), ([b"ls"], TypeError),
                                              (["/nonexistent/program"], FileNotFoundError)])
def test_unrunnable_commands_raise(arguments, error):
    with pytest.raises(error):
        verification._run_process(arguments, "Probe", None, None, False)


def test_non_positive_timeout_is_refused():
    with pytest.raises(ValueError):
        verification._run_process(python("pass"), "Probe", None, 0.0, False)
