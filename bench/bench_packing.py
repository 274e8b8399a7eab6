"""Rectangle packing (_pack_rectangles) with each placement rule, at 10^3 and 8·10^3 rectangles.

The rectangles are placed best first (keep_order False): every round ranks every remaining size
against the free space and places the best one, which is the rule's dearest mode; turning is
allowed. The bin starts at the total area and grows by 10 % until everything fits, so one call packs
a few bins. There is no reference tool that packs by the same rules, so the rows report our time
only; the smaller size is checked for a complete packing without overlaps.
"""

import numpy as np
from veltrix.extension import _pack_rectangles

from timing import Case

METHODS = ("bssf", "blsf", "baf", "bl", "cp")
SIZES = (1_000, 8_000)


def random_sizes(count):
    """Sides of 0.01 to 0.99 µm in steps of 0.01 µm: many sizes repeat and many ranks tie."""
    rng = np.random.default_rng(count)
    return rng.integers(1, 100, size=(count, 2)) * 0.01


def pack(sizes, method):
    return _pack_rectangles(sizes, method, (0, 0), 0, 0, False, True)


def check_packing(sizes, result):
    assert sorted(index for index, _, _ in result) == list(range(len(sizes)))
    boxes = np.array([
        (*position, *(position + (sizes[index][::-1] if rotated else sizes[index])))
        for index, position, rotated in result
    ])
    boxes = np.round(boxes * 100).astype(np.int64)  # exact: every length is a whole 0.01 µm
    for start in range(0, len(boxes), 256):
        block = boxes[start : start + 256, None, :]
        apart = (
            (block[..., 2] <= boxes[None, :, 0])
            | (boxes[None, :, 2] <= block[..., 0])
            | (block[..., 3] <= boxes[None, :, 1])
            | (boxes[None, :, 3] <= block[..., 1])
        )
        apart[np.arange(len(block[:, 0])), np.arange(start, start + len(block[:, 0]))] = True
        assert apart.all(), "placements overlap"


def packing_case(count, method):
    sizes = random_sizes(count)
    check = None
    if count == SIZES[0]:
        def check():
            check_packing(sizes, pack(sizes, method))

    return Case(
        f"pack rectangles, best first, {method}",
        f"{count:,} rects",
        lambda: pack(sizes, method),
        check=check,
        repeat=3 if count == SIZES[0] else 1,
    )


def cases():
    return [packing_case(count, method) for count in SIZES for method in METHODS]
