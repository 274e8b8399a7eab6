"""Test session set-up: the suite never reads or writes the user's own settings."""

import os
import tempfile

_config_home = tempfile.mkdtemp(prefix="veltrix-test-config-")
os.environ["XDG_CONFIG_HOME"] = _config_home
