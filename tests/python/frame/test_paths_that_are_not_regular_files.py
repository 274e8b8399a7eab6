"""Readers that open a file by path refuse a FIFO, a directory or a device with a clear error, and
never wait on a FIFO that has no writer (its open used to hold until Ctrl-C)."""

import pytest

from limited_child import run_limited

# Each reader, and the text of its refusal with {path} for the path.
READERS = [
    ("load_snp(path)", "RuntimeError Unable to open file '{path}' for reading: not a regular file."),
    ("SMatrix.load_snp(path)", "RuntimeError Unable to open file '{path}' for reading: not a regular file."),
    ("load_layout(path)", "RuntimeError layout file {path} at byte 0: not a regular file"),
    ("_ViewportScene.open(path, cache_dir='')", "RuntimeError layout file {path} at byte 0: not a regular file"),
    ("load_vxf(path)", "RuntimeError Unable to open '{path}'."),
]


@pytest.mark.parametrize("kind", ["fifo", "directory", "device"])
def test_readers_refuse_what_is_not_a_regular_file_without_waiting(tmp_path, kind):
    path = {"fifo": tmp_path / "pipe.gds", "directory": tmp_path / "folder.gds", "device": "/dev/null"}[kind]
    # Run apart with a time limit: a reader that waited on the FIFO would hang the suite.
    result = run_limited(f"""
        import os
        from veltrix import SMatrix, load_layout, load_vxf
        from veltrix.extension import _ViewportScene, load_snp

        path = {str(path)!r}
        if {kind!r} == "fifo":
            os.mkfifo(path)
        elif {kind!r} == "directory":
            os.mkdir(path)
        for call in {[call for call, _ in READERS]!r}:
            try:
                eval(call)
            except Exception as error:
                print(type(error).__name__, error)
            else:
                print("read", call)
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == [message.format(path=path) for _, message in READERS]
