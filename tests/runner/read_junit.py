#!/usr/bin/env python3
"""Reads a JUnit document with a real XML parser and prints what it holds,
one element a line, indented by depth: the tag, the attributes in document
order and the text, each value as Python writes it (repr), so that the
runner's tests compare what a reader sees, not the bytes."""
import sys
import xml.etree.ElementTree as ElementTree


def show(element, depth, out):
    parts = [element.tag]
    parts += ["%s=%r" % (key, value) for key, value in element.attrib.items()]
    text = (element.text or "")
    if text.strip() or (text and element.tag not in ("testsuites", "testsuite", "testcase")):
        parts.append("text=%r" % text)
    out.append("  " * depth + " ".join(parts))
    for child in element:
        show(child, depth + 1, out)


def main():
    root = ElementTree.parse(sys.argv[1]).getroot()
    out = []
    show(root, 0, out)
    sys.stdout.reconfigure(encoding="utf-8")
    print("\n".join(out))


if __name__ == "__main__":
    main()
