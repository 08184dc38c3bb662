// pv-x11-probe: what the window tests need to see and do on the X server
// without a window manager (the test display has none).
//
//   pv-x11-probe display                  the name of the display it reached
//   pv-x11-probe find <title> <seconds>   id of the mapped top-level window with that title
//   pv-x11-probe info <id>                "<width> <height> <min-width> <min-height> <title>"
//   pv-x11-probe icon <id>                sizes of the window icon (_NET_WM_ICON), e.g. "32x32"
//   pv-x11-probe state <id>               "mapped" or "unmapped"
//   pv-x11-probe unmap <id>               takes the window off the screen, as minimizing does
//   pv-x11-probe close <id>               asks the window to close (WM_DELETE_WINDOW)
//   pv-x11-probe keys <id> <key>...       focuses the window and types each key,
//                                         e.g. "ctrl+a" "Return" (X keysym names)
//   pv-x11-probe click <id> <x> <y>       a left click at that point of the window
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The program's windows come and go while the probe walks the tree (GTK makes
// and destroys helper windows as it starts). A request on a window that has
// just gone must read as "not this window", not end the probe as Xlib's
// default handler would.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

std::string window_title(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

bool is_mapped(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

Window find_window(Display* display, const std::string& title) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children,
                    &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.width <= 10 || attributes.height <= 10) continue;
        if (window_title(display, children[i]) == title) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Presses and releases one key with its modifiers ("ctrl+shift+Tab"), as a
// keyboard would: through XTest, which toolkits cannot tell from real input.
bool type_key(Display* display, const std::string& combination) {
    std::vector<KeyCode> held;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = combination.find('+', start);
        std::string name =
            combination.substr(start, plus == std::string::npos ? plus : plus - start);
        if (name == "ctrl") name = "Control_L";
        if (name == "shift") name = "Shift_L";
        if (name == "alt") name = "Alt_L";
        const KeySym symbol = XStringToKeysym(name.c_str());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0) return false;
        held.push_back(code);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    for (KeyCode code : held) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "display") == 0) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            std::fprintf(stderr, "pv-x11-probe: cannot open the display\n");
            return 2;
        }
        std::printf("%s\n", DisplayString(display));
        XCloseDisplay(display);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: pv-x11-probe display|find|info|icon|state|unmap|close|keys|click ...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pv-x11-probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    const std::string command = argv[1];
    if (command == "find") {
        const double seconds = argc > 3 ? std::atof(argv[3]) : 10;
        for (int waited = 0; waited < seconds * 10; ++waited) {
            Window window = find_window(display, argv[2]);
            if (window != 0 && is_mapped(display, window)) {
                std::printf("%lu\n", window);
                return 0;
            }
            usleep(100000);
        }
        return 1;
    }
    const Window window = std::strtoul(argv[2], nullptr, 10);
    if (command == "info") {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) return 1;
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(display, window, &hints, &supplied);
        const bool has_min = (hints.flags & PMinSize) != 0;
        std::printf("%d %d %d %d %s\n", attributes.width, attributes.height,
                    has_min ? hints.min_width : 0, has_min ? hints.min_height : 0,
                    window_title(display, window).c_str());
    } else if (command == "icon") {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0,
                               1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) != Success ||
            data == nullptr) {
            return 1;
        }
        // CARDINALs arrive as longs: width, height, then width * height pixels.
        const long* values = reinterpret_cast<const long*>(data);
        std::string sizes;
        for (unsigned long i = 0; i + 1 < count;) {
            const long w = values[i], h = values[i + 1];
            sizes += (sizes.empty() ? "" : " ") + std::to_string(w) + "x" + std::to_string(h);
            i += 2 + static_cast<unsigned long>(w * h);
        }
        XFree(data);
        std::printf("%s\n", sizes.c_str());
    } else if (command == "state") {
        std::printf("%s\n", is_mapped(display, window) ? "mapped" : "unmapped");
    } else if (command == "unmap") {
        XUnmapWindow(display, window);
        XSync(display, False);
    } else if (command == "close") {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    } else if (command == "keys") {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        usleep(200000);
        for (int i = 3; i < argc; ++i) {
            if (!type_key(display, argv[i])) {
                std::fprintf(stderr, "pv-x11-probe: unknown key %s\n", argv[i]);
                return 2;
            }
            usleep(200000);
        }
    } else if (command == "click" && argc == 5) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), std::atoi(argv[3]),
                              std::atoi(argv[4]), &x, &y, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
        usleep(100000);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    } else {
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
