"""A mixed-integer design with constraints: the pressure vessel of Sandgren
(1990). The shell and head thicknesses come in plates of 1/16 inch, so
they are whole numbers of sixteenths (integrality=); the inner radius and
the length are continuous; four inequalities g(x) <= 0 keep the shell and
head thick enough, the volume at least 1,296,000 cubic inches and the
length at most 240. The best design known costs about 6059.71. The
objective computes with Python's floats alone, so the figures printed hold
on every machine."""

import math

import orvanta

SIXTEENTH = 0.0625


def cost(x):
    shell, head, radius, length = x[0] * SIXTEENTH, x[1] * SIXTEENTH, x[2], x[3]
    return (0.6224 * shell * radius * length + 1.7781 * head * radius ** 2
            + 3.1661 * shell ** 2 * length + 19.84 * shell ** 2 * radius)


def constraints(x):
    shell, head, radius, length = x[0] * SIXTEENTH, x[1] * SIXTEENTH, x[2], x[3]
    return [0.0193 * radius - shell,
            0.00954 * radius - head,
            1296000 - math.pi * radius ** 2 * length - 4 / 3 * math.pi * radius ** 3,
            length - 240]


bounds = [(1, 99), (1, 99), (10, 200), (10, 200)]  # sixteenths, sixteenths, inches, inches
result = orvanta.minimize(cost, bounds, seed=1, maxfev=20000, integrality=[True, True, False, False],
                          constraints=constraints)
shell, head, radius, length = result.x
print(f"cost {result.fun:.2f}: shell {shell:.0f}/16 in, head {head:.0f}/16 in, "
      f"radius {radius:.4f} in, length {length:.4f} in")
print(f"feasible: {result.success}, violation {result.violation}, {result.nfev} evaluations")
