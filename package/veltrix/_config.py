"""User settings of the package, kept in a small JSON file of the user's configuration directory.

The file is `$XDG_CONFIG_HOME/veltrix/settings.json` (XDG_CONFIG_HOME defaults to ~/.config), a
JSON object whose keys are "plugins.veltrix.<setting name>". Other keys in the file are kept.
The directory is made private (0700) and the file is written private (0600) and atomically: a
uniquely named temporary file beside it is written, flushed to disk and renamed over it. A settings
file that is a symbolic link (a chain of them, or one whose target does not exist yet) stands for
the file it names: that file is replaced or created and the link stays.
"""

from __future__ import annotations

import contextlib
import errno
import json
import os
import stat
import tempfile
import threading
from pathlib import Path
from typing import Any, Callable, Iterator

try:
    import fcntl
except ImportError:  # pragma: no cover - not a POSIX system
    fcntl = None

__all__ = ["get_setting", "set_setting", "settings_path"]

KEY_PREFIX = "plugins.veltrix."

VERIFICATION_ENGINES = ("klayout", "calibre")


def _check_bool(value: Any) -> bool:
    if not isinstance(value, bool):
        raise TypeError("Expected 'True' or 'False'.")
    return value


def _check_executable(value: Any) -> str | None:
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError("Expected a string or 'None'.")
    if not value or "\0" in value:
        raise ValueError("Expected a non-empty path without NUL characters.")
    return str(value)


def _check_engine(value: Any) -> str | None:
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError("Expected an engine name or 'None'.")
    if value not in VERIFICATION_ENGINES:
        raise ValueError(f"Unknown verification engine '{value}'. Expected 'klayout' or 'calibre'.")
    return str(value)


# name -> (default, check); the check returns the value to store or raises TypeError/ValueError.
_SETTINGS: dict[str, tuple[Any, Callable[[Any], Any]]] = {
    "use_local_mode_solver": (False, _check_bool),
    "compile_circuit_time_steppers": (False, _check_bool),
    "klayout_executable": (None, _check_executable),
    "calibre_executable": (None, _check_executable),
    "default_drc_lvs_engine": (None, _check_engine),
}

# Serialises the read-modify-write of set_setting between threads; the file lock does it between
# processes.
_lock = threading.Lock()


def settings_path() -> Path:
    """Location of the settings file, from the environment at the time of the call."""
    base = os.environ.get("XDG_CONFIG_HOME", "")
    # Unset, empty or relative values are ignored, as the XDG base-directory rules ask.
    config_home = Path(base) if base and os.path.isabs(base) else Path.home() / ".config"
    return config_home / "veltrix" / "settings.json"


def _lookup(name: str) -> tuple[Any, Callable[[Any], Any]]:
    if not isinstance(name, str) or name not in _SETTINGS:
        raise KeyError(f"Unknown setting {name!r}. Known settings: {', '.join(_SETTINGS)}.")
    return _SETTINGS[name]


def _invalid(path: Path, detail: str) -> RuntimeError:
    return RuntimeError(f"The settings file '{path}' is invalid or corrupted ({detail}). "
                        "Fix or remove it; it is left untouched.")


def _read_regular_file(path: Path) -> bytes:
    """Bytes of the file at `path`, which must be a regular file. Anything else (a named pipe, a
    device, a directory) is never opened for reading: opening a pipe would wait for a writer."""
    if not stat.S_ISREG(os.stat(path).st_mode):
        raise _invalid(path, "not a regular file")
    # The path may have been replaced since the check: opening without waiting and checking the
    # opened file again keeps that case from blocking too.
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            raise _invalid(path, "not a regular file")
        return f.read()


def _read(path: Path) -> dict[str, Any]:
    """Contents of the settings file; an empty dict when it does not exist."""
    try:
        data = _read_regular_file(path)
    except FileNotFoundError:
        return {}
    try:
        content = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as exc:
        raise _invalid(path, str(exc)) from exc
    except RecursionError as exc:
        raise _invalid(path, "values nested too deeply") from exc
    if not isinstance(content, dict):
        raise _invalid(path, f"expected a JSON object, found {type(content).__name__}")
    return content


def _ensure_private_dir(directory: Path) -> None:
    if directory.is_dir():
        return
    directory.mkdir(mode=0o700, parents=True, exist_ok=True)
    os.chmod(directory, 0o700)  # the umask may have cleared bits of the mode


@contextlib.contextmanager
def _file_lock(directory: Path) -> Iterator[None]:
    if fcntl is None:  # pragma: no cover
        yield
        return
    fd = os.open(directory / ".settings.lock", os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)  # closing releases the lock


# The kernel's own bound on links followed in one lookup (Linux's MAXSYMLINKS).
_MAX_LINK_HOPS = 40


def _file_behind_links(path: Path) -> Path:
    """The file that `path` names once the symbolic links of its last component are followed,
    existing or not. A rename over the link itself would turn it into a plain file and leave its
    target as it was. Links among the directories resolve in the kernel, so a relative link is
    joined to its own directory as written, never normalised."""
    for _ in range(_MAX_LINK_HOPS):
        try:
            link = os.readlink(path)
        except OSError:  # not a link, or nothing there yet
            return path
        path = path.parent / link
    if not path.is_symlink():
        return path
    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP), str(path))


def _write_atomic(path: Path, content: dict[str, Any]) -> None:
    text = json.dumps(content, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
    path = _file_behind_links(path)
    # mkstemp creates the file exclusively, with a unique name and mode 0600; beside the file that
    # is replaced, so that the rename stays on one file system.
    fd, tmp_name = tempfile.mkstemp(prefix=".settings.", suffix=".tmp", dir=path.parent)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp_name, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(tmp_name)
        raise
    # Make the rename itself durable.
    with contextlib.suppress(OSError):
        dir_fd = os.open(path.parent, os.O_RDONLY)
        try:
            os.fsync(dir_fd)
        finally:
            os.close(dir_fd)


def get_setting(name: str) -> Any:
    """Current value of the setting `name`: the stored one, or its default when none is stored.

    Raises KeyError for an unknown name and RuntimeError when the settings file is not a valid
    JSON object or holds a value of the wrong kind for this setting.
    """
    default, check = _lookup(name)
    path = settings_path()
    content = _read(path)
    key = KEY_PREFIX + name
    if key not in content:
        return default
    try:
        return check(content[key])
    except (TypeError, ValueError) as exc:
        raise _invalid(path, f"bad value for '{key}': {exc}") from exc


def set_setting(name: str, value: Any) -> None:
    """Store `value` for the setting `name`, keeping every other entry of the settings file.

    Raises KeyError for an unknown name, TypeError or ValueError for a value of the wrong kind,
    and RuntimeError (without writing anything) when the existing file is not a valid JSON
    object. A failed write leaves the previous file as it was.
    """
    _, check = _lookup(name)
    value = check(value)
    path = settings_path()
    _ensure_private_dir(path.parent)
    with _lock, _file_lock(path.parent):
        content = _read(path)
        content[KEY_PREFIX + name] = value
        _write_atomic(path, content)
