"""The README's install path as a new user meets it: the first script runs and prints what the README
says, `import veltrix` without the solver package names the remedy, and the remedy's line, run by an
environment's own interpreter, puts the stand-in on that environment's path."""

import os
import pathlib
import re
import subprocess
import sys
import venv

ROOT = pathlib.Path(__file__).resolve().parents[3]
README = (ROOT / "README.md").read_text(encoding="utf-8")


def fenced(language, after):
    """The first block of that language after the heading."""
    start = README.index(after)
    return re.search(r"^```" + language + r"\n(.*?)^```$", README[start:], re.S | re.M).group(1)


def without_stand_in():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in env.get("PYTHONPATH", "").split(os.pathsep)
                                        if p and pathlib.Path(p).resolve() != (ROOT / "stand_ins").resolve())
    return env


def test_the_first_script_prints_what_the_readme_says(tmp_path):
    script = tmp_path / "first.py"
    script.write_text(fenced("python", "## A first script"))
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout == fenced("text", "## A first script")


def test_import_without_the_solver_package_names_the_remedy_with_its_own_interpreter():
    run = subprocess.run([sys.executable, "-c", "import veltrix"], capture_output=True, text=True,
                         env=without_stand_in(), cwd=ROOT)
    assert run.returncode != 0
    assert "ModuleNotFoundError: No module named 'solvane'" in run.stderr
    assert "stand_ins/ on PYTHONPATH" in run.stderr
    line = next(line.strip() for line in run.stderr.splitlines() if "solvane-stand-in.pth" in line)
    # The README's line, with the interpreter that failed in place of the reader's own.
    readme_line = next(line for line in fenced("sh", "## Installing").splitlines() if line.startswith('"$ENV_PYTHON"'))
    assert line == readme_line.replace('"$ENV_PYTHON"', sys.executable)


def test_the_readme_line_links_the_stand_in_into_the_environment_of_its_interpreter(tmp_path):
    venv.create(tmp_path / "env", system_site_packages=True, with_pip=False)
    env_python = tmp_path / "env" / "bin" / "python"
    line = next(line for line in fenced("sh", "## Installing").splitlines() if line.startswith('"$ENV_PYTHON"'))
    environment = without_stand_in()
    environment["ENV_PYTHON"] = str(env_python)
    subprocess.run(["bash", "-c", line], check=True, cwd=ROOT, env=environment)
    probe = "import solvane, sys; print(solvane.__file__)"
    inside = subprocess.run([str(env_python), "-c", probe], capture_output=True, text=True, env=environment)
    assert inside.returncode == 0, inside.stderr
    assert pathlib.Path(inside.stdout.strip()).resolve().is_relative_to((ROOT / "stand_ins").resolve())
    # Another interpreter (the one running the tests) does not see it.
    outside = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, env=environment)
    assert outside.returncode != 0
