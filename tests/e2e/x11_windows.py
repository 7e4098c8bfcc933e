"""Reads the X server's top-level windows and their titles (ctypes over libX11, standard library only).

The GTK window title is not the document title, and WebDriver reports only the latter, so the tests read
the title that the window manager would show (_NET_WM_NAME) straight from the X server that runs the program.
"""

import ctypes
import ctypes.util
import time

_lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_lib.XOpenDisplay.restype = ctypes.c_void_p
_lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_lib.XDefaultRootWindow.restype = ctypes.c_ulong
_lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_lib.XInternAtom.restype = ctypes.c_ulong
_lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_lib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                    ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
_lib.XFree.argtypes = [ctypes.c_void_p]
_lib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_ulong)]
_lib.XCloseDisplay.argtypes = [ctypes.c_void_p]

# Windows come and go while the tree is read; Xlib's default handler would end the test process on the
# resulting BadWindow errors, so they are ignored (the calls then report failure, which is handled).
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_lib.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))


def _read_property(display, window, atom, length, expected_format, convert):
    """Reads a window property and hands its data to `convert`; None when it is absent or of another format."""
    actual_type = ctypes.c_ulong()
    actual_format = ctypes.c_int()
    count = ctypes.c_ulong()
    after = ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    status = _lib.XGetWindowProperty(display, window, atom, 0, length, 0, 0, ctypes.byref(actual_type),
                                     ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data))
    if status != 0 or not data:
        return None
    try:
        if actual_format.value != expected_format:
            return None
        return convert(data, count.value)
    finally:
        _lib.XFree(data)


def _property_cardinal(display, window, atom):
    # Xlib hands 32-bit items as longs.
    return _read_property(display, window, atom, 1, 32,
                          lambda data, count: ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count else None)


def _property_cardinals(display, window, atom, length):
    # Xlib hands 32-bit items as longs, which a client may have filled sign-extended.
    return _read_property(display, window, atom, length, 32,
                          lambda data, count: [value & 0xFFFFFFFF for value in
                                               ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count]])


def _property_text(display, window, atom):
    return _read_property(display, window, atom, 4096, 8,
                          lambda data, count: bytes(data[i] for i in range(count)).decode("utf-8", "replace"))


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
_lib.XFlush.argtypes = [ctypes.c_void_p]
_CLIENT_MESSAGE = 33


def window_titles():
    """The _NET_WM_NAME of every window on the display that has one."""
    return [title for _, title in windows()]


def close_window(window):
    """Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
    display = _lib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = _Event()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = _lib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = _lib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        _lib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        _lib.XFlush(display)
    finally:
        _lib.XCloseDisplay(display)


def window_icon(window):
    """The window's _NET_WM_ICON as a list of its images (width, height, ARGB pixels), or None when absent."""
    display = _lib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        values = _property_cardinals(display, window, _lib.XInternAtom(display, b"_NET_WM_ICON", 0), 1 << 20)
    finally:
        _lib.XCloseDisplay(display)
    if values is None:
        return None
    images = []
    while len(values) >= 2:
        width, height = values[0], values[1]
        images.append((width, height, values[2:2 + width * height]))
        values = values[2 + width * height:]
    return images


def window_origin(window):
    """Where the window's top-left corner is on the screen, as (x, y)."""
    display = _lib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not _lib.XTranslateCoordinates(display, window, _lib.XDefaultRootWindow(display), 0, 0, ctypes.byref(x),
                                          ctypes.byref(y), ctypes.byref(child)):
            raise RuntimeError("the window is not on the screen")
        return x.value, y.value
    finally:
        _lib.XCloseDisplay(display)


def windows():
    """(window id, _NET_WM_NAME) of every window on the display that has a title."""
    return [(window, title) for window, title, _ in windows_with_pids()]


def windows_with_pids():
    """(window id, _NET_WM_NAME, _NET_WM_PID or None) of every window on the display that has a title."""
    display = _lib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        atom = _lib.XInternAtom(display, b"_NET_WM_NAME", 0)
        pid_atom = _lib.XInternAtom(display, b"_NET_WM_PID", 0)
        titles = []
        pending = [_lib.XDefaultRootWindow(display)]
        while pending:
            window = pending.pop()
            title = _property_text(display, window, atom)
            if title is not None:
                titles.append((window, title, _property_cardinal(display, window, pid_atom)))
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children = ctypes.POINTER(ctypes.c_ulong)()
            count = ctypes.c_uint()
            if _lib.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                               ctypes.byref(count)):
                pending.extend(children[i] for i in range(count.value))
                if children:
                    _lib.XFree(children)
        return titles
    finally:
        _lib.XCloseDisplay(display)


def wait_for_display(timeout=20):
    """Waits until the X server accepts clients, so that a program started next can open its window."""
    deadline = time.monotonic() + timeout
    while True:
        display = _lib.XOpenDisplay(None)
        if display:
            _lib.XCloseDisplay(display)
            return
        if time.monotonic() > deadline:
            raise RuntimeError("the X display did not become ready")
        time.sleep(0.02)
