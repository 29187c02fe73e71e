"""Prints Halterby's accessibility tree as a screen reader sees it over AT-SPI, one node a line:
depth, role and name, separated by tabs. What is not showing (a hidden widget, a page not
shown) is left out, as a screen reader leaves it out.

With "--click ROLE NAME" it prints nothing and instead clicks the middle of the first showing
node with that role and name (as a user would, with xdotool), or exits with status 1 when there
is none."""
import subprocess
import sys

import pyatspi


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) or node.getRole() == pyatspi.ROLE_APPLICATION


def walk(node, depth, visit):
    try:
        role = node.getRoleName()
        name = node.name
        if not showing(node):
            return
    except Exception:  # a node that went away while being read
        return
    if visit(node, depth, role, name):
        return True
    for i in range(node.childCount):
        if walk(node.getChildAtIndex(i), depth + 1, visit):
            return True
    return False


def applications():
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.name.lower().startswith("halterby"):
            yield application


if len(sys.argv) == 4 and sys.argv[1] == "--click":
    wanted_role, wanted_name = sys.argv[2], sys.argv[3]

    def click(node, depth, role, name):
        if role != wanted_role or name != wanted_name:
            return False
        x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"],
                       check=True)
        return True

    sys.exit(0 if any(walk(a, 0, click) for a in applications()) else 1)

for application in applications():
    walk(application, 0, lambda node, depth, role, name: print("%d\t%s\t%s" % (depth, role, name)))
