"""Sweep samples against an independent computation: the Mersenne Twister words of `random.Random`
seeded as the standard engine is, the draw formulas and the Latin hypercube written again here; the
corner and enumeration orders; the variable limit; and refused sample counts."""

import random

import pytest

from veltrix import Component, RandomVariable, basic_technology
from veltrix.monte_carlo import s_matrix
from sweep_builders import FREQUENCIES, Gain, designs  # noqa: F401


class Stream:
    """The sweep's draws, computed from the standard engine's words."""

    def __init__(self, seed):
        state = [seed & 0xFFFFFFFF]
        for i in range(1, 624):
            previous = state[-1]
            state.append((1812433253 * (previous ^ (previous >> 30)) + i) & 0xFFFFFFFF)
        self.engine = random.Random()
        self.engine.setstate((3, tuple(state) + (624,), None))

    def word(self):
        return self.engine.getrandbits(32)

    def canonical(self):
        x1, x2 = self.word(), self.word()
        u = (float(x1) + float(x2) * 4294967296.0) * 2.0**-64
        return u if u < 1.0 else 1.0 - 2.0**-53

    def integer(self, r):
        m = r + 1
        product = self.word() * m
        if product & 0xFFFFFFFF < m:
            threshold = ((1 << 32) - m) % m
            while product & 0xFFFFFFFF < threshold:
                product = self.word() * m
        return product >> 32

    def hypercube(self, dimensions, count):
        strata = [list(range(count)) for _ in range(dimensions)]
        points = []
        for remaining in range(count - 1, -1, -1):
            point = []
            for j in range(dimensions):
                if remaining > 0:
                    c = self.integer(remaining)
                    s = strata[j][c]
                    strata[j][c] = strata[j][remaining]
                else:
                    s = strata[j][0]
                point.append((self.canonical() + s) * (1.0 / count))
            points.append(point)
        return points


def plain_component():
    c = Component("plain", basic_technology())
    c.add_model(Gain(gain=1.0), "gain")
    return c


def unit_variables(count):
    """Uniform variables on [0, 1], whose values are the sampled probabilities themselves."""
    return [RandomVariable(f"u{i}", value_range=(0.0, 1.0)) for i in range(count)]


def sweep_values(*variables, **kwargs):
    """The values of each sample for variables handed to circuit models only (nothing is rebuilt)."""
    kwargs.setdefault("show_progress", False)
    order, results = s_matrix(plain_component(), FREQUENCIES, ((), {"model_updates": list(variables)}), **kwargs)
    assert order == list(variables)
    return [list(entry[:-1]) for entry in results]


@pytest.mark.parametrize("seed", [0, 7, 2**31 + 5, -1, 2**40 + 3])
def test_random_samples_follow_the_engine_bit_for_bit(seed):
    variables = unit_variables(3)
    values = sweep_values(*variables, random_samples=5, random_seed=seed)
    assert values == Stream(seed).hypercube(3, 5)


def test_hypercube_corners_come_first_from_the_same_stream():
    variables = unit_variables(3)
    values = sweep_values(*variables, corner_samples=4, random_samples=3, random_seed=11)
    stream = Stream(11)
    corners = [[1.0 if x >= 0.5 else 0.0 for x in point] for point in stream.hypercube(3, 4)]
    assert values == corners + stream.hypercube(3, 3)
    # An even number of corners is half low and half high in each variable.
    assert all(sum(row[j] for row in values[:4]) == 2.0 for j in range(3))


def test_seeds_that_differ_by_a_multiple_of_two_to_the_32_agree():
    variables = unit_variables(2)
    assert sweep_values(*variables, random_samples=4, random_seed=3) == \
        sweep_values(*variables, random_samples=4, random_seed=3 + 5 * 2**32)


def test_all_corners_in_bit_order_with_the_coverage_of_normal_variables():
    a = RandomVariable("a", value=0.0, stdev=1.0)
    b = RandomVariable("b", value_range=(2.0, 4.0))
    values = sweep_values(a, b, corner_samples=-1, corner_coverage=0.9)
    low, high = RandomVariable("x", value=0.0, stdev=1.0), RandomVariable("y", value=0.0, stdev=1.0)
    low.set_by_cdf((1.0 - 0.9) * 0.5)
    high.set_by_cdf(0.9 + (1.0 - 0.9) * 0.5)
    assert values == [[low.value, 2.0], [high.value, 2.0], [low.value, 4.0], [high.value, 4.0]]
    assert high.value == pytest.approx(1.6449, abs=1e-4)
    assert sweep_values(a, b, corner_samples=4) == sweep_values(a, b, corner_samples=-1)


# A random count far beyond the sample bound that reaches every combination asks for just those.
@pytest.mark.parametrize("random_samples, corner_samples", [(-1, 0), (4, 2), (6, 0), (10**9, 0)])
def test_discrete_combinations_are_enumerated_with_the_first_variable_fastest(random_samples, corner_samples):
    a = RandomVariable("a", values=["a0", "a1"])
    b = RandomVariable("b", values=["b0", "b1", "b2"])
    values = sweep_values(a, b, random_samples=random_samples, corner_samples=corner_samples)
    assert values == [[f"a{i}", f"b{j}"] for j in range(3) for i in range(2)]


