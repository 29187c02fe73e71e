"""Prints Halterby's accessibility tree as a screen reader sees it over AT-SPI, one node a line:
depth, role and name, separated by tabs."""
import pyatspi


def walk(node, depth):
    try:
        role = node.getRoleName()
        name = node.name
    except Exception:  # a node that went away while being read
        return
    print("%d\t%s\t%s" % (depth, role, name))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1)


for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name.lower().startswith("halterby"):
        walk(application, 0)
