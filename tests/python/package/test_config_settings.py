"""The five package settings: defaults, storage in the user's JSON settings file, type checks and
safe writing."""

import errno
import json
import os
import stat
import subprocess
import sys

import pytest

from veltrix import _config

DEFAULTS = {
    "use_local_mode_solver": False,
    "compile_circuit_time_steppers": False,
    "klayout_executable": None,
    "calibre_executable": None,
    "default_drc_lvs_engine": None,
}

VALUES = {
    "use_local_mode_solver": True,
    "compile_circuit_time_steppers": True,
    "klayout_executable": "/opt/klayout/bin/klayout",
    "calibre_executable": "/opt/calibre/bin/calibre",
    "default_drc_lvs_engine": "calibre",
}


@pytest.fixture
def config_home(tmp_path, monkeypatch):
    home = tmp_path / "config"
    monkeypatch.setenv("XDG_CONFIG_HOME", str(home))
    return home


def settings_file(home):
    return home / "veltrix" / "settings.json"


@pytest.mark.parametrize("name, default", sorted(DEFAULTS.items()))
def test_defaults_without_a_settings_file(config_home, name, default):
    assert _config.get_setting(name) is default
    assert not settings_file(config_home).exists()


@pytest.mark.parametrize("name, value", sorted(VALUES.items()))
def test_round_trip_through_the_file(config_home, name, value):
    _config.set_setting(name, value)
    assert _config.get_setting(name) == value
    stored = json.loads(settings_file(config_home).read_text("utf-8"))
    assert stored == {"plugins.veltrix." + name: value}
    _config.set_setting(name, DEFAULTS[name])
    assert _config.get_setting(name) == DEFAULTS[name]


def test_settings_path_follows_the_environment_at_each_call(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "a"))
    _config.set_setting("klayout_executable", "/a/klayout")
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "b"))
    assert _config.get_setting("klayout_executable") is None
    assert _config.settings_path() == tmp_path / "b" / "veltrix" / "settings.json"
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "a"))
    assert _config.get_setting("klayout_executable") == "/a/klayout"


@pytest.mark.parametrize("value", [None, "", "relative/dir"])
def test_unset_empty_or_relative_config_home_means_dot_config(tmp_path, monkeypatch, value):
    monkeypatch.setenv("HOME", str(tmp_path))
    if value is None:
        monkeypatch.delenv("XDG_CONFIG_HOME", raising=False)
    else:
        monkeypatch.setenv("XDG_CONFIG_HOME", value)
    assert _config.settings_path() == tmp_path / ".config" / "veltrix" / "settings.json"


@pytest.mark.parametrize("name", [None, 3, "", "grid", "plugins.veltrix.use_local_mode_solver"])
def test_unknown_names_raise_key_error(config_home, name):
    with pytest.raises(KeyError):
        _config.get_setting(name)
    with pytest.raises(KeyError):
        _config.set_setting(name, True)
    assert not settings_file(config_home).exists()


@pytest.mark.parametrize("name, value, error", [
    ("use_local_mode_solver", 1, TypeError),
    ("use_local_mode_solver", "True", TypeError),
    ("use_local_mode_solver", None, TypeError),
    ("compile_circuit_time_steppers", 0, TypeError),
    ("klayout_executable", 5, TypeError),
    ("klayout_executable", b"/bin/klayout", TypeError),
    ("klayout_executable", "", ValueError),
    ("calibre_executable", "/bin/cal\0ibre", ValueError),
    ("default_drc_lvs_engine", 1, TypeError),
    ("default_drc_lvs_engine", "KLayout", ValueError),
    ("default_drc_lvs_engine", "magic", ValueError),
])
def test_wrong_values_are_refused_and_nothing_is_written(config_home, name, value, error):
    with pytest.raises(error):
        _config.set_setting(name, value)
    assert not settings_file(config_home).exists()


def test_unknown_engine_message(config_home):
    with pytest.raises(ValueError, match=r"Unknown verification engine 'magic'\. Expected 'klayout' or 'calibre'\."):
        _config.set_setting("default_drc_lvs_engine", "magic")


def test_str_subclass_is_stored_as_plain_str(config_home):
    class Path(str):
        pass

    _config.set_setting("klayout_executable", Path("/usr/bin/klayout"))
    value = _config.get_setting("klayout_executable")
    assert value == "/usr/bin/klayout" and type(value) is str


