"""Ctrl-C ends the long calls of pole-residue models (a fit that would relocate for ever, the
passivity test and the enforcement of a large model) with KeyboardInterrupt, leaving their inputs
as they were; each runs in a child process, whose time limit only guards against a hang."""

from limited_child import run_limited

# 600 poles of a two-input model: a Hamiltonian of order 2400, whose eigenvalues take minutes.
LARGE_MODEL = """
    import numpy as np
    from veltrix import PoleResidueMatrix
    from interrupted_call import interrupt_during
    rng = np.random.default_rng(1)
    poles = -rng.uniform(1e-2, 1e-1, 600) + 1j * rng.uniform(-10, 10, 600)
    names = ("P0@0", "P1@0")
    residues = {(a, b): 1e-3 * (rng.normal(size=601) + 1j * rng.normal(size=601)) for a in names for b in names}
"""


def unchanged_check(model):
    return f"""
    print({model} == before, {model}.poles.tolist() == before.poles.tolist(),
          {{k: v.tolist() for k, v in {model}.residues.items()}} == {{k: v.tolist() for k, v in before.residues.items()}})
    # The module works on after the interruption.
    print(PoleResidueMatrix([-1.0], {{("A@0", "A@0"): [0.5, 0.0]}}).is_passive())
"""


def test_a_signal_ends_the_passivity_test_of_a_large_model():
    run = run_limited(LARGE_MODEL + """
    model = PoleResidueMatrix(poles, residues)
    before = model.copy()
    print(interrupt_during(model.is_passive, "is_passive"))
    """ + unchanged_check("model"), seconds=300)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["interrupted", "True True True", "True"]


def test_a_signal_ends_an_enforcement_and_leaves_the_model_as_it_was():
    # One pole in the right half-plane, whose real part the enforcement flips before it starts.
    run = run_limited(LARGE_MODEL + """
    poles[0] = abs(poles[0].real) + 1j * poles[0].imag
    model = PoleResidueMatrix(poles, {key: values for key, values in residues.items() if key[0] != key[1]})
    before = model.copy()
    print(interrupt_during(lambda: model.enforce_passivity(np.linspace(0.1, 2, 50)), "enforce_passivity"))
    print(set(model.residues) == set(before.residues))
    """ + unchanged_check("model"), seconds=300)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["interrupted", "True", "True True True", "True"]


def test_a_signal_ends_a_fit():
    # Noise is never fitted exactly, so with these limits the relocation would go on for ever.
    run = run_limited("""
        import numpy as np
        from veltrix import PoleResidueMatrix, SMatrix, pole_residue_fit
        from interrupted_call import interrupt_during
        rng = np.random.default_rng(2)
        frequencies = np.linspace(1e9, 2e9, 200)
        values = rng.normal(size=200) + 1j * rng.normal(size=200)
        data = SMatrix(frequencies, {("P0@0", "P1@0"): values})
        endless = dict(initial_poles=[-1e8 + 1e10j, -1e8 - 1e10j], rms_error_tolerance=0, max_iterations=10**9,
                       max_stale_iterations=10**9, passive=False)
        print(interrupt_during(lambda: pole_residue_fit(data, **endless), "pole_residue_fit"))
        print(data.elements[("P0@0", "P1@0")].tolist() == values.tolist())
        model, error = pole_residue_fit(data, initial_poles=[-1e8 + 1e10j], max_iterations=3, passive=False,
                                        silence_warnings=True)
        print(len(model.poles), error > 0)
    """, seconds=300)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["interrupted", "True", "1 True"]
