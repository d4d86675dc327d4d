#!/usr/bin/env python3
"""Reads the runner's JSON summary with a strict parser (no NaN, no
duplicate keys) and prints it back sorted and in ASCII, so that the
runner's tests compare what a script sees."""
import json
import sys


def no_duplicates(pairs):
    keys = [key for key, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate keys: %r" % keys)
    return dict(pairs)


def refuse(value):
    raise ValueError("not JSON: %s" % value)


def main():
    with open(sys.argv[1], "rb") as f:
        data = json.loads(f.read().decode("utf-8"), object_pairs_hook=no_duplicates,
                          parse_constant=refuse)
    print(json.dumps(data, sort_keys=True, ensure_ascii=True))


if __name__ == "__main__":
    main()
