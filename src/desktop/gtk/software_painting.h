// How the web view paints on a machine without a GPU. Must run before the
// first web process starts: it inherits the environment.
#pragma once

namespace pv::desktop::gtk {

// True when the kernel offers a GPU render node (/dev/dri/renderD*).
bool has_gpu_render_node();

// Paints on the CPU when there is no GPU, unless the user chose a way of
// painting through WEBKIT_SKIA_ENABLE_CPU_RENDERING.
void prefer_cpu_painting_without_gpu();

}  // namespace pv::desktop::gtk
