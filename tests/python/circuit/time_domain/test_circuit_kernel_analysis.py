"""The analysis behind `_CircuitKernel` as its Python face shows it: units, schedule and loop
tables in the orders code generators rely on, the circuits it refuses to plan, ports with several
mode factors, and path delays that stay exact or saturate however many keys the circuit has."""

import numpy as np
import pytest

from veltrix import extension
from limited_child import run_limited

Kernel = extension._CircuitKernel


def gain(*factors):
    def step(inputs, outputs, time_index, update_state, shutdown):
        outputs[:] = np.asarray(factors) * inputs
    return step


def kernel(instances, connections=(), externals=(), monitors=(), num_keys=1, max_iterations=20, **extra):
    return Kernel(instances, extra.pop("mode_factors", ()), connections, externals, monitors, num_keys, 1e-13, 1e-12,
                  max_iterations, **extra)


def step(k, *values):
    outputs = np.zeros(len(values), complex)
    k.step(np.array(values, complex), outputs, 0, True, False)
    return outputs


def test_units_schedule_and_loop_tables_follow_the_planning_order():
    # Instance 0 declares one path per port. Output 0 returns to input 1 through instance 1 and
    # output 3 to input 2 through instance 2: first fit merges outputs {0, 2} and {1, 3}, the merged
    # units move behind the others, and the two of them then form a loop with instances 1 and 2.
    instances = [(gain(1, 1, 1, 1), None, 4, [(p, p, 0) for p in range(4)]), (gain(1), None, 1, None),
                 (gain(1), None, 1, None)]
    k = kernel(instances, [(0, 0, 1, 0), (1, 0, 0, 1), (0, 3, 2, 0), (2, 0, 0, 2)])
    plan = k.plan
    assert plan["units"] == ((1, (0,), True, True, ((0, 0, 1),)), (2, (0,), True, True, ((0, 0, 2),)),
                             (0, (0, 2), True, True, ((0, 1, 0),)), (0, (1, 3), False, False, ((3, 2, 0),)))
    (units, in_loop, fused, loop), = plan["schedule"]
    assert units == (0, 3, 1, 2) and in_loop and fused is None
    assert loop["loop"] == ((0, 0, 1, 0), (1, 0, 0, 1), (0, 3, 2, 0), (2, 0, 0, 2))
    assert loop["members"] == (1, 0, 2)
    assert loop["member_units"] == ((0,), (3, 2), (1,))
    assert loop["commit_unit"] == (0, 2, 1)
    assert loop["affine"] is False and loop["predictable"] is None and loop["entries"] == ()
    assert k.loops == [((1, 0, 2), "newton")]
    assert k.schedule == [(1, True, True), (0, False, True), (2, True, True), (0, True, True)]
    assert plan["commit_pass"] == () and plan["members"] == () and plan["plain"] == (0, 1, 2)


RING = [(gain(2), None, 1, None), (gain(0.5), None, 1, None)]
RING_LINKS = [(0, 0, 1, 0), (1, 0, 0, 0)]


@pytest.mark.parametrize("instances, connections, directs, message", [
    (RING, RING_LINKS, [(0, np.array([[2]])), (1, np.array([[0.5]]))],
     "Zero-delay loop through instances 0, 1 has unit gain and no solution."),
    ([(gain(1, 1), None, 2, [(0, 0, 0)])], (), [(0, np.array([[1, 2], [0, 0]]))],
     "Instance 0 declares a direct term from input 1 to output 0 without a zero-delay path."),
    ([(gain(1, 1), None, 2, [(0, 0, 0), (0, 1, 1)])], (), [(0, np.array([[1, 0], [3, 0]]))],
     "Instance 0 declares a direct term from input 0 to output 1 without a zero-delay path."),
])
def test_circuits_that_cannot_be_planned_are_refused(instances, connections, directs, message):
    with pytest.raises(ValueError) as raised:
        kernel(instances, connections, directs=directs)
    assert str(raised.value) == message


def test_a_lagged_loop_of_unit_gain_is_planned_and_a_smaller_gain_is_linear():
    lagged = kernel(RING, RING_LINKS, max_iterations=1, directs=[(0, np.array([[2]])), (1, np.array([[0.5]]))])
    assert lagged.loops == [((0, 1), "lagged")]
    linear = kernel(RING, RING_LINKS, directs=[(0, np.array([[2]])), (1, np.array([[0.25]]))])
    assert linear.loops == [((0, 1), "linear")]


def test_a_port_with_several_mode_factors_is_scaled_by_their_product_everywhere():
    # The body sees the input times 2 * 3 at port 0; its delayed output is read back divided by
    # both factors, as the undelayed output of the same body would be.
    k = kernel([(gain(1), None, 1, None)], externals=[(0, 0, 0)], delays=[(0, 0, 0, 1)],
               mode_factors=[(0, 0, 2), (0, 0, 3)])
    assert step(k, 3)[0] == 0
    assert abs(step(k, 5)[0] - 3) < 1e-12
    # A direct term from port 0 to port 1 is moved to port waves by the same product.
    k = kernel([(gain(1, 1), None, 2, [(0, 1, 0)])], mode_factors=[(0, 0, 2), (0, 0, 3)],
               directs=[(0, np.array([[0, 0], [1, 0]]))])
    assert k.plan["instances"][0]["direct"][2:, :2].tolist() == [[6, 0], [0, 6]]


def test_path_delays_saturate_instead_of_wrapping():
    huge = (1 << 63) - 1
    instances = [(gain(1), None, 1, [(0, 0, huge)]) for _ in range(3)]
    k = kernel(instances, [(0, 0, 1, 0), (1, 0, 2, 0)], [(0, 0, 0)], [(1, 2, 0, True)], num_keys=2)
    assert k.path_delays == {(0, 0): huge, (0, 1): (1 << 64) - 2}


def test_planning_cost_does_not_grow_with_the_number_of_keys():
    # Were the path-delay search sized by the key count, this child would run out of memory or time.
    result = run_limited("""
        import numpy as np
        from veltrix import extension
        key = 1 << 39
        k = extension._CircuitKernel([(lambda *a: None, None, 1, None)], (), (), [(key, 0, 0)], (), 1 << 40,
                                     1e-13, 1e-12, 5)
        print(k.path_delays == {(key, key): 0}, k.silent_outputs)
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["True []"]
