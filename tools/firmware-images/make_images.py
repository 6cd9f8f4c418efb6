#!/usr/bin/env python3
"""Makes the two stand-in shifter firmware images that ship with the front end.

The maker's binaries are not part of this repository. These stand-ins have the shape the updater
checks (vector table first, for the flash region above the unit's updater) and the sizes the front
end expects, so that the whole update can run against simulated units. They are not device firmware:
the reset handler only loops.

Usage:
  make_images.py OUT_DIR          write shifter-dorva.bin and shifter-kessa.bin into OUT_DIR
  make_images.py --check DIR      exit 1 unless the images in DIR are exactly what this script makes
"""

import hashlib
import struct
import sys
from pathlib import Path

BASE = 0x08001000
STACK_POINTER = 0x20005000
RESET_HANDLER = 0x0800133D  # Thumb address: bit 0 set
DEFAULT_HANDLER = 0x08001341
VECTORS = 76  # 16 core exceptions and 60 interrupts
RESERVED_VECTORS = {7, 8, 9, 10, 13}
BRANCH_TO_SELF = struct.pack("<H", 0xE7FE)  # Thumb "b ."
VERSION = "0.6"

MODELS = {
    # model code: (firmware name, hardware revision, image size)
    "shifter-dorva": ("QuorvelShifterDorva", "v1", 33984),
    "shifter-kessa": ("QuorvelShifterKessa", "v0", 33988),
}


def identity_template(model: str) -> str:
    name, hw, _ = MODELS[model]
    return (
        f"V {name} {VERSION} proto=1 model={model} hw={hw} uid=%s inputs=12 layers=4 "
        f"buttons=32 leds=2 fitted=3FF ledsfitted=%u updater=hid1 eeprom=%s"
    )


def filler(model: str, length: int) -> bytes:
    """Deterministic bytes that look like code to a transfer (few runs of 0xFF)."""
    out = bytearray()
    counter = 0
    while len(out) < length:
        out += hashlib.sha256(f"{model}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:length])


def make_image(model: str) -> bytes:
    size = MODELS[model][2]
    image = bytearray(filler(model, size))

    vectors = [STACK_POINTER, RESET_HANDLER]
    for index in range(2, VECTORS):
        vectors.append(0 if index in RESERVED_VECTORS else DEFAULT_HANDLER)
    image[0 : 4 * VECTORS] = struct.pack(f"<{VECTORS}I", *vectors)

    text = b"QUORVEL STAND-IN FIRMWARE\0" + identity_template(model).encode() + b"\0"
    start = 4 * VECTORS
    image[start : start + len(text)] = text

    for address in (RESET_HANDLER, DEFAULT_HANDLER):
        offset = (address & ~1) - BASE
        image[offset : offset + 2] = BRANCH_TO_SELF

    assert len(image) == size
    return bytes(image)


def matches(path: Path, expected: bytes) -> bool:
    try:
        return path.read_bytes() == expected
    except OSError:
        return False


def main(argv: list[str]) -> int:
    if len(argv) == 2 and argv[0] == "--check":
        folder = Path(argv[1])
        stale = [m for m in MODELS if not matches(folder / f"{m}.bin", make_image(m))]
        for model in stale:
            print(f"{folder / (model + '.bin')} differs from what make_images.py makes", file=sys.stderr)
        return 1 if stale else 0
    if len(argv) == 1:
        folder = Path(argv[0])
        folder.mkdir(parents=True, exist_ok=True)
        for model in MODELS:
            (folder / f"{model}.bin").write_bytes(make_image(model))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
