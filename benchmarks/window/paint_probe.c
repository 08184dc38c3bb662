/* Watches a program's window on the X server from outside, the same way for
 * every program: it finds the mapped top-level window whose _NET_WM_PID is
 * the given process, then reads one rectangle of its pixels every few
 * milliseconds.
 *
 *   paint-probe settle <pid> <x> <y> <w> <h> <out-file> <quiet-seconds> <timeout>
 *       waits until the rectangle has not changed for <quiet-seconds> and
 *       writes its pixels to <out-file> (the settled look)
 *   paint-probe watch <pid> <x> <y> <w> <h> <settled-file> <timeout>
 *       prints, as CLOCK_MONOTONIC seconds, when the window was mapped and
 *       when the rectangle first matched the settled look:
 *       "mapped <t> painted <t>"
 *
 * Exit status 0 when everything was seen, 1 on a time-out (watch then says
 * what it saw: "mapped none" or "mapped <t> painted none"), 2 on misuse.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Windows come and go while the tree is walked (GTK's helper windows): a
 * request on one that has gone reads as "not this window". */
static int ignore_x_error(Display *display, XErrorEvent *event) {
    (void)display, (void)event;
    return 0;
}

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static long window_pid(Display *display, Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1,
                           False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != NULL) {
        if (count == 1) pid = *(long *)data;
        XFree(data);
    }
    return pid;
}

static Window find_mapped_window(Display *display, long pid) {
    Window root, parent, *children = NULL, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.map_state != IsViewable || attributes.width <= 10) continue;
        if (window_pid(display, children[i]) == pid) found = children[i];
    }
    if (children != NULL) XFree(children);
    return found;
}

struct Rect {
    int x, y, w, h;
};

/* The rectangle's pixels as 4 bytes each, or NULL while the window cannot
 * be read (not yet sized, or gone). */
static unsigned char *grab(Display *display, Window window, struct Rect r) {
    XImage *image = XGetImage(display, window, r.x, r.y, (unsigned)r.w, (unsigned)r.h, AllPlanes,
                              ZPixmap);
    if (image == NULL) return NULL;
    unsigned char *pixels = malloc((size_t)r.w * (size_t)r.h * 4);
    for (int row = 0; row < r.h; ++row) {
        for (int col = 0; col < r.w; ++col) {
            unsigned long p = XGetPixel(image, col, row);
            unsigned char *out = pixels + ((size_t)row * (size_t)r.w + (size_t)col) * 4;
            out[0] = (unsigned char)(p >> 16), out[1] = (unsigned char)(p >> 8);
            out[2] = (unsigned char)p, out[3] = 0;
        }
    }
    XDestroyImage(image);
    return pixels;
}

/* Anti-aliasing may differ by a step or two between frames of the same
 * look; a pixel counts as different only past a margin, and the look as
 * matched while at most one pixel in 500 differs. */
static int same_look(const unsigned char *a, const unsigned char *b, size_t pixels) {
    size_t differing = 0;
    for (size_t i = 0; i < pixels * 4; i += 4) {
        for (int c = 0; c < 3; ++c) {
            if (abs((int)a[i + c] - (int)b[i + c]) > 40) {
                ++differing;
                break;
            }
        }
    }
    return differing * 500 <= pixels;
}

static int uniform(const unsigned char *a, size_t pixels) {
    for (size_t i = 4; i < pixels * 4; i += 4) {
        if (memcmp(a, a + i, 3) != 0) return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    const int settle = argc == 10 && strcmp(argv[1], "settle") == 0;
    const int watch = argc == 9 && strcmp(argv[1], "watch") == 0;
    if (!settle && !watch) {
        fprintf(stderr, "usage: paint-probe settle|watch <pid> <x> <y> <w> <h> <file> ...\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "paint-probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    const long pid = atol(argv[2]);
    const struct Rect r = {atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6])};
    const char *file = argv[7];
    const size_t pixels = (size_t)r.w * (size_t)r.h;
    const double deadline = now() + atof(argv[settle ? 9 : 8]);

    Window window = 0;
    while (window == 0) {
        if (now() > deadline) {
            if (watch) printf("mapped none\n");
            return 1;
        }
        window = find_mapped_window(display, pid);
        if (window == 0) usleep(2000);
    }
    const double mapped = now();

    if (settle) {
        const double quiet = atof(argv[8]);
        unsigned char *last = NULL;
        double since = now();
        for (;;) {
            unsigned char *current = grab(display, window, r);
            if (current == NULL || last == NULL || memcmp(current, last, pixels * 4) != 0) {
                free(last);
                last = current;
                since = now();
            } else {
                free(current);
                if (now() - since >= quiet && !uniform(last, pixels)) break;
            }
            if (now() > deadline) return 1;
            usleep(50000);
        }
        FILE *out = fopen(file, "wb");
        if (out == NULL || fwrite(last, 4, pixels, out) != pixels || fclose(out) != 0) return 1;
        return 0;
    }

    unsigned char *settled = malloc(pixels * 4);
    FILE *in = fopen(file, "rb");
    if (in == NULL || fread(settled, 4, pixels, in) != pixels) {
        fprintf(stderr, "paint-probe: cannot read %s\n", file);
        return 2;
    }
    fclose(in);
    double painted = 0;
    while (painted == 0) {
        if (now() > deadline) {
            printf("mapped %.4f painted none\n", mapped);
            return 1;
        }
        const double at = now();
        unsigned char *current = grab(display, window, r);
        if (current != NULL && same_look(current, settled, pixels)) painted = at;
        free(current);
        usleep(3000);
    }
    printf("mapped %.4f painted %.4f\n", mapped, painted);
    return 0;
}
