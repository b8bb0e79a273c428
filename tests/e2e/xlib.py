"""A thin ctypes binding to the few Xlib calls the harness needs: fast screen grabs,
window properties and geometry, and a request to the window manager. Errors (a window that vanished) never abort: they turn
into None or empty answers."""

import ctypes
import ctypes.util

_lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Display_p = ctypes.c_void_p
Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", Window), ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", Display_p), ("window", Window), ("message_type", Atom),
        ("format", ctypes.c_int), ("l", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _sig(name, res, *args):
    f = getattr(_lib, name)
    f.restype = res
    f.argtypes = list(args)
    return f


XOpenDisplay = _sig("XOpenDisplay", Display_p, ctypes.c_char_p)
XCloseDisplay = _sig("XCloseDisplay", ctypes.c_int, Display_p)
XDefaultRootWindow = _sig("XDefaultRootWindow", Window, Display_p)
XDefaultScreen = _sig("XDefaultScreen", ctypes.c_int, Display_p)
XDisplayWidth = _sig("XDisplayWidth", ctypes.c_int, Display_p, ctypes.c_int)
XDisplayHeight = _sig("XDisplayHeight", ctypes.c_int, Display_p, ctypes.c_int)
XGetImage = _sig("XGetImage", ctypes.POINTER(XImage), Display_p, Window, ctypes.c_int,
                 ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int)
XFree = _sig("XFree", ctypes.c_int, ctypes.c_void_p)
XInternAtom = _sig("XInternAtom", Atom, Display_p, ctypes.c_char_p, ctypes.c_int)
XGetAtomName = _sig("XGetAtomName", ctypes.c_void_p, Display_p, Atom)
XGetWindowProperty = _sig(
    "XGetWindowProperty", ctypes.c_int, Display_p, Window, Atom, ctypes.c_long, ctypes.c_long,
    ctypes.c_int, Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p))
XGetWindowAttributes = _sig("XGetWindowAttributes", ctypes.c_int, Display_p, Window,
                            ctypes.POINTER(XWindowAttributes))
XTranslateCoordinates = _sig(
    "XTranslateCoordinates", ctypes.c_int, Display_p, Window, Window, ctypes.c_int,
    ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(Window))
XQueryTree = _sig("XQueryTree", ctypes.c_int, Display_p, Window, ctypes.POINTER(Window),
                  ctypes.POINTER(Window), ctypes.POINTER(ctypes.POINTER(Window)),
                  ctypes.POINTER(ctypes.c_uint))
XSync = _sig("XSync", ctypes.c_int, Display_p, ctypes.c_int)
XCreateSimpleWindow = _sig("XCreateSimpleWindow", Window, Display_p, Window, ctypes.c_int,
                           ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_ulong)
XDestroyWindow = _sig("XDestroyWindow", ctypes.c_int, Display_p, Window)
XSendEvent = _sig("XSendEvent", ctypes.c_int, Display_p, Window, ctypes.c_int, ctypes.c_long,
                  ctypes.POINTER(XEvent))
XSetErrorHandler = _sig("XSetErrorHandler", ctypes.c_void_p, _ErrorHandler)

_errors = [0]


@_ErrorHandler
def _on_error(_display, _event):
    _errors[0] += 1
    return 0


XSetErrorHandler(_on_error)

ZPixmap = 2
IsViewable = 2


