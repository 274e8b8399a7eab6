"""Seeds of the fuzzer's JSON store documents of components: each component of a small design alone
(a document holds a component with everything it refers to: technology, specifications, masks,
media, models, referenced components), the whole design, and a cell of the shapes and masks whose
stored fields have constructors that normalise them. A component loaded from such a document must
equal its own vxf write-read copy, as every loaded object must (`fuzz.exercise`)."""

import solvane

import veltrix
import veltrix.extension as ext


def mask_cell():
    """A cell on a technology whose extrusions use masks of every node kind (full bounds, layers,
    operations with one and with several operands, dilations of both signs, translations), and
    paths drawn back to their start."""
    medium = solvane.ConstantMedium(permittivity=3.0)
    masks = [
        veltrix.MaskSpec(),
        veltrix.MaskSpec((1, 0), dilation=0.25, translation=(1, 0)),
        veltrix.MaskSpec([(1, 0), (2, 0)], [(3, 0)], "-", dilation=-0.1),
        (veltrix.MaskSpec((1, 0)) ** 0.2) ** -0.1,
        -veltrix.MaskSpec([(2, 0), (3, 0)], operation="*"),
    ]
    extrusions = [veltrix.ExtrusionSpec(mask, medium, (0.1 * i, 0.1 * i + 0.5), 2.0 * i,
                                        "bottom" if i % 2 else 0.1 * i) for i, mask in enumerate(masks)]
    technology = veltrix.Technology("Masks", "2", {"one": veltrix.LayerSpec((1, 0), "one")}, extrusions, {},
                                    {"optical": medium})
    cell = veltrix.Component("MASKS", technology)
    square = [(10, 0), (10, 10), (0, 10), (0, 0)]
    cell.add((1, 0), veltrix.Path((0, 0), 1).segment(square),
             veltrix.Path((20, 0), 0.5, caps="round").segment([(30, 0), (20, 0)]))
    cell.add((2, 0), veltrix.Circle(3, (40, 0), inner_radius=1, sector=(10, 300)))
    return cell


def json_seeds(components):
    """JSON store documents of each component alone, of all of them, and of the mask cell."""
    seeds = []
    for contents in [(c,) for c in components] + [tuple(components), (mask_cell(),)]:
        seeds.append(ext._export(*contents)[1])
    return seeds
