"""Network matrices from dense (frequency, row, column) arrays, for the conversion tests.

A Y or Z element keyed (a, b) is row a, column b; an S element keyed (input p, output q) is row q,
column p, as in scikit-rf's s[f, output, input]."""

from veltrix import SMatrix


def terminal_matrix(kind, frequencies, names, dense):
    return kind(frequencies, {(a, b): dense[:, i, j] for i, a in enumerate(names) for j, b in enumerate(names)})


def s_matrix(frequencies, names, dense):
    return SMatrix(frequencies, {(f"{p}@0", f"{q}@0"): dense[:, j, i]
                                 for j, q in enumerate(names) for i, p in enumerate(names)})