class Image:
    """RGB pixels, 3 bytes each, rows top to bottom."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def px(self, x, y):
        o = (y * self.width + x) * 3
        return tuple(self.rgb[o:o + 3])

    def crop(self, x, y, w, h):
        out = bytearray(w * h * 3)
        for r in range(h):
            s = ((y + r) * self.width + x) * 3
            out[r * w * 3:(r + 1) * w * 3] = self.rgb[s:s + w * 3]
        return Image(w, h, out)

    def to_ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(self.rgb)


class Display:
    def __init__(self, name):
        self.name = name
        self.dpy = XOpenDisplay(name.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + name)
        self.root = XDefaultRootWindow(self.dpy)
        scr = XDefaultScreen(self.dpy)
        self.width = XDisplayWidth(self.dpy, scr)
        self.height = XDisplayHeight(self.dpy, scr)
        self._atoms = {}

    def close(self):
        if self.dpy:
            XCloseDisplay(self.dpy)
            self.dpy = None

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = XInternAtom(self.dpy, name.encode(), 0)
        return self._atoms[name]

    def atom_name(self, atom):
        p = XGetAtomName(self.dpy, atom)
        if not p:
            return None
        s = ctypes.string_at(p).decode()
        XFree(p)
        return s

    def grab(self, x=0, y=0, w=None, h=None):
        """The screen's pixels in a rectangle, clipped to the screen."""
        w = self.width - x if w is None else w
        h = self.height - y if h is None else h
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        if x1 <= x0 or y1 <= y0:
            raise ValueError("rectangle off screen")
        img = XGetImage(self.dpy, self.root, x0, y0, x1 - x0, y1 - y0, 0xFFFFFFFF, ZPixmap)
        if not img:
            raise RuntimeError("XGetImage failed")
        try:
            im = img.contents
            if im.bits_per_pixel != 32:
                raise RuntimeError("unexpected %d bits per pixel" % im.bits_per_pixel)
            iw, ih, bpl = im.width, im.height, im.bytes_per_line
            raw = ctypes.string_at(im.data, bpl * ih)
            if bpl != iw * 4:
                raw = b"".join(raw[r * bpl:r * bpl + iw * 4] for r in range(ih))
            rgb = bytearray(iw * ih * 3)
            shifts = [m.bit_length() - 8 for m in (im.red_mask, im.green_mask, im.blue_mask)]
            little = im.byte_order == 0
            # Byte positions of R, G, B inside each little- or big-endian 32-bit pixel.
            pos = [(s // 8) if little else (3 - s // 8) for s in shifts]
            rgb[0::3] = raw[pos[0]::4]
            rgb[1::3] = raw[pos[1]::4]
            rgb[2::3] = raw[pos[2]::4]
        finally:
            XFree(ctypes.cast(img.contents.data, ctypes.c_void_p))
            XFree(ctypes.cast(img, ctypes.c_void_p))
        return Image(iw, ih, rgb)

    def prop(self, win, name, req_type=0):
        """(type name, format, items) or None. Items: ints for format 32/16, bytes for 8."""
        atype, afmt = Atom(), ctypes.c_int()
        nitems, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        before = _errors[0]
        rc = XGetWindowProperty(self.dpy, win, self.atom(name), 0, 1 << 20, 0, req_type,
                                ctypes.byref(atype), ctypes.byref(afmt), ctypes.byref(nitems),
                                ctypes.byref(after), ctypes.byref(data))
        if rc != 0 or _errors[0] != before or not atype.value:
            if data.value:
                XFree(data)
            return None
        n, fmt = nitems.value, afmt.value
        if fmt == 32:
            items = list((ctypes.c_ulong * n).from_address(data.value)) if n else []
        elif fmt == 16:
            items = list((ctypes.c_ushort * n).from_address(data.value)) if n else []
        else:
            items = ctypes.string_at(data.value, n) if n else b""
        if data.value:
            XFree(data)
        return self.atom_name(atype.value), fmt, items

    def prop_ints(self, win, name):
        p = self.prop(win, name)
        return p[2] if p and p[1] == 32 else []

    def prop_atoms(self, win, name):
        return [self.atom_name(a) for a in self.prop_ints(win, name)]

    def window_name(self, win):
        for name in ("_NET_WM_NAME", "WM_NAME"):
            p = self.prop(win, name)
            if p and p[1] == 8:
                return p[2].decode("utf-8", "replace")
        return None

    def window_pid(self, win):
        v = self.prop_ints(win, "_NET_WM_PID")
        return v[0] if v else None

    def client_list(self):
        """The windows the window manager manages, oldest first."""
        return self.prop_ints(self.root, "_NET_CLIENT_LIST")

    def attributes(self, win):
        a = XWindowAttributes()
        before = _errors[0]
        if not XGetWindowAttributes(self.dpy, win, ctypes.byref(a)) or _errors[0] != before:
            return None
        return a

    def viewable(self, win):
        a = self.attributes(win)
        return bool(a and a.map_state == IsViewable)

    def geometry(self, win):
        """(x, y, width, height) of the window's inside, in root coordinates, or None."""
        a = self.attributes(win)
        if a is None:
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
        before = _errors[0]
        ok = XTranslateCoordinates(self.dpy, win, self.root, 0, 0, ctypes.byref(x),
                                   ctypes.byref(y), ctypes.byref(child))
        if not ok or _errors[0] != before:
            return None
        return x.value, y.value, a.width, a.height

    def tree(self, win):
        """(parent, children bottom to top) or (None, [])."""
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        n = ctypes.c_uint()
        before = _errors[0]
        ok = XQueryTree(self.dpy, win, ctypes.byref(root), ctypes.byref(parent),
                        ctypes.byref(children), ctypes.byref(n))
        if not ok or _errors[0] != before:
            return None, []
        kids = [children[i] for i in range(n.value)]
        if children:
            XFree(ctypes.cast(children, ctypes.c_void_p))
        return parent.value, kids

    def descendants(self, win):
        out = []
        for c in self.tree(win)[1]:
            out.append(c)
            out.extend(self.descendants(c))
        return out

    def sync(self):
        XSync(self.dpy, 0)

    def create_window(self):
        """A small unmapped top-level window."""
        return XCreateSimpleWindow(self.dpy, self.root, 0, 0, 100, 100, 0, 0, 0)

    def destroy_window(self, win):
        XDestroyWindow(self.dpy, win)
        self.sync()

    def send_root_message(self, win, name):
        """A client message about `win`, with no data, to the window manager, as EWMH has it."""
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = win
        ev.xclient.message_type = self.atom(name)
        ev.xclient.format = 32
        # SubstructureRedirectMask | SubstructureNotifyMask
        XSendEvent(self.dpy, self.root, 0, (1 << 20) | (1 << 19), ctypes.byref(ev))
        self.sync()
