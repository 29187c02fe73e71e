"""Shows a StatusNotifierItem's menu as GTK tray hosts do (as libdbusmenu-gtk does): read over
D-Bus with com.canonical.dbusmenu GetLayout, each entry a menu item with its label and its
picture, by icon name from the icon theme when it has one, else from the PNG it carries.

Arguments: the item's bus name, its menu's object path, a submenu's label and the label of the
entry in it to highlight. Opens the menu, the submenu and highlights the entry, then prints one
line per entry of the submenu: "row<TAB>label<TAB>highlighted<TAB>x y w h of its picture<TAB>
x y w h of its label" (root pixels), then "ready", and stays until its input closes."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, Gio, GLib, Gtk  # noqa: E402

service, path, submenu_label, entry_label = sys.argv[1:5]

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
layout = bus.call_sync(service, path, "com.canonical.dbusmenu", "GetLayout",
                       GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
_, root = layout.unpack()

rows = {}  # submenu entry label -> (menu item, image, label)
submenus = {}


def picture(properties):
    if "icon-name" in properties and properties["icon-name"]:
        return Gtk.Image.new_from_icon_name(properties["icon-name"], Gtk.IconSize.MENU)
    if "icon-data" in properties:
        loader = GdkPixbuf.PixbufLoader()
        loader.write(bytes(properties["icon-data"]))
        loader.close()
        return Gtk.Image.new_from_pixbuf(loader.get_pixbuf())
    return Gtk.Image()


def build(children, parent_label):
    menu = Gtk.Menu()
    for _, properties, grandchildren in children:
        if properties.get("type") == "separator":
            menu.append(Gtk.SeparatorMenuItem())
            continue
        label_text = properties.get("label", "")
        item = Gtk.MenuItem()
        box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6)
        image = picture(properties)
        label = Gtk.Label(label=label_text.replace("_", ""), xalign=0)
        box.pack_start(image, False, False, 0)
        box.pack_start(label, True, True, 0)
        item.add(box)
        item.set_sensitive(properties.get("enabled", True))
        if grandchildren:
            sub = build(grandchildren, label_text)
            item.set_submenu(sub)
            submenus[label_text] = (item, sub)
        if parent_label == submenu_label:
            rows[label_text] = (item, image, label)
        menu.append(item)
    return menu


window = Gtk.Window(title="tray host")
window.move(0, 0)
bar = Gtk.MenuBar()
top = Gtk.MenuItem(label="Halterby")
top.set_submenu(build(root[2], ""))
bar.append(top)
window.add(bar)
window.show_all()


def extents(widget):
    allocation = widget.get_allocation()
    _, x, y = widget.get_window().get_origin()
    return "%d %d %d %d" % (x + allocation.x, y + allocation.y, allocation.width, allocation.height)


def report():
    for text, (item, image, label) in rows.items():
        highlighted = 1 if item.get_state_flags() & Gtk.StateFlags.PRELIGHT else 0
        print("row\t%s\t%d\t%s\t%s" % (text, highlighted, extents(image), extents(label)), flush=True)
    print("ready", flush=True)
    return False


def open_entry():
    bar.select_item(top)
    top.activate()
    mode_item, mode_menu = submenus[submenu_label]
    top.get_submenu().select_item(mode_item)
    mode_item.activate()
    # The host opens a submenu a moment after its item is chosen; the entry is highlighted
    # once it shows, and reported once it has been painted so.
    painted = []

    def after_paint(clock):
        if not painted:
            painted.append(True)
            GLib.idle_add(report)

    def shown(*_):
        mode_menu.select_item(rows[entry_label][0])
        mode_menu.get_toplevel().get_frame_clock().connect("after-paint", after_paint)
        mode_menu.queue_draw()
        return False

    mode_menu.connect("map", lambda *_: GLib.idle_add(shown))
    return False


window.connect("map-event", lambda *_: GLib.idle_add(open_entry))
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, lambda *_: Gtk.main_quit() if not sys.stdin.readline() else True)
Gtk.main()
