#include "desktop/gtk/webview_application.h"

#include <glib-unix.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <optional>

#include "desktop/gtk/software_painting.h"
#include "desktop/message_bounds.h"
#include "desktop/paths.h"
#include "desktop/restart.h"

namespace pv::desktop::gtk {
namespace {

constexpr const char* kMessageHandler = "palvatrenook";

void scheme_error(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

bool is_system_handled_link(const char* uri) {
    return g_str_has_prefix(uri, "mailto:");
}

// The posted value as JSON text, measured first in its own context (the one
// WebKit made for the message, where no script of the page runs), so the
// main loop never writes out a value that holds the same part many times
// over. None when it is larger or nests deeper than any call; empty when it
// has no JSON text.
std::optional<std::string> message_json(JSCValue* value) {
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* convert = jsc_context_evaluate(context, message_to_json_script().c_str(), -1);
    JSCValue* result =
        convert ? jsc_value_function_call(convert, JSC_TYPE_VALUE, value, G_TYPE_NONE) : nullptr;
    std::optional<std::string> text = std::string();
    if (result && jsc_value_is_string(result)) {
        char* written = jsc_value_to_string(result);
        if (written) text = written;
        g_free(written);
    } else if (result && jsc_value_is_null(result)) {
        text.reset();
    }
    if (result) g_object_unref(result);
    if (convert) g_object_unref(convert);
    if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
    return text;
}

}  // namespace

WebViewApplication::WebViewApplication(ApplicationContext context, ApplicationHandlers handlers,
                                       ApplicationOptions options,
                                       std::unique_ptr<SingleInstanceListener> listener)
    : context_(std::move(context)),
      handlers_(std::move(handlers)),
      options_(options),
      listener_(std::move(listener)) {}

WebViewApplication::~WebViewApplication() {
    if (web_context_ != nullptr) g_object_unref(web_context_);
}

Result<std::string, std::string> WebViewApplication::resolve_resource(std::string_view name) {
    return desktop::resolve_resource(name);
}

std::optional<std::string> WebViewApplication::app_data_dir() {
    return desktop::app_data_dir(context_.config.identifier);
}

void WebViewApplication::focus_window(std::string_view label) {
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    GtkWindow* window = GTK_WINDOW(found->second->window);
    // Each request stands alone; none of them reports a failure to wait on.
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
}

void WebViewApplication::quit_loop() {
    quit_pending_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
}

void WebViewApplication::exit() {
    g_idle_add(
        [](gpointer self) -> gboolean {
            static_cast<WebViewApplication*>(self)->quit_loop();
            return G_SOURCE_REMOVE;
        },
        this);
}

void WebViewApplication::restart_after_exit() {
    restart_requested_ = true;
    exit();
}

void WebViewApplication::create_web_context() {
    web_context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context_, kScheme, on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started),
                         this);
    }
}

void WebViewApplication::create_window(const WindowConfig& config) {
    auto window = std::make_unique<Window>();
    window->label = config.label;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                           nullptr);
    g_signal_connect(
        content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
        G_CALLBACK(on_script_message), window.get());
    // Before any script of the page: a message too large or too deep for
    // any call is refused before WebKit's own serialiser sees it.
    WebKitUserScript* guard = webkit_user_script_new(
        page_message_guard_script(kMessageHandler).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, guard);
    webkit_user_script_unref(guard);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_javascript(settings, TRUE);

    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                "user-content-manager", content, "settings",
                                                settings, "is-controlled-by-automation",
                                                options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_set_data(G_OBJECT(window->view), "pv-application", this);
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // A file dropped on the view would otherwise navigate to it and replace
    // the interface; the interface takes no dropped files.
    gtk_drag_dest_unset(GTK_WIDGET(window->view));

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, static_cast<int>(config.width),
                                static_cast<int>(config.height));
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(config.min_width);
        geometry.min_height = static_cast<int>(config.min_height);
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroy), this);

    std::string page = config.page;
    if (!page.starts_with('/')) page.insert(page.begin(), '/');
    webkit_web_view_load_uri(window->view, (std::string(kAppOrigin) + page).c_str());
    gtk_widget_show_all(window->window);
    gtk_window_present(gtk_window);
    if (!facilities_) {
        // The answers file is looked at only when WebDriver was allowed in.
        facilities_ = std::make_unique<GtkFacilities>(
            gtk_window,
            options_.automation ? ScriptedDialogAnswers::from_environment() : std::nullopt);
    }
    windows_.emplace(window->label, std::move(window));
}

void WebViewApplication::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<WebViewApplication*>(self)->serve(request);
}

void WebViewApplication::serve(WebKitURISchemeRequest* request) {
    if (!is_app_uri(webkit_uri_scheme_request_get_uri(request)) || context_.files == nullptr) {
        scheme_error(request, "not found");
        return;
    }
    // An escaped NUL or "/" yields nothing here, and so never reaches the
    // table as a different key.
    char* path = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), "/");
    if (path == nullptr) {
        scheme_error(request, "not found");
        return;
    }
    auto file = load_page_file(*context_.files, path[0] == '\0' ? "/" : path);
    g_free(path);
    if (!file) {
        scheme_error(request, "not found");
        return;
    }
    GBytes* bytes = g_bytes_new(file->bytes.data(), file->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->bytes.size()));
    webkit_uri_scheme_response_set_content_type(response,
                                                std::string(content_type_for(file->path)).c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean WebViewApplication::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                               WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<Window*>(data);
    auto* self = static_cast<WebViewApplication*>(
        g_object_get_data(G_OBJECT(window->view), "pv-application"));
    self->handle_message(*window, value, reply);
    return TRUE;
}

