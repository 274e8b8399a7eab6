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


def anchors(text):
    """The anchors a Markdown page's headings get on GitHub: lower case, punctuation other than
    hyphens and underscores dropped, spaces made hyphens, a repeated anchor numbered."""
    seen = {}
    found = set()
    fence = False
    for line in text.splitlines():
        if line.startswith("```"):
            fence = not fence
        if fence or not re.match(r"#{1,6} ", line):
            continue
        slug = re.sub(r"[^\w\- ]", "", line.lstrip("#").strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def links(text):
    """The link targets of a page, outside fenced blocks and code spans."""
    text = re.sub(r"^```.*?^```$", "", text, flags=re.S | re.M)
    text = re.sub(r"`[^`\n]*`", "", text)
    return re.findall(r"\]\(([^)\s]+)\)", text)


def test_every_relative_link_and_anchor_of_the_pages_resolves():
    pages = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
    broken = []
    for page in pages:
        for target in links(page.read_text(encoding="utf-8")):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            linked = (page.parent / path).resolve() if path else page
            if not linked.exists():
                broken.append(f"{page.name}: {target}")
            elif anchor and (linked.suffix != ".md" or anchor not in anchors(linked.read_text(encoding="utf-8"))):
                broken.append(f"{page.name}: {target}")
    assert broken == []
    # Every page under docs/ is reachable from the front page.
    linked_from_readme = {(ROOT / t.partition("#")[0]).resolve() for t in links(README) if not t.startswith("#")}
    assert {p.resolve() for p in pages[1:]} <= linked_from_readme
