#include "desktop/gtk/software_painting.h"

#include <glib.h>

#include <cstdlib>

namespace pv::desktop::gtk {

bool has_gpu_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    for (const char* name; !found && (name = g_dir_read_name(dir)) != nullptr;) {
        found = g_str_has_prefix(name, "renderD");
    }
    g_dir_close(dir);
    return found;
}

void prefer_cpu_painting_without_gpu() {
    // Without a render node WebKit's GPU painting still runs, on Mesa's
    // software rasteriser: Skia's shaders are compiled through LLVM while the
    // first frame waits, and the tiles are drawn on the CPU all the same.
    // Skia's own CPU painting shows the same page sooner, with about 50 MB
    // less in the web process. With a GPU, WebKit's choice stands, and a
    // value already in the environment is never overwritten: the program
    // itself reads no variable, it only leaves WebKit a default.
    if (has_gpu_render_node()) return;
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace pv::desktop::gtk
