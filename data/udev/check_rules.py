#!/usr/bin/env python3
"""Checks the udev rules file: it grants the local user access to exactly the units' two USB devices.

Usage: check_rules.py RULES_FILE          the file must pass
       check_rules.py --self-test FILE    each planted fault in a copy of the file must be caught
"""
import re
import sys

# (subsystem, vendor id, product id) as sysfs spells them: the running unit's serial port and its updater.
WANTED = {("tty", "0483", "5740"), ("hidraw", "1209", "beba")}
ALLOWED_MATCHES = {"SUBSYSTEM", "ATTRS{idVendor}", "ATTRS{idProduct}"}
TOKEN = re.compile(r'\s*([A-Za-z_]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,|$)')


def parse(line):
    """The rule's (key, operator, value) triples, or None when the line is not well formed."""
    triples, at = [], 0
    while at < len(line):
        match = TOKEN.match(line, at)
        if not match:
            return None
        triples.append(match.groups())
        at = match.end()
    return triples


def problems(text):
    found, granted = [], set()
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        triples = parse(line)
        if triples is None:
            found.append(f"line {number}: not a well-formed rule")
            continue
        matches = {key: value for key, op, value in triples if op == "=="}
        actions = [(key, op, value) for key, op, value in triples if op != "=="]
        if set(matches) != ALLOWED_MATCHES or len(matches) != len(triples) - len(actions):
            found.append(f"line {number}: must match exactly SUBSYSTEM, idVendor and idProduct with ==")
            continue
        if any(re.search(r"[*?\[|]", value) for value in matches.values()):
            found.append(f"line {number}: patterns would match more than one device")
        if actions != [("TAG", "+=", "uaccess")]:
            found.append(f'line {number}: the only action must be TAG+="uaccess"')
        granted.add((matches["SUBSYSTEM"], matches["ATTRS{idVendor}"], matches["ATTRS{idProduct}"]))
    if granted != WANTED:
        found.append(f"grants {sorted(granted)}, wanted exactly {sorted(WANTED)}")
    return found


def on_rule(text, old, new):
    """Replaces `old` in the first rule line that has it, leaving comments alone."""
    lines = text.splitlines(keepends=True)
    for i, line in enumerate(lines):
        if not line.lstrip().startswith("#") and old in line:
            lines[i] = line.replace(old, new, 1)
            break
    return "".join(lines)


PLANTED = [
    ("upper-case product id, which sysfs never reports", lambda t: t.replace('"beba"', '"BEBA"')),
    ("the tag missing", lambda t: on_rule(t, ', TAG+="uaccess"', "")),
    ("a mode for everyone", lambda t: on_rule(t, 'TAG+="uaccess"', 'MODE="0666"')),
    ("a mode on top of the tag", lambda t: on_rule(t, 'TAG+="uaccess"', 'TAG+="uaccess", MODE="0666"')),
    ("a pattern for the product", lambda t: t.replace('"5740"', '"57*"')),
    ("a third device", lambda t: t + 'SUBSYSTEM=="tty", ATTRS{idVendor}=="0483", ATTRS{idProduct}=="df11", TAG+="uaccess"\n'),
    ("the updater dropped", lambda t: "\n".join(l for l in t.splitlines() if "1209" not in l)),
    ("no subsystem", lambda t: t.replace('SUBSYSTEM=="hidraw", ', "")),
    ("usb instead of hidraw", lambda t: t.replace('"hidraw"', '"usb"')),
    ("an assignment instead of a match", lambda t: t.replace('ATTRS{idVendor}=="1209"', 'ATTRS{idVendor}="1209"')),
]


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        text = open(argv[2], encoding="utf-8").read()
        missed = [name for name, plant in PLANTED if not problems(plant(text))]
        for name in missed:
            print(f"planted fault not caught: {name}")
        return 1 if missed else 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = problems(open(argv[1], encoding="utf-8").read())
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
