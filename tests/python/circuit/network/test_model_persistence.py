"""Python-defined models stored with their component and rebuilt through the registry of classes."""

import pytest

from storage_routes import ROUTES, exported_document
from veltrix import Component, LumpedModel, Model, basic_technology, extension


class CircuitModel(Model):
    def __init__(self, loss=0.1, label="arm"):
        super().__init__(loss=loss, label=label)

    def start(self, component, frequencies, **kwargs):
        raise NotImplementedError


class StoredResistorLumpedModel(LumpedModel):
    def __init__(self, resistance=50.0, port_map=None):
        super().__init__(resistance=resistance, port_map=port_map)


@pytest.fixture
def registered():
    """Registers the test classes for one test and forgets them afterwards."""
    registry = extension._model_registry
    saved = dict(registry)
    extension.register_model_class(CircuitModel, StoredResistorLumpedModel)
    yield registry
    registry.clear()
    registry.update(saved)


def holder(*models):
    c = Component("holder", basic_technology())
    for model in models:
        c.add_model(model)
    return c


def loaded_component(route, component, tmp_path):
    (loaded,) = [obj for obj in route([component], tmp_path) if isinstance(obj, Component)]
    return loaded


@pytest.mark.parametrize("route", ROUTES)
def test_models_come_back_as_new_instances_of_their_classes(registered, route, tmp_path):
    model = CircuitModel(loss=0.25, label="north")
    lumped = StoredResistorLumpedModel(resistance=75.0, port_map={"P1": ("a", 50.0), "P2": ("a", "b", 25 + 5j)})
    loaded = loaded_component(route, holder(model, lumped), tmp_path)
    assert sorted(loaded.models) == ["Circuit", "StoredResistor"]
    copy, lumped_copy = loaded.models["Circuit"], loaded.models["StoredResistor"]
    assert type(copy) is CircuitModel and copy is not model
    assert copy.parametric_kwargs == {"loss": 0.25, "label": "north"}
    assert copy == model
    assert type(lumped_copy) is StoredResistorLumpedModel
    assert lumped_copy.port_map == lumped.port_map
    assert lumped_copy == lumped


def test_the_stored_payload_names_the_full_class(registered):
    document, entry = exported_document(holder(CircuitModel(loss=0.5)))
    ((name, stored),) = entry["models"]
    assert name == "Circuit"
    assert stored["name"] == "CircuitModel"
    assert {"name", "parametric_data"} <= set(stored)


@pytest.mark.parametrize("route", ROUTES)
def test_an_unregistered_class_is_refused_until_it_is_registered(registered, route, tmp_path):
    component = holder(CircuitModel())
    del registered["CircuitModel"]
    with pytest.raises(RuntimeError) as raised:
        loaded_component(route, component, tmp_path)
    assert str(raised.value) == ("Model class 'CircuitModel' not found in register: use the 'register_model_class' "
                                 "function to register the class before loading a vxf file.")
    extension.register_model_class(CircuitModel)
    assert type(loaded_component(route, component, tmp_path).models["Circuit"]) is CircuitModel


@pytest.mark.parametrize("route", ROUTES[:1] + ROUTES[2:3])
def test_what_the_registered_name_builds_decides(registered, route, tmp_path):
    component = holder(CircuitModel(loss=2.0))

    class Refusing(Model):
        def __init__(self, **kwargs):
            raise ValueError(f"loss {kwargs['loss']} out of range")

    registered["CircuitModel"] = Refusing
    with pytest.raises(ValueError, match=r"^loss 2.0 out of range$"):
        loaded_component(route, component, tmp_path)

    registered["CircuitModel"] = lambda **kwargs: kwargs
    with pytest.raises(RuntimeError, match="^Object created by 'CircuitModel' must be an instance of 'Model'.$"):
        loaded_component(route, component, tmp_path)

    class Uninitialized(Model):
        def __init__(self, **kwargs):
            pass

    registered["CircuitModel"] = Uninitialized
    with pytest.raises(RuntimeError, match="^Object created by 'CircuitModel' is not initialized"):
        loaded_component(route, component, tmp_path)


class Composite(Model):
    def __init__(self, inner=None):
        super().__init__(inner=inner)


@pytest.mark.parametrize("route", ROUTES)
def test_models_among_the_keywords_of_a_model(registered, route, tmp_path):
    extension.register_model_class(Composite)
    model = Composite(inner=CircuitModel(loss=0.75))
    assert model == Composite(inner=CircuitModel(loss=0.75))
    assert model != Composite(inner=CircuitModel(loss=0.5))
    loaded = loaded_component(route, holder(model), tmp_path).models["Composite"]
    inner = loaded.parametric_kwargs["inner"]
    assert type(inner) is CircuitModel and inner.parametric_kwargs == {"loss": 0.75, "label": "arm"}
    assert loaded == model
