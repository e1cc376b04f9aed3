#!/usr/bin/env python3
"""A small application of another make for the desktop tests: one window with one text field.

It reports on standard output, one line each: "focused" and "unfocused" as its window gains and
loses the keyboard focus, and "text <field text>" after every change of the field. It quits
when its standard input ends.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "Notes")
entry = Gtk.Entry()
window.add(entry)
entry.connect("changed", lambda field: say("text " + field.get_text()))
window.connect("focus-in-event", lambda *_: say("focused"))
window.connect("focus-out-event", lambda *_: say("unfocused"))
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *_: Gtk.main_quit())
window.show_all()
window.present()
Gtk.main()