def test_other_keys_of_the_file_are_kept(config_home):
    path = settings_file(config_home)
    path.parent.mkdir(parents=True)
    other = {"plugins.other.flag": [1, 2], "solver.remote": {"url": "x"}, "plugins.veltrix.unknown": 3}
    path.write_text(json.dumps(other), "utf-8")
    _config.set_setting("use_local_mode_solver", True)
    _config.set_setting("default_drc_lvs_engine", "klayout")
    assert json.loads(path.read_text("utf-8")) == {
        **other,
        "plugins.veltrix.use_local_mode_solver": True,
        "plugins.veltrix.default_drc_lvs_engine": "klayout",
    }


def test_directory_and_file_are_private(config_home):
    old_umask = os.umask(0)  # the most permissive umask must not widen the modes
    try:
        _config.set_setting("calibre_executable", "/opt/calibre")
    finally:
        os.umask(old_umask)
    path = settings_file(config_home)
    assert stat.S_IMODE(path.parent.stat().st_mode) == 0o700
    assert stat.S_IMODE(path.stat().st_mode) == 0o600
    _config.set_setting("calibre_executable", None)  # a rewrite stays private
    assert stat.S_IMODE(path.stat().st_mode) == 0o600
    leftovers = [p.name for p in path.parent.iterdir() if p.name.endswith(".tmp")]
    assert leftovers == []


@pytest.mark.parametrize("failing", ["replace", "fsync"])
def test_failed_write_leaves_the_old_file(config_home, monkeypatch, failing):
    _config.set_setting("klayout_executable", "/old/klayout")
    path = settings_file(config_home)
    before = path.read_bytes()

    def fail(*args, **kwargs):
        raise OSError("disk full")

    with monkeypatch.context() as patch:
        patch.setattr(_config.os, failing, fail)
        with pytest.raises(OSError, match="disk full"):
            _config.set_setting("klayout_executable", "/new/klayout")
    assert path.read_bytes() == before
    assert [p.name for p in path.parent.iterdir() if p.name.endswith(".tmp")] == []
    assert _config.get_setting("klayout_executable") == "/old/klayout"


def test_write_goes_through_a_fresh_exclusive_temporary_file(config_home, monkeypatch):
    _config.set_setting("use_local_mode_solver", True)
    path = settings_file(config_home)
    replaced = []
    real_replace = os.replace

    def spy(src, dst):
        replaced.append((os.path.dirname(src), os.path.basename(src), dst))
        return real_replace(src, dst)

    monkeypatch.setattr(_config.os, "replace", spy)
    _config.set_setting("use_local_mode_solver", False)
    (src_dir, src_name, dst), = replaced
    assert src_dir == str(path.parent) and src_name != path.name and str(dst) == str(path)


@pytest.mark.parametrize("existing", [True, False], ids=["existing target", "dangling link"])
def test_a_settings_file_that_is_a_chain_of_links_updates_the_file_at_its_end(config_home, tmp_path, existing):
    """A settings file kept elsewhere (dotfiles) and linked in: the file at the end of the chain
    is replaced, or created, privately; the links stay and nothing is left beside either."""
    path = settings_file(config_home)
    path.parent.mkdir(parents=True)
    dotfiles = tmp_path / "dotfiles"
    (dotfiles / "veltrix").mkdir(parents=True)
    # settings.json -> ../../dotfiles/current.json -> veltrix/settings.json
    os.symlink(os.path.join("..", "..", "dotfiles", "current.json"), path)
    os.symlink(os.path.join("veltrix", "settings.json"), dotfiles / "current.json")
    target = dotfiles / "veltrix" / "settings.json"
    if existing:
        target.write_text('{"other": 1}', "utf-8")

    _config.set_setting("klayout_executable", "/opt/klayout")
    assert path.is_symlink() and (dotfiles / "current.json").is_symlink()
    expected = {"plugins.veltrix.klayout_executable": "/opt/klayout"} | ({"other": 1} if existing else {})
    assert json.loads(target.read_text("utf-8")) == expected
    assert stat.S_IMODE(target.stat().st_mode) == 0o600
    assert _config.get_setting("klayout_executable") == "/opt/klayout"
    assert sorted(p.name for p in (dotfiles / "veltrix").iterdir()) == ["settings.json"]
    assert not [p.name for p in path.parent.iterdir() if p.name.endswith(".tmp")]


