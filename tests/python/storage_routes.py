"""The routes through which tests write objects and read them back: a vxf file, a vxf stream, and
a JSON store document as bytes or as a file. Each takes a list of objects and a temporary folder
and returns the objects read. And the registries that reading rebuilds classes from, set for a test
and given back as they were."""

import json
from contextlib import contextmanager

import veltrix
import veltrix.extension as ext
from veltrix import VxfStream


def exported_document(obj):
    """The JSON store document of one object and that object's entry in it. The document may also
    hold what the stored configuration refers to (a default technology), so the entry is found
    through the document's top content."""
    _, data = ext._export(obj)
    document = json.loads(data)
    ((key, _),) = document["top_content"]
    return document, document["data"][key]


def through_write_vxf(objects, tmp_path):
    path = tmp_path / "objects.vxf"
    veltrix.write_vxf(path, *objects)
    return list(veltrix.load_full_vxf(path))


def through_stream(objects, tmp_path):
    path = tmp_path / "objects.vxf"
    stream = VxfStream(path, "w")
    for obj in objects:
        stream.write(obj)
    stream.close()
    reader = VxfStream(str(path))
    try:
        return reader.data()
    finally:
        reader.close()


def through_store_bytes(objects, tmp_path):
    _, data = ext._export(*objects)
    loaded, _ = ext._import(byte_repr=data)
    return loaded


def through_store_file(objects, tmp_path):
    path = tmp_path / "objects.json"
    ext._export(*objects, filename=path)
    loaded, _ = ext._import(filename=path)
    return loaded


ROUTES = [through_write_vxf, through_stream, through_store_bytes, through_store_file]
VXF_ROUTES = [through_write_vxf, through_stream]


@contextmanager
def classes_registered(steppers=(), models=()):
    """Registers time-stepper and model classes for the block; the registries are restored after."""
    registries = (ext._time_stepper_registry, ext._model_registry)
    saved = [dict(registry) for registry in registries]
    try:
        for cls in steppers:
            ext.register_time_stepper_class(cls)
        for cls in models:
            ext.register_model_class(cls)
        yield
    finally:
        for registry, entries in zip(registries, saved):
            registry.clear()
            registry.update(entries)
