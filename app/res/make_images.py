#!/usr/bin/env python3
"""Draws the control panel's icons and bitmaps (our own simple artwork) and
writes them as .ico and .bmp files next to this script. Run it again after a
change; the files are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16-colour palette (the classic one), as (r, g, b).
PAL16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
         (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, DKBLUE, GREY, DKGREY, BLUE, CYAN, WHITE, YELLOW = 0, 4, 7, 8, 12, 14, 15, 11


def dib_header(w, h, bpp, colours, image_size):
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bpp, 0, image_size, 2835, 2835, colours, 0)


def rows_bytes(pixels, w, h, bpp):
    """Bottom-up rows, each padded to 4 bytes."""
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        if bpp == 4:
            for x in range(0, w, 2):
                hi = pixels[y][x]
                lo = pixels[y][x + 1] if x + 1 < w else 0
                row.append((hi << 4) | lo)
        elif bpp == 8:
            row.extend(pixels[y])
        elif bpp == 24:
            for (r, g, b) in pixels[y]:
                row.extend((b, g, r))
        elif bpp == 1:
            for x in range(0, w, 8):
                v = 0
                for i in range(8):
                    if x + i < w and pixels[y][x + i]:
                        v |= 0x80 >> i
                row.append(v)
        while len(row) % 4:
            row.append(0)
        out.extend(row)
    return bytes(out)


def palette_bytes(pal):
    return b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in pal)


def write_bmp(name, pixels, w, h, bpp, pal=None):
    bits = rows_bytes(pixels, w, h, bpp)
    palb = palette_bytes(pal) if pal else b''
    info = dib_header(w, h, bpp, len(pal) if pal else 0, len(bits))
    offset = 14 + len(info) + len(palb)
    data = struct.pack('<2sIHHI', b'BM', offset + len(bits), 0, 0, offset) + info + palb + bits
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def icon_image(pixels, size):
    """One 4-bit icon image: header of double height, colours, AND mask."""
    xor = rows_bytes(pixels, size, size, 4)
    mask = rows_bytes([[0] * size for _ in range(size)], size, size, 1)
    info = dib_header(size, size * 2, 4, 16, len(xor) + len(mask))
    return info + palette_bytes(PAL16) + xor + mask


def write_ico(name, images):
    header = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b'', b''
    for size, pixels in images:
        blob = icon_image(pixels, size)
        entries += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
        blobs += blob
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(header + entries + blobs)


def canvas(w, h, colour):
    return [[colour] * w for _ in range(h)]


def rect(px, x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            px[y][x] = colour


def panel_icon(size):
    """A monitor: a blue screen in a grey frame on a stand."""
    px = canvas(size, size, BLACK)
    s = size / 16.0
    rect(px, 0, int(1 * s), size, int(12 * s), DKGREY)
    rect(px, int(1 * s), int(2 * s), size - int(1 * s), int(11 * s), BLUE)
    rect(px, int(3 * s), int(4 * s), int(8 * s), int(6 * s), CYAN)
    rect(px, int(6 * s), int(12 * s), int(10 * s), int(14 * s), GREY)
    rect(px, int(4 * s), int(14 * s), int(12 * s), int(15 * s), GREY)
    return px


def question_icon(size):
    """A yellow disc with a dark question mark."""
    px = canvas(size, size, BLACK)
    c = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            if (x - c) ** 2 + (y - c) ** 2 <= (size / 2.0 - 1) ** 2:
                px[y][x] = YELLOW
    for (x0, y0, x1, y1) in [(11, 7, 21, 10), (18, 10, 21, 16), (14, 14, 19, 17), (14, 17, 17, 21), (14, 23, 17, 26)]:
        rect(px, x0, y0, x1, y1, DKBLUE)
    return px


def arrow_button(direction, state):
    """29 x 29 face of a position button; state: normal, selected, focused, disabled."""
    face = {'normal': GREY, 'selected': DKGREY, 'focused': GREY, 'disabled': GREY}[state]
    ink = {'normal': BLUE, 'selected': WHITE, 'focused': BLUE, 'disabled': DKGREY}[state]
    px = canvas(29, 29, face)
    light, dark = (DKGREY, WHITE) if state == 'selected' else (WHITE, DKGREY)
    rect(px, 0, 0, 29, 1, light)
    rect(px, 0, 0, 1, 29, light)
    rect(px, 0, 28, 29, 29, dark)
    rect(px, 28, 0, 29, 29, dark)
    if state == 'focused':
        for i in range(3, 26, 2):
            px[3][i] = px[25][i] = px[i][3] = px[i][25] = BLACK
    if direction == 'center':
        rect(px, 10, 10, 19, 19, ink)
        return px
    for i in range(7):  # a triangle pointing the button's way
        for j in range(-i, i + 1):
            x, y = {'up': (14 + j, 8 + i), 'down': (14 + j, 20 - i),
                    'left': (8 + i, 14 + j), 'right': (20 - i, 14 + j)}[direction]
            px[y][x] = ink
    return px


def logo():
    """178 x 62, 256 colours: a blue gradient band with three output bars."""
    pal = [(0, 0, i) for i in range(256)]
    pal[250], pal[251], pal[252], pal[253] = (255, 255, 255), (200, 40, 40), (40, 160, 60), (230, 200, 40)
    px = [[int(60 + 150 * x / 177) for x in range(178)] for _ in range(62)]
    for k, colour in enumerate((251, 252, 253)):
        for y in range(14 + k * 13, 22 + k * 13):
            for x in range(20, 20 + 45 * (k + 1)):
                px[y][x] = colour
    for y in range(4, 6):
        for x in range(6, 172):
            px[y][x] = 250
    return pal, px


def scale_icon(horizontal):
    w, h = (32, 16) if horizontal else (16, 32)
    px = [[(236, 233, 216)] * w for _ in range(h)]
    ink = (0, 64, 160)
    for i in range(6):
        for j in range(-i, i + 1):
            if horizontal:
                px[8 + j][i] = ink
                px[8 + j][31 - i] = ink
            else:
                px[i][8 + j] = ink
                px[31 - i][8 + j] = ink
    for k in range(6, 26):
        if horizontal:
            px[7][k] = px[8][k] = ink
        else:
            px[k][7] = px[k][8] = ink
    return w, h, px


def main():
    write_ico('panel.ico', [(16, panel_icon(16)), (32, panel_icon(32))])
    write_ico('keep_settings.ico', [(32, question_icon(32))])
    pal, px = logo()
    write_bmp('logo.bmp', px, 178, 62, 8, pal)
    for d in ('up', 'down', 'left', 'right', 'center'):
        for s in ('normal', 'selected', 'focused', 'disabled'):
            write_bmp('vga_%s_%s.bmp' % (d, s), arrow_button(d, s), 29, 29, 4, PAL16)
    for horizontal, name in ((True, 'h_scale.bmp'), (False, 'v_scale.bmp')):
        w, h, px = scale_icon(horizontal)
        write_bmp(name, px, w, h, 24)


if __name__ == '__main__':
    main()