void WebViewApplication::handle_message(Window& window, JSCValue* value,
                                        WebKitScriptMessageReply* reply) {
    auto resolver = replies_->hold(reply, window.view);
    // The message becomes text while WebKit's value is still current; nothing
    // of it is kept past this handler.
    const auto text = message_json(value);
    if (!text) {
        resolver->reject(json_string(kMessageTooLarge));
        return;
    }
    auto message = parse_ipc_message(*text);
    if (!message) {
        resolver->reject(json_string(message.error()));
        return;
    }
    CommandCall call;
    call.name = std::move(message->command);
    call.args_json = std::move(message->args_json);
    call.raw_payload = message->raw_payload;
    call.window_label = window.label;
    call.resolver = resolver;
    CallOrigin origin;
    origin.webview_label = window.label;
    origin.local = is_app_uri(webkit_web_view_get_uri(window.view));
    route_call(std::move(call), origin, context_.grants, *facilities_, handlers_.dispatch);
}

gboolean WebViewApplication::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Leaving the app's page would lose the user's work, and no other page
    // may reach the host: every other navigation, and every new window, is
    // refused. A mail link the user clicked goes to the system's mail handler.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        is_system_handled_link(uri) && webkit_navigation_action_is_user_gesture(action)) {
        g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void WebViewApplication::on_window_destroy(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<WebViewApplication*>(data);
    for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
        if (it->second->window != widget) continue;
        const std::string label = it->first;
        self->replies_->drop_view(it->second->view);
        self->windows_.erase(it);
        if (self->handlers_.window_destroyed) self->handlers_.window_destroyed(*self, label);
        break;
    }
    if (self->windows_.empty()) self->quit_loop();
}

gboolean WebViewApplication::on_second_launch(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<WebViewApplication*>(data);
    if (!self->listener_) return G_SOURCE_REMOVE;
    if (auto launch = self->listener_->accept_one()) {
        if (self->handlers_.second_launch) {
            self->handlers_.second_launch(*self, *launch);
        } else {
            self->focus_window("main");
        }
    }
    return G_SOURCE_CONTINUE;
}

gboolean WebViewApplication::on_quit_signal(gpointer data) {
    static_cast<WebViewApplication*>(data)->quit_loop();
    return G_SOURCE_CONTINUE;
}

void WebViewApplication::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                               gpointer data) {
    auto* self = static_cast<WebViewApplication*>(data);
    const AppConfig& config = self->context_.config;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config.product_name.c_str());
    webkit_application_info_set_version(info, config.version.major, config.version.minor,
                                        config.version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* WebViewApplication::on_automation_create_view(WebKitAutomationSession*,
                                                             gpointer data) {
    auto* self = static_cast<WebViewApplication*>(data);
    auto found = self->windows_.find("main");
    if (found == self->windows_.end()) return nullptr;
    return found->second->view;
}

int WebViewApplication::run() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        g_unix_signal_add(signal_number, on_quit_signal, this);
    }
    if (listener_) {
        g_unix_fd_add(listener_->fd(), G_IO_IN, on_second_launch, this);
    }
    if (context_.default_icon.rgba.size() ==
            static_cast<std::size_t>(context_.default_icon.width * context_.default_icon.height *
                                     4) &&
        context_.default_icon.width > 0) {
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(
            const_cast<guchar*>(context_.default_icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
            context_.default_icon.width, context_.default_icon.height,
            context_.default_icon.width * 4, nullptr, nullptr);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    create_web_context();
    for (const WindowConfig& config : context_.config.windows) create_window(config);
    if (handlers_.setup) handlers_.setup(*this);
    if (!quit_pending_ && !windows_.empty()) gtk_main();
    // Windows still open when the loop ends (a signal, an exit request) are
    // destroyed first, so their window-destroyed pass runs as on a close.
    while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
    if (handlers_.exiting) handlers_.exiting(*this);
    if (restart_requested_) {
        if (listener_) listener_->release();
        const std::string error = exec_restart_target();
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace pv::desktop::gtk

namespace pv::desktop {

Result<Launch, std::string> create_application(ApplicationContext context,
                                               ApplicationHandlers handlers,
                                               ApplicationOptions options, int argc, char** argv) {
    SecondLaunch self;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) self.cwd = cwd;
    self.args.assign(argv, argv + argc);
    auto claim = claim_single_instance(context.config.identifier, self);
    if (!claim) return fail(claim.error());
    Launch launch;
    if (claim->handed_off) {
        launch.handed_off = true;
        return launch;
    }
    // Only the instance that keeps running starts web processes, and none
    // has started yet: each inherits the environment as it is now.
    gtk::prefer_cpu_painting_without_gpu();
    if (!gtk_init_check(&argc, &argv)) return fail(std::string("cannot open the display"));
    launch.application = std::make_unique<gtk::WebViewApplication>(
        std::move(context), std::move(handlers), options, std::move(claim->listener));
    return launch;
}

}  // namespace pv::desktop
