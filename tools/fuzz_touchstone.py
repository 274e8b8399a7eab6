"""Seeds and loading of the fuzzer's Touchstone inputs: small files of both versions that between them
use every part of the reader's grammar (option lines, units, data formats, comments, wrapped records,
keywords, triangular matrices, references, information blocks, noise data), loaded the way a user
reads one and written back. Version 2 files are also mutated keyword by keyword (`mutate_keywords`)."""

import os
import warnings

import veltrix

SEEDS = [
    # Version 1, one port, magnitude and angle, with comments.
    "! one port\n# MHz S MA R 50\n! freq mag ang\n100 0.9 -10\n200 0.8 -20 ! trailing\n300 0.7 -30\n",
    # Version 1, two ports in decibels, followed by noise data.
    "# GHz S DB R 50\n1 -1 10 -20 80 -20 -80 -1.5 20\n2 -1.1 11 -21 81 -21 -81 -1.6 21\n"
    "1 1.5 0.5 45 0.2\n2 1.6 0.4 50 0.25\n",
    # Version 1, three ports, one row per line, another reference.
    "# Hz S RI R 75\n1e9 0.1 0 0.2 0.1 0.3 0.2\n 0.4 0.3 0.5 0.4 0.6 0.5\n 0.7 0.6 0.8 0.7 0.9 0.8\n"
    "2e9 0.1 1 0.2 1 0.3 1 0.4 1\n 0.5 1 0.6 1 0.7 1 0.8 1 0.9 1\n",
    # Version 2, two ports in file order 12_21, with the reference keyword and a frequency count.
    "[Version] 2.0\n# GHz S RI\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n[Number of Frequencies] 2\n"
    "[Reference] 50 50\n[Network Data]\n1 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n2 -0.1 -0.2 -0.3 -0.4 -0.5 -0.6 -0.7 -0.8\n[End]\n",
    # Version 2, three ports as a lower triangle over several lines, with an information block.
    "[Version] 2.0\n# kHz S MA R 50\n[Number of Ports] 3\n[Number of Frequencies] 2\n[Matrix Format] Lower\n"
    "[Begin Information]\nanything at all\n[End Information]\n[Network Data]\n"
    "1 0.5 10\n0.1 20 0.6 30\n0.2 40 0.3 50 0.7 60\n2 0.5 11\n0.1 21 0.6 31\n0.2 41 0.3 51 0.7 61\n[End]\n",
    # Version 2, one port, upper format, noise data and mixed-mode order keywords.
    "[Version] 2.0\n# THz S DB\n[Number of Ports] 1\n[Number of Noise Frequencies] 1\n[Matrix Format] Upper\n"
    "[Network Data]\n1 -3 45\n2 -4 50\n[Noise Data]\n1 1.5 0.5 45 0.2\n[End]\n",
]


# Tokens that the counts, numbers and keywords of the reader must survive.
TOKENS = [b"-1", b"+2", b"0", b"4294967296", b"18446744073709551616", b"1e999", b"-1e-999", b"nan", b"inf",
          b"0x1p3", b"!", b"#", b"[", b"]", b"[End]", b"[Network Data]", b"[Number of Ports]", b"[Reference]",
          b"[Matrix Format] Upper", b"\n", b"\r", b"\x00"]


def mutate_tokens(rng, data):
    """Replaces, repeats or drops whitespace-separated tokens."""
    tokens = data.split(b" ")
    for _ in range(rng.choice((1, 1, 2, 4))):
        i = rng.randrange(len(tokens))
        action = rng.randrange(3)
        if action == 0:
            tokens[i] = rng.choice(TOKENS)
        elif action == 1:
            tokens[i:i] = [tokens[i]] * rng.randint(1, 8)
        elif len(tokens) > 1:
            del tokens[i]
    return b" ".join(tokens)


