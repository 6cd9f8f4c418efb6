#!/usr/bin/env python3
"""Checks that a front-end build carries every shipped firmware image unchanged.

Usage: check_bundle.py DIST_DIR FIRMWARE_DIR

Each FIRMWARE_DIR/<model>.bin must appear exactly once as DIST_DIR/assets/<model>-<tag>.bin, where the
tag is the eight characters the build adds, with the same bytes.
"""

import re
import sys
from pathlib import Path


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    assets = Path(argv[0]) / "assets"
    problems = []
    images = sorted(Path(argv[1]).glob("*.bin"))
    if not images:
        problems.append(f"no images in {argv[1]}")
    for image in images:
        pattern = re.compile(re.escape(image.stem) + r"-[A-Za-z0-9_-]{8}\.bin")
        found = [p for p in assets.glob(f"{image.stem}-*.bin") if pattern.fullmatch(p.name)]
        if len(found) != 1:
            problems.append(f"{image.name}: {len(found)} files in {assets} instead of one")
        elif found[0].read_bytes() != image.read_bytes():
            problems.append(f"{found[0]} differs from {image}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
