#!/usr/bin/env python3
"""A menu in a box from Python: open it with XBXX, print the choices into it with PRNT, close
it again with IMBOX from the image of the screen taken before the box was drawn. Prints the
screen with the box open and again once it is closed ("ascii" as argument for a terminal
without UTF-8)."""

import sys

import boxkit

ascii_only = sys.argv[1:] == ["ascii"]

with boxkit.PC() as pc:
    pc.ATT(0, 0, 24, 79, 0x17, "░")  # a shaded desktop to open the menu over
    pc.PRNT(0, 0, " Reports", 0x70)

    under = pc.SAVESCREEN(5, 10, 16, 51)  # the box and its shadow
    pc.XBXX(5, 10, 15, 50, 0x1E, 3, 0x08, "", 7)
    pc.PRNT(6, 12, "Choose a report", 0x1F)
    for row, choice in enumerate(["1  Sales by region", "2  Stock on hand", "3  Overdue accounts"], start=8):
        pc.PRNT(row, 14, choice, 0x1E)
    pc.PRNT(12, 14, "Esc  back", 0x1A)
    pc.ATT(8, 12, 8, 48, 0x70)  # the highlighted choice
    sys.stdout.write(pc.text(ascii=ascii_only))

    pc.IMBOX(5, 10, 16, 51, under, 3)
    sys.stdout.write(pc.text(ascii=ascii_only))
