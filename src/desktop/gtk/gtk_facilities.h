// The facility commands on GTK: the native open dialog (GtkFileChooserNative,
// which goes through the desktop portal when there is one), the base
// directories from GLib, and revealing an item through the freedesktop file
// manager interface over D-Bus, else opening its parent folder.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "desktop/ipc_bridge.h"
#include "desktop/scripted_dialog_answers.h"

namespace pv::desktop::gtk {

class GtkFacilities final : public Facilities {
  public:
    explicit GtkFacilities(GtkWindow* parent,
                           std::optional<ScriptedDialogAnswers> scripted = std::nullopt)
        : parent_(parent), scripted_(std::move(scripted)) {}
    void set_parent(GtkWindow* parent) { parent_ = parent; }

    void open_dialog(const DialogOptions& options, std::shared_ptr<Resolver> resolver) override;
    Result<std::string, std::string> resolve_directory(BaseDirectory directory) override;
    void reveal_items(std::vector<std::string> paths, std::shared_ptr<Resolver> resolver) override;

  private:
    GtkWindow* parent_;
    // Set only in automation mode: dialogs answer from the test's list.
    std::optional<ScriptedDialogAnswers> scripted_;
};

// A case-insensitive glob for one extension ("xml" -> "*.[xX][mM][lL]").
std::string extension_pattern(std::string_view extension);

}  // namespace pv::desktop::gtk
