"""Test session set-up: the suite never reads or writes the user's own settings."""

import os
import tempfile

_config_home = tempfile.mkdtemp(prefix="veltrix-test-config-")
os.environ["XDG_CONFIG_HOME"] = _config_home


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "without_default_technology: the test needs a process in which no default technology was "
        "made yet; such tests run first")


def pytest_collection_modifyitems(items):
    # A default technology, once made (by setting it, reading it or naming a layer by name), stays
    # for the life of the process, so the tests that need none run before all others. With workers
    # (pytest-xdist), each worker is a fresh process and is handed consecutive runs of this order,
    # so whichever worker takes such tests takes them before any other.
    items.sort(key=lambda item: item.get_closest_marker("without_default_technology") is None)
