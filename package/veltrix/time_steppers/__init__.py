"""Support of time steppers that run compiled step functions."""
