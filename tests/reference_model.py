#!/usr/bin/env python3
"""A second, deliberately plain model of a whole run, written apart from the
C++ engine: a list of (point, fitness) pairs, linear scans, libc's own rand()
through ctypes. It writes the report a program must write for a given seed,
so that a test can compare the two byte for byte.

usage: reference_model.py {Orvanta|OrvantaV2} SEED
"""
import ctypes
import sys

RAND_MAX = 2147483647.0


def quartic(x):
    x = x[0]
    square = x * x
    fourth = square * square
    term = 3 * fourth
    s = (x + x) * x
    s = s + term
    s = s - 15
    return -s


def to_int32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >= (1 << 31) else value


def mixture(x):
    a, b, c = (int(v) for v in x)  # truncation toward zero, as for non-negative doubles
    d = 100 - a - b - c
    if d < 0:
        return -10000.0
    if 2 * a + 9 * b + c + 8 * d != 500:
        return -10000.0
    factors = (3 * a - 3 * b - c, 3 * b, 2 * (2 * c - d), 2 * d - 3 * a)
    if min(factors) < 0:
        return 0.0
    product = 1
    for factor in factors:
        product = to_int32(product * factor)
    return float(product)


PROGRAMS = {
    # dimension, bounds, objective, sites, random scouts, foragers, radius
    "Orvanta": (1, -100000.0, 100000.0, quartic, 20, 180, 20, 50.0),
    "OrvantaV2": (3, 0.0, 100.0, mixture, 50, 150, 500, 100.0),
}
GENERATIONS = 100


def report(program, seed):
    dim, low, high, objective, sites, scouts, foragers, radius = PROGRAMS[program]
    libc = ctypes.CDLL("libc.so.6")
    libc.srand(ctypes.c_uint(seed))

    def draw():
        return libc.rand() / RAND_MAX

    def scout():
        x = [draw() * (high - low) + low for _ in range(dim)]
        return x, objective(x)

    def forager(centre):
        x = []
        for c in centre[0]:
            top = c + radius if c + radius < high else high
            bottom = c - radius if c - radius > low else low
            x.append((top - bottom) * draw() + bottom)
        return x, objective(x)

    def sort(table):
        for i in range(1, sites):
            key, j = table[i], i - 1
            while j >= 0 and table[j][1] > key[1]:
                table[j + 1] = table[j]
                j -= 1
            table[j + 1] = key

    def random_scouts(table):
        for _ in range(scouts):
            bee = scout()
            k = 0
            while k < sites and not table[k][1] > bee[1]:
                k += 1
            if 1 <= k < sites:
                table[k - 1] = bee

    def forage(table):
        for i in range(sites):
            for _ in range(foragers):
                bee = forager(table[i])
                if bee[1] > table[i][1]:
                    table[i] = bee
        sort(table)

    lines = []

    def listing(table):
        for i, (x, fitness) in enumerate(table, 1):
            point = "".join("x%d = %g " % (k, v) for k, v in enumerate(x, 1))
            lines.append("\tBee #%d: %sfitness = %g" % (i, point, fitness))

    table = [scout() for _ in range(sites)]
    sort(table)
    random_scouts(table)
    lines.append("INITIAL POPULATION: ")
    listing(table)
    for generation in range(1, GENERATIONS + 1):
        lines.append("---------GENERATION #%d----------" % generation)
        forage(table)
        random_scouts(table)
        listing(table)
        lines += ["", ""]
    return "".join(line + "\n" for line in lines)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in PROGRAMS:
        sys.exit(__doc__.strip().splitlines()[-1])
    sys.stdout.write(report(sys.argv[1], int(sys.argv[2])))
