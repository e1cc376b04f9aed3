#!/usr/bin/env python3
"""A small application of another make for the desktop tests: one window with one text field.

A second argument asks for that many menus of twenty items each above the field, as a real
editor has them; a third, "busy", makes it an application whose main loop is blocked most of
the time once its window is shown, so that it answers the accessibility bus late, and
"late-once-focused" one whose main loop is blocked for a while right after its window first
took the keyboard, as the desktop has just been told of it, and "hung" one whose main loop is
blocked for good soon after its window first took the keyboard, until its standard input ends.
It reports on
standard output, one line each: "stalled" as each of a busy application's stalls begins,
"hung" as a hung one's block begins, "focused" and "unfocused" as its window gains and
loses the keyboard focus, and "text <field text>" after every change of the field. It quits
when its standard input ends.
"""
import os
import select
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "Notes")
entry = Gtk.Entry()
menus = int(sys.argv[2]) if len(sys.argv) > 2 else 0
if menus:
    bar = Gtk.MenuBar()
    for m in range(menus):
        item = Gtk.MenuItem(label="Menu %d" % m)
        submenu = Gtk.Menu()
        for i in range(20):
            submenu.append(Gtk.MenuItem(label="Item %d.%d" % (m, i)))
        item.set_submenu(submenu)
        bar.append(item)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_start(bar, False, False, 0)
    box.pack_start(entry, False, False, 0)
    window.add(box)
else:
    window.add(entry)
entry.connect("changed", lambda field: say("text " + field.get_text()))
answers = sys.argv[3] if len(sys.argv) > 3 else "calm"
first_focus = True


def hang():
    say("hung")
    select.select([sys.stdin], [], [])
    os._exit(0)


def focused(*_):
    global first_focus
    say("focused")
    if first_focus:
        first_focus = False
        if answers == "late-once-focused":
            time.sleep(1.5)
        elif answers == "hung":
            GLib.timeout_add(100, hang)


# After the toolkit's own handling, so that the field's focus state is what the report says.
window.connect_after("focus-in-event", focused)
window.connect_after("focus-out-event", lambda *_: say("unfocused"))
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *_: Gtk.main_quit())
window.show_all()
window.present()
if answers == "busy":
    def stall():
        say("stalled")
        time.sleep(4.9)
        return True

    GLib.timeout_add(100, stall)
    say("busy")
Gtk.main()
