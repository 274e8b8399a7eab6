"""The snapshot iterator type."""

import pytest

from veltrix import Properties
from veltrix.extension import _Iterator


def test_exhaustion_is_final():
    it = iter(Properties(a=1, b=2))
    assert iter(it) is it
    assert next(it) == "a"
    assert next(it) == "b"
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)


def test_text_forms_and_fresh_iterators():
    it = _Iterator()
    assert repr(it) == "Iterator" and str(it) == "Iterator"
    assert list(it) == []
    assert list(_Iterator.__new__(_Iterator)) == []
    full = iter(Properties(a=1))
    full.__init__()
    assert list(full) == []