def test_a_loop_of_links_as_settings_file_is_refused_and_left_alone(config_home):
    path = settings_file(config_home)
    path.parent.mkdir(parents=True)
    os.symlink("other", path)
    os.symlink("settings.json", path.parent / "other")
    with pytest.raises(OSError) as error:
        _config.set_setting("use_local_mode_solver", True)
    assert error.value.errno == errno.ELOOP
    assert os.readlink(path) == "other" and os.readlink(path.parent / "other") == "settings.json"
    assert sorted(p.name for p in path.parent.iterdir()) == [".settings.lock", "other", "settings.json"]


@pytest.mark.parametrize("content", [
    b"{not json",
    b"",
    b"[1, 2, 3]",
    b'"text"',
    b"\xff\xfe{}",
    b'{"plugins.veltrix.use_local_mode_solver": "yes"}',  # wrong kind of value for the setting
])
def test_corrupted_file_is_refused_and_left_untouched(config_home, content):
    path = settings_file(config_home)
    path.parent.mkdir(parents=True)
    path.write_bytes(content)
    with pytest.raises(RuntimeError, match="invalid or corrupted") as info:
        _config.get_setting("use_local_mode_solver")
    assert str(path) in str(info.value)
    if content.startswith(b"{\"plugins"):
        # A well-formed object with one bad value can still be repaired through set_setting.
        _config.set_setting("use_local_mode_solver", True)
        assert _config.get_setting("use_local_mode_solver") is True
        return
    with pytest.raises(RuntimeError, match="invalid or corrupted"):
        _config.set_setting("use_local_mode_solver", True)
    assert path.read_bytes() == content


def make_fifo(path):
    os.mkfifo(path)


def make_directory(path):
    path.mkdir()


def make_deep_nesting(path):
    path.write_bytes(b"[" * 100000 + b"]" * 100000)


def make_deep_object(path):
    path.write_bytes(b'{"plugins.veltrix.use_local_mode_solver": ' + b'{"a": ' * 50000 + b"1" + b"}" * 50001)


@pytest.mark.parametrize("make, detail", [
    (make_fifo, "not a regular file"),
    (make_directory, "not a regular file"),
    (make_deep_nesting, "values nested too deeply"),
    (make_deep_object, "values nested too deeply"),
])
def test_unusable_settings_files_are_refused_like_corrupted_ones(config_home, make, detail):
    path = settings_file(config_home)
    path.parent.mkdir(parents=True)
    make(path)
    kind = stat.S_IFMT(os.lstat(path).st_mode)
    for call in (lambda: _config.get_setting("klayout_executable"),
                 lambda: _config.set_setting("use_local_mode_solver", True)):
        with pytest.raises(RuntimeError, match="invalid or corrupted") as info:
            call()
        assert str(path) in str(info.value) and detail in str(info.value)
    assert stat.S_IFMT(os.lstat(path).st_mode) == kind  # left as it was


def test_settings_path_replaced_by_a_pipe_after_the_check_does_not_block(config_home, monkeypatch):
    path = settings_file(config_home)
    path.parent.mkdir(parents=True)
    path.write_text("{}", "utf-8")
    real_stat = os.stat

    def swap_then_stat(target, *args, **kwargs):
        result = real_stat(target, *args, **kwargs)
        if str(target) == str(path):
            path.unlink()
            os.mkfifo(path)
        return result

    monkeypatch.setattr(_config.os, "stat", swap_then_stat)
    with pytest.raises(RuntimeError, match="not a regular file"):
        _config.get_setting("use_local_mode_solver")


@pytest.mark.parametrize("make", [make_fifo, make_deep_nesting])
def test_import_and_configuration_with_an_unusable_settings_file(tmp_path, make):
    home = tmp_path / "config"
    path = settings_file(home)
    path.parent.mkdir(parents=True)
    make(path)
    script = ("import veltrix\n"
              "try:\n"
              "    veltrix.config.use_local_mode_solver\n"
              "except RuntimeError as error:\n"
              "    print('refused:', 'invalid or corrupted' in str(error))\n")
    env = dict(os.environ, XDG_CONFIG_HOME=str(home))
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "refused: True\n"
