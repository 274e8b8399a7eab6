"""Names, formulas and label texts are read up to their first NUL character, so every constructor
and setter taking one refuses a text holding a NUL, with the ValueError of Label's constructor."""

import pytest

from veltrix import Expression, Label, Path, RandomVariable

NUL_ERROR = "^embedded null character$"


def set_label_text():
    Label("a").text = "a\0b"


def set_variable_name():
    RandomVariable("w", value=1).name = "w\0v"


REFUSED = [
    ("label text", lambda: Label("a\0b")),
    ("label text setter", set_label_text),
    ("formula", lambda: Expression("u", "u\0+1")),
    ("parameter name", lambda: Expression("u\0v", "u")),
    ("one of the parameter names", lambda: Expression(["u", "v\0"], "u")),
    ("entry name", lambda: Expression("u", [("a\0b", 1)])),
    ("entry formula", lambda: Expression("u", [("a", "u\0")])),
    ("random variable name", lambda: RandomVariable("a\0b", value=1)),
    ("random variable name setter", set_variable_name),
    ("profile formula", lambda: Path((0, 0), 1).segment((1, 0), width=("u\0", "1"))),
]


@pytest.mark.parametrize("make", [pytest.param(m, id=label) for label, m in REFUSED])
def test_texts_with_nul_are_refused(make):
    with pytest.raises(ValueError, match=NUL_ERROR):
        make()


def test_texts_without_nul_are_kept_whole():
    assert Expression("u", "u+1")(1.0) == 2.0
    assert RandomVariable("a b", value=1).name == "a b"
    assert Label("a\x01b").text == "a\x01b"