# Version 2 keywords with the values they are refused or misread with: orders that are neither of
# the two, references that are no positive real number, counts past every bound.
KEYWORD_VALUES = {
    b"[Version]": [b"2.0", b"2.1", b"1.0", b"", b"nan"],
    b"[Number of Ports]": [b"0", b"1", b"2", b"3", b"256", b"257", b"-1", b"1.5", b"18446744073709551615"],
    b"[Two-Port Data Order]": [b"12_21", b"21_12", b"99_99", b"12_12", b"", b"12_21 21_12"],
    b"[Number of Frequencies]": [b"0", b"1", b"2", b"3", b"4294967296", b"18446744073709551615", b"-1"],
    b"[Number of Noise Frequencies]": [b"0", b"1", b"-1"],
    b"[Reference]": [b"50", b"75", b"50 75", b"0", b"-50", b"nan", b"inf", b"1e400", b"(10+10j)", b"10-5j",
                    b"50 50 50 50"],
    b"[Matrix Format]": [b"Full", b"Upper", b"Lower", b"Diagonal", b""],
    b"[Network Data]": [b"", b"nan 0.5 0", b"1e400 0.5 0", b"-inf 1 0"],
    b"[Mixed-Mode Order]": [b"D2,1 C2,1", b""],
    b"[End]": [b"", b"more"],
}
OPTION_LINES = [b"# Hz S RI", b"# GHz S MA R 75", b"# Hz S RI R nan", b"# Hz S RI R 0", b"# Hz S RI R -50",
                b"# Hz S RI R (10+10j)", b"# PHz S DB R 1e400", b"# Hz S RI R"]


def mutate_keywords(rng, data):
    """Version 2 keyword lines changed as a whole: a keyword's value replaced, a keyword line
    repeated, dropped or moved, the option line replaced, the case or spacing of a keyword changed,
    a byte-order mark put in front."""
    lines = data.split(b"\n")
    for _ in range(rng.choice((1, 1, 2, 3))):
        keyword_lines = [i for i, line in enumerate(lines) if line.startswith(b"[")]
        action = rng.randrange(6)
        if action == 0 or not keyword_lines:
            keyword = rng.choice(list(KEYWORD_VALUES))
            line = keyword + b" " + rng.choice(KEYWORD_VALUES[keyword])
            lines.insert(rng.randrange(len(lines) + 1), line.rstrip())
            continue
        i = rng.choice(keyword_lines)
        keyword = lines[i].split(b"]")[0] + b"]"
        if action == 1:
            values = KEYWORD_VALUES.get(keyword, [b""])
            lines[i] = (keyword + b" " + rng.choice(values)).rstrip()
        elif action == 2:
            lines.insert(rng.randrange(len(lines) + 1), lines[i])
        elif action == 3:
            moved = lines.pop(i)
            lines.insert(rng.randrange(len(lines) + 1), moved)
        elif action == 4:
            options = [j for j, line in enumerate(lines) if line.startswith(b"#")]
            j = rng.choice(options) if options else 0
            lines[j:j + bool(options)] = [rng.choice(OPTION_LINES)]
        else:
            lines[i] = rng.choice([lines[i].upper(), lines[i].lower(), lines[i].replace(b" ", b"   "),
                                   lines[i].replace(b"[", b"[ ")])
    text = b"\n".join(lines)
    return b"\xef\xbb\xbf" + text if rng.random() < 0.1 else text


def mutate_text(rng, data):
    """A token mutation, or for a version 2 file half the time a keyword mutation."""
    if data.lstrip(b"\xef\xbb\xbf").startswith(b"[") and rng.random() < 0.5:
        return mutate_keywords(rng, data)
    return mutate_tokens(rng, data)


def touchstone_seeds():
    return [text.encode() for text in SEEDS]


def save_input(work, data):
    path = os.path.join(work, "input.snp")
    with open(path, "wb") as f:
        f.write(data)
    return path


def load_quietly(path):
    """`load_snp` of a mutated file, whose every malformed value warns: the warnings are not shown."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return veltrix.load_snp(path)


def exercise_touchstone(path, work):
    """What a user does with a file: its arrays, the S matrix of its ports, that matrix written again
    and read back. Every number is written so that it reads back as the same double, so the second
    reading must give the first written file again."""
    s, f = load_quietly(path)
    if s.shape != (f.shape[0], s.shape[1], s.shape[1]):
        raise AssertionError(f"load_snp gave arrays of shapes {s.shape} and {f.shape}")
    if s.shape[1] > 10:
        return  # names sort P0, P1, P10, P2, ...: the written order of 11 ports and more is not the file's
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        matrix = veltrix.SMatrix.load_snp(path)
        again = os.path.join(work, "again.snp")
        matrix.write_snp(again)
        with open(again, "rb") as first:
            written = first.read()
        veltrix.SMatrix.load_snp(again).write_snp(again)
    with open(again, "rb") as second:
        if second.read() != written:
            raise AssertionError("an S matrix read from its own file is written differently")
