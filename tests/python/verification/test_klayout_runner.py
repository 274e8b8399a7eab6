"""The KLayout stand-in answers as the application does: its version line, and scripts run with
the -rd variables as string globals under pya."""

import subprocess

import pytest

klayout = pytest.importorskip("klayout.db")


def run(executable, *arguments):
    done = subprocess.run([executable, *arguments], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def test_version_line(klayout_executable):
    code, out, _ = run(klayout_executable, "-b", "-v")
    assert code == 0
    assert out == "KLayout " + klayout.__version__ + "\n"


def test_script_sees_variables_and_pya(tmp_path, klayout_executable):
    script = tmp_path / "probe.py"
    script.write_text(
        "import pya, sys\n"
        "print(repr(sorted(k for k in ('a', 'b', 'empty', 'absent') if k in globals())))\n"
        "print(repr(a), repr(b), repr(empty))\n"
        "print(pya.Layout is not None, pya.ReportDatabase is not None, pya.LayoutVsSchematic is not None)\n"
        "print(__name__)\n")
    code, out, err = run(klayout_executable, "-b", "-r", str(script), "-rd", "a=x=1; $(echo no) 'q'",
                         "-rd", "b=2", "-rd", "empty=")
    assert code == 0, err
    assert out.splitlines() == ["['a', 'b', 'empty']", "\"x=1; $(echo no) 'q'\" '2' ''", "True True True",
                                "__main__"]


@pytest.mark.parametrize("body, code", [("raise RuntimeError('broken database')", 1), ("import sys; sys.exit(3)", 3),
                                        ("import sys; sys.exit(0)", 0), ("def (:", 1)])
def test_script_failures_give_exit_code_and_error_line(tmp_path, klayout_executable, body, code):
    script = tmp_path / "fail.py"
    script.write_text(body + "\n")
    got, out, err = run(klayout_executable, "-b", "-r", str(script))
    assert got == code
    if code == 1:
        assert any(line.startswith("ERROR:") for line in err.splitlines())


@pytest.mark.parametrize("arguments", [["-r", "x.py"], ["-b"], ["-b", "-r"], ["-b", "-x"]])
def test_unusable_command_lines_are_refused(klayout_executable, arguments):
    code, _, err = run(klayout_executable, *arguments)
    assert code == 1
    assert err.startswith("ERROR:")
