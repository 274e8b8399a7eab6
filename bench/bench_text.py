"""Text rendering beside KLayout's text generator: 10^4 characters into polygons.

Both tools draw the same string (printable ASCII in lines of 100 characters) with their built-in
fonts: veltrix returns a list of Polygon objects, KLayout a Region of the glyph polygons. KLayout's
generator draws one line per call, so its lines are drawn one by one and stacked at its line pitch.
"""

import klayout.db as kdb
import veltrix

from timing import Case

CHARACTERS = 10_000
LINE = 100
# Every glyph polygon is copied, transformed and wrapped as its own Python object, while KLayout keeps
# its result inside one C++ region; the target guards the per-glyph cost of the copy and the wrapper.
TEXT_TARGET = 1.5


def sample_text():
    alphabet = "".join(chr(c) for c in range(33, 127)) + " The quick brown fox jumps over the lazy dog. "
    body = (alphabet * (CHARACTERS // len(alphabet) + 1))[: CHARACTERS - CHARACTERS // LINE]
    lines = [body[i : i + LINE - 1] for i in range(0, len(body), LINE - 1)]
    return "\n".join(lines)


def text_case():
    string = sample_text()
    assert len(string) == CHARACTERS - 1
    generator = kdb.TextGenerator.default_generator()

    def ours():
        return veltrix.text(string, 1.0)

    lines = string.split("\n")
    pitch = int(round(generator.dheight() * 1.25 / generator.dbu()))

    def klayout():
        region = kdb.Region()
        for i, line in enumerate(lines):
            region.insert(generator.text(line, 0.001, 1.0).moved(0, -i * pitch))
        return region

    def check():
        polygons = ours()
        region = klayout()
        # Every printable character draws its glyph's polygons, spaces and line breaks draw nothing.
        per_character = {c: len(veltrix.text(c, 1.0)) for c in set(string)}
        assert len(polygons) == sum(per_character[c] for c in string)
        assert region.count() > 0 and not region.is_empty()
        # Both lay out 100 lines of 99 characters: the blocks have similar proportions.
        ours_box = [min(p.x_min for p in polygons), min(p.y_min for p in polygons),
                    max(p.x_max for p in polygons), max(p.y_max for p in polygons)]
        box = region.bbox()
        ours_ratio = (ours_box[2] - ours_box[0]) / (ours_box[3] - ours_box[1])
        klayout_ratio = box.width() / box.height()
        assert 0.5 < ours_ratio / klayout_ratio < 2, (ours_ratio, klayout_ratio)

    return Case(
        "text, printable ASCII",
        f"{CHARACTERS:,} characters",
        ours,
        {"klayout": klayout},
        target=TEXT_TARGET,
        check=check,
    )


def cases():
    return [text_case()]
