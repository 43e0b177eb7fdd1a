#!/usr/bin/python3
"""An SVG logo turned into a Windows application icon, by gloxen-convert and
by ImageMagick, with time, peak memory and the quality of each size.

    ours         gloxen-convert --preset windows -o OUT.ico logo.svg
    ImageMagick  convert logo.svg -define icon:auto-resize=16,20,...,256 OUT.ico

Both make the nine sizes of the windows preset (16, 20, 24, 32, 40, 48, 64,
96, 256). For each size the image each tool stored is compared with a direct
drawing of the SVG at that size (rsvg-convert -w N -h N, the same library we
draw with), as PSNR over the premultiplied RGBA values (inf when equal).

A further table measures what drawing at each size gives against the usual
way of shrinking one large drawing: the 256-pixel drawing shrunk by
gloxen-convert with --filter box and --filter lanczos. It gives each
image's PSNR against the direct drawing and its mean edge strength (the
mean absolute difference between neighbouring pixels' luminance, composed
over white; higher is crisper, though ringing raises it too).

Time is the median wall time of the process over the runs, peak memory its
largest resident size (GNU time); both tools run one after the other on the
same noisy machine, so compare the ratios of one run.

Usage: bench/svg_bench.py [--runs N] [--converter PATH]
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, IcoImagePlugin

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 20, 24, 32, 40, 48, 64, 96, 256)

# A logo of the usual kind: a rounded square, a ring, a diagonal stroke with
# opacity, text-free so that fonts do not enter the comparison.
LOGO = """<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#4a8ff0"/><stop offset="1" stop-color="#1d4fa8"/></linearGradient></defs>
  <rect x="4" y="4" width="56" height="56" rx="10" fill="url(#g)"/>
  <circle cx="32" cy="32" r="17" fill="none" stroke="#fff" stroke-width="5"/>
  <path d="M12 52 L52 12" stroke="#ffcc00" stroke-width="3" opacity="0.7"/>
  <circle cx="32" cy="32" r="3" fill="#fff"/>
</svg>
"""


def timed(args, runs):
    """Median wall time in seconds and peak resident memory in KiB."""
    times, peak = [], 0
    for _ in range(runs):
        start = time.monotonic()
        result = subprocess.run(["/usr/bin/time", "-f", "%M", *args], capture_output=True, text=True)
        times.append(time.monotonic() - start)
        if result.returncode != 0:
            sys.exit(f"failed: {' '.join(args)}\n{result.stderr}")
        peak = max(peak, int(result.stderr.strip().splitlines()[-1]))
    return statistics.median(times), peak


def icon_images(path):
    """The largest-depth image of each size, as RGBA."""
    with open(path, "rb") as f:
        ico = IcoImagePlugin.IcoFile(f)
        return {w: ico.getimage((w, h)).convert("RGBA") for (w, h) in ico.sizes()}


def premultiplied(image):
    return [(r * a / 255, g * a / 255, b * a / 255, a) for r, g, b, a in image.getdata()]


def psnr(a, b):
    pa, pb = premultiplied(a), premultiplied(b)
    mse = sum((x - y) ** 2 for p, q in zip(pa, pb) for x, y in zip(p, q)) / (4 * len(pa))
    return math.inf if mse == 0 else 10 * math.log10(255 * 255 / mse)


def edge_strength(image):
    w, h = image.size
    px = image.load()

    def lum(x, y):
        r, g, b, a = px[x, y]
        a /= 255
        return (0.2126 * r + 0.7152 * g + 0.0722 * b) * a + 255 * (1 - a)

    total = 0.0
    for y in range(h):
        for x in range(w):
            if x + 1 < w:
                total += abs(lum(x + 1, y) - lum(x, y))
            if y + 1 < h:
                total += abs(lum(x, y + 1) - lum(x, y))
    return total / (w * h)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--converter", default=os.path.join(HERE, "..", "build", "cli", "gloxen-convert"))
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="gloxen-svg-bench-") as work:
        logo = os.path.join(work, "logo.svg")
        with open(logo, "w") as f:
            f.write(LOGO)
        direct = {}
        for size in SIZES:
            png = os.path.join(work, f"direct{size}.png")
            subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), logo, "-o", png], check=True)
            direct[size] = Image.open(png).convert("RGBA")

        ours_ico = os.path.join(work, "ours.ico")
        magick_ico = os.path.join(work, "magick.ico")
        ours = timed([options.converter, "--preset", "windows", "-o", ours_ico, logo], options.runs)
        magick = timed(["convert", logo, "-define", "icon:auto-resize=" + ",".join(map(str, SIZES)), magick_ico],
                       options.runs)
        print(f"SVG logo to the windows preset ({len(SIZES)} sizes), median of {options.runs} runs")
        print(f"{'tool':<14}{'time ms':>10}{'peak MiB':>10}")
        print(f"{'gloxen':<14}{ours[0] * 1000:>10.1f}{ours[1] / 1024:>10.1f}")
        print(f"{'ImageMagick':<14}{magick[0] * 1000:>10.1f}{magick[1] / 1024:>10.1f}")
        print(f"ratio gloxen/ImageMagick: time {ours[0] / magick[0]:.2f}, peak memory {ours[1] / magick[1]:.2f}")

        ours_images, magick_images = icon_images(ours_ico), icon_images(magick_ico)
        print("\nPSNR (dB) against a direct drawing at each size")
        print(f"{'size':>6}{'gloxen':>10}{'ImageMagick':>13}")
        for size in SIZES:
            print(f"{size:>6}{psnr(ours_images[size], direct[size]):>10.1f}"
                  f"{psnr(magick_images[size], direct[size]):>13.1f}")

        # One large drawing shrunk, against drawing at each size.
        shrunk = {}
        for kind in ("box", "lanczos"):
            path = os.path.join(work, f"shrunk-{kind}.ico")
            subprocess.run([options.converter, "--size", ",".join(map(str, SIZES[:-1])), "--depth", "32", "--alpha",
                            "keep", "--filter", kind, "-o", path, os.path.join(work, "direct256.png")], check=True)
            shrunk[kind] = icon_images(path)
        print("\nDrawn at each size (ours) against the 256 drawing shrunk: PSNR (dB) against the direct drawing,")
        print("and mean edge strength (levels per pixel)")
        print(f"{'size':>6}{'drawn PSNR':>12}{'box PSNR':>10}{'lanczos PSNR':>14}"
              f"{'drawn edge':>12}{'box edge':>10}{'lanczos edge':>14}")
        for size in SIZES[:-1]:
            print(f"{size:>6}{psnr(ours_images[size], direct[size]):>12.1f}"
                  f"{psnr(shrunk['box'][size], direct[size]):>10.1f}"
                  f"{psnr(shrunk['lanczos'][size], direct[size]):>14.1f}"
                  f"{edge_strength(ours_images[size]):>12.2f}"
                  f"{edge_strength(shrunk['box'][size]):>10.2f}"
                  f"{edge_strength(shrunk['lanczos'][size]):>14.2f}")


if __name__ == "__main__":
    main()
