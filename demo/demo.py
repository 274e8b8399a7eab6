"""A short session with veltrix: configuration, properties, an expression and an interpolator."""

import numpy as np

import veltrix


def main():
    print(f"veltrix {veltrix.__version__}")
    print(veltrix.config)

    props = veltrix.Properties(owner="demo", width=0.5, layers=[1, 2])
    props.add_gds_property(1, "waveguide")
    print(repr(props))

    taper = veltrix.Expression("u", [("w0", 0.5), ("w1", 2.0), ("width", "w0 + (w1 - w0) * u^2")])
    print(taper)
    widths = [taper(u)[-1] for u in np.linspace(0.0, 1.0, 5)]
    print("taper widths:", ", ".join(f"{w:.4f}" for w in widths))

    index = veltrix.Interpolator([1.50, 1.55, 1.60], [2.470, 2.452, 2.434], method="cubicspline")
    print(repr(index))
    print("effective index at 1.525 um:", float(index(1.525)))
    print("linear:", veltrix.Interpolator([0, 1, 2], [0, 10, 20])([0.5, 1.5, 3.0]))


if __name__ == "__main__":
    main()
