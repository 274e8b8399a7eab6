"""Package-wide settings of the solver."""

from __future__ import annotations

import logging as _std_logging

__all__ = ["LoggingSettings", "logging"]


class LoggingSettings:
    """Verbosity of the solver's messages; `level` is the name of a standard logging level and is
    mirrored onto the standard logger "solvane"."""

    LEVELS = ("DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL")

    def __init__(self, level: str = "WARNING") -> None:
        self._logger = _std_logging.getLogger("solvane")
        self.level = level

    @property
    def level(self) -> str:
        return self._level

    @level.setter
    def level(self, value: str) -> None:
        if not isinstance(value, str) or value.upper() not in self.LEVELS:
            raise ValueError(f"Logging level must be one of {', '.join(self.LEVELS)}; got {value!r}.")
        self._level = value.upper()
        self._logger.setLevel(self._level)

    def __repr__(self) -> str:
        return f"LoggingSettings(level={self._level!r})"


logging = LoggingSettings()
