// The GTK 3 + WebKitGTK 4.1 backend of the desktop application.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "desktop/application.h"
#include "desktop/gtk/app_origin.h"
#include "desktop/gtk/gtk_facilities.h"
#include "desktop/gtk/script_message_replies.h"

namespace pv::desktop::gtk {

class WebViewApplication final : public Application {
  public:
    WebViewApplication(ApplicationContext context, ApplicationHandlers handlers,
                       ApplicationOptions options,
                       std::unique_ptr<SingleInstanceListener> listener);
    ~WebViewApplication() override;

    const ApplicationContext& context() const override { return context_; }
    ManagedState& managed_state() override { return state_; }
    Result<std::string, std::string> resolve_resource(std::string_view name) override;
    std::optional<std::string> app_data_dir() override;
    void focus_window(std::string_view label) override;
    void exit() override;
    void restart_after_exit() override;
    int run() override;

  private:
    struct Window {
        std::string label;
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
    };

    void create_web_context();
    void create_window(const WindowConfig& config);
    void handle_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);
    void serve(WebKitURISchemeRequest* request);
    void quit_loop();

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer window);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_window_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_second_launch(gint fd, GIOCondition, gpointer self);
    static gboolean on_quit_signal(gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

    ApplicationContext context_;
    ApplicationHandlers handlers_;
    ApplicationOptions options_;
    std::unique_ptr<SingleInstanceListener> listener_;
    ManagedState state_;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    std::unique_ptr<GtkFacilities> facilities_;
    std::shared_ptr<ScriptMessageReplies> replies_ = ScriptMessageReplies::create();
    std::atomic<bool> restart_requested_{false};
    bool loop_running_ = false;
    bool quit_pending_ = false;
    std::string resource_error_;
};

}  // namespace pv::desktop::gtk
