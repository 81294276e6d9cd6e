#!/usr/bin/python3
"""The dense-curve redraw of vantrel_plot_bench (dense_redraw) done by matplotlib, for comparison.

Fifty curves of 3300 points lying close together, x = 0 ... 3299, y = j + e^(x/500) + 0.05 sin(0.7 x + j),
drawn on a 640 x 480 figure with the Agg renderer, lines 1.5 wide: each round hands the curves to
the axes, fits them (autoscale) and paints the figure. Prints the best and the median of the rounds.

Run by hand (Debian's python3-matplotlib; not part of the build or of CI):
    /usr/bin/python3 bench/dense_curves.py [--rounds 5] [--png out.png]
"""

import argparse
import statistics
import time

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure


def dense_curves():
    x = np.arange(3300, dtype=float)
    return [(x, j + np.exp(x / 500) + 0.05 * np.sin(0.7 * x + j)) for j in range(50)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--png", help="also save the last drawing here")
    args = parser.parse_args()

    curves = dense_curves()
    figure = Figure(figsize=(6.4, 4.8), dpi=100)
    canvas = FigureCanvasAgg(figure)
    axes = figure.add_subplot()
    canvas.draw()  # fonts and the renderer made once, as a window that is already up has them

    times = []
    for _ in range(args.rounds):
        start = time.perf_counter()
        axes.cla()
        for x, y in curves:
            axes.plot(x, y, linewidth=1.5)
        axes.set_xlabel("U [mV]")
        axes.set_ylabel("I [mA]")
        axes.grid(True)
        canvas.draw()
        times.append(time.perf_counter() - start)
    if args.png:
        figure.savefig(args.png)
    print(f"matplotlib {__import__('matplotlib').__version__} (Agg), 50 dense curves x 3300 points, 640 x 480:")
    print(f"best {min(times) * 1e3:.1f} ms, median {statistics.median(times) * 1e3:.1f} ms over {len(times)} rounds")


if __name__ == "__main__":
    main()