def test_without_sampled_variables_one_empty_sample_or_none():
    fixed = RandomVariable("f", value=5)
    assert sweep_values(fixed) == []
    assert sweep_values(fixed, random_samples=1) == [[5]]
    assert sweep_values(fixed, corner_samples=3) == [[5]]
    assert sweep_values(fixed, random_samples=-1) == [[5]]


def test_a_negative_random_count_with_a_continuous_variable_warns_and_draws_nothing():
    a = RandomVariable("a", value=0.0, stdev=1.0)
    b = RandomVariable("b", values=[1, 2])
    with pytest.warns(RuntimeWarning, match=r"^Argument 'random_samples' ignored: negative value is only meaningful "
                                            r"when all variables are discrete\.$"):
        assert sweep_values(a, b, random_samples=-1, corner_samples=0) == []
    with pytest.warns(RuntimeWarning):
        assert len(sweep_values(a, b, random_samples=-1, corner_samples=-1)) == 4


def test_sixty_two_sampled_variables_and_no_more(designs):
    assert len(sweep_values(*unit_variables(62), corner_samples=1)) == 1
    # Fixed variables do not count.
    assert len(sweep_values(*unit_variables(62), *[RandomVariable(f"f{i}", value=i) for i in range(5)],
                            corner_samples=1)) == 1
    # The refusal comes before any object is touched: parents stay, nothing is rebuilt.
    device = designs.register("device")
    c = device()
    designs.built()
    Gain.runs.clear()
    variables = [RandomVariable(f"v{i}", values=[1, 2]) for i in range(63)]
    with pytest.raises(OverflowError, match=r"^Number of random variables is above the maximum allowed: 62\.$"):
        s_matrix(c, FREQUENCIES, *variables, show_progress=False)
    assert all(v.parent is None for v in variables)
    assert designs.built() == [] and Gain.runs == []


SAMPLE_BOUND = 1048576


def refuse_to_run(component, variables):
    raise AssertionError("a sample list beyond the bound was run")


@pytest.mark.parametrize(
    "variables, kwargs, error, message",
    [
        ([RandomVariable(f"d{i}", values=range(512)) for i in range(8)], {"random_samples": 1}, OverflowError,
         "Number of discrete variable combinations overflows the maximum integer size in this platform. Please "
         "reduce the number of possible combinations."),
        (unit_variables(62), {"corner_samples": -1}, OverflowError,
         f"Argument 'corner_samples' asks for {2**62} corner samples, above the maximum allowed: {SAMPLE_BOUND}."),
        (unit_variables(21), {"corner_samples": SAMPLE_BOUND + 1}, OverflowError,
         f"Argument 'corner_samples' asks for {SAMPLE_BOUND + 1} corner samples, above the maximum allowed: "
         f"{SAMPLE_BOUND}."),
        (unit_variables(2), {"random_samples": SAMPLE_BOUND + 1}, OverflowError,
         f"Argument 'random_samples' is above the maximum allowed: {SAMPLE_BOUND}."),
        (unit_variables(2), {"random_samples": 2**40}, OverflowError,
         f"Argument 'random_samples' is above the maximum allowed: {SAMPLE_BOUND}."),
        # Counts no 64-bit integer holds get the same named bounds.
        (unit_variables(2), {"random_samples": 2**63}, OverflowError,
         f"Argument 'random_samples' is above the maximum allowed: {SAMPLE_BOUND}."),
        (unit_variables(2), {"random_samples": 10**30}, OverflowError,
         f"Argument 'random_samples' is above the maximum allowed: {SAMPLE_BOUND}."),
        (unit_variables(62), {"corner_samples": 2**64}, OverflowError,
         f"Argument 'corner_samples' asks for {2**62} corner samples, above the maximum allowed: {SAMPLE_BOUND}."),
        (unit_variables(1), {"random_samples": SAMPLE_BOUND, "corner_samples": 1}, OverflowError,
         f"Arguments 'random_samples' and 'corner_samples' ask for {SAMPLE_BOUND + 1} samples together, above the "
         f"maximum allowed: {SAMPLE_BOUND}."),
        ([RandomVariable(f"d{i}", values=range(1025)) for i in range(2)], {"random_samples": -1}, OverflowError,
         f"Argument 'random_samples' asks for all {1025 * 1025} combinations of the discrete variables, above the "
         f"maximum allowed: {SAMPLE_BOUND}."),
    ],
)
def test_sample_lists_beyond_the_bound_are_refused_before_a_run(variables, kwargs, error, message):
    with pytest.raises(error) as raised:
        sweep_values(*variables, callback_fn=refuse_to_run, **kwargs)
    assert str(raised.value) == message


def test_a_sample_list_at_the_bound_is_made():
    # The discrete sizes reach the bound exactly and a negative random count asks for every
    # combination. The callback stops the sweep at its first sample, once the whole list exists.
    class Started(Exception):
        pass

    def stop(component, variables):
        raise Started()

    variables = [RandomVariable(f"d{i}", values=range(1024)) for i in range(2)]
    with pytest.raises(Started):
        sweep_values(*variables, random_samples=-1, callback_fn=stop)
