/* The floor of the window benchmark: the least a WebKitGTK program can do to
 * show the interface. One GTK window of the program's size, one web view with
 * WebKit's default settings, and the built interface folder served from disk
 * through a custom URI scheme registered secure and CORS-enabled, the way the
 * program serves its embedded copy of the same files. (A file:// page would
 * not be like for like: the page's module script is loaded with crossorigin,
 * which file:// answers differently, and the page would have another origin.)
 *
 * The page asks the host for its service environment before it enables the
 * start button; the floor answers that one call as a production build does,
 * so that both programs settle on the same pixels.
 *
 *   bare-webview <dist-folder>            shows the page until it is closed
 *   bare-webview <dist-folder> --locate   the same, and prints "x y width
 *                                         height" of the welcome heading once
 *                                         the page's fonts are ready and two
 *                                         frames have been drawn with them
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *dist_dir;
static gboolean locate;

static const char *content_type(const char *path) {
    static const struct {
        const char *extension, *type;
    } types[] = {{".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
                 {".svg", "image/svg+xml"}, {".ttf", "font/ttf"}, {".txt", "text/plain"}};
    for (size_t i = 0; i < G_N_ELEMENTS(types); ++i) {
        if (g_str_has_suffix(path, types[i].extension)) return types[i].type;
    }
    return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest *request, gpointer unused) {
    (void)unused;
    const char *path = webkit_uri_scheme_request_get_path(request);
    if (path == NULL || strcmp(path, "") == 0 || strcmp(path, "/") == 0) path = "/index.html";
    if (strstr(path, "..") != NULL) path = "/index.html";
    char *file = g_build_filename(dist_dir, path, NULL);
    char *bytes = NULL;
    gsize size = 0;
    if (!g_file_get_contents(file, &bytes, &size, NULL)) {
        GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_free(file);
        return;
    }
    GInputStream *stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
    WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)size);
    webkit_uri_scheme_response_set_content_type(response, content_type(path));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_free(file);
}

static gboolean on_message(WebKitUserContentManager *content, JSCValue *value,
                           WebKitScriptMessageReply *reply, gpointer unused) {
    (void)content, (void)unused;
    JSCValue *command = jsc_value_object_get_property(value, "command");
    char *name = jsc_value_to_string(command);
    const char *answer = strcmp(name, "get_service_environment") == 0
                             ? "{\"reply\":{\"environment\":\"production\",\"is_staging\":false}}"
                             : "{\"rejection\":\"not available in the floor\"}";
    JSCValue *text = jsc_value_new_string(jsc_value_get_context(value), answer);
    webkit_script_message_reply_return_value(reply, text);
    g_object_unref(text);
    g_free(name);
    g_object_unref(command);
    return TRUE;
}

static void on_located(GObject *view, GAsyncResult *result, gpointer unused) {
    (void)unused;
    GError *error = NULL;
    JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                 &error);
    if (value == NULL) {
        g_printerr("bare-webview: %s\n", error->message);
        exit(1);
    }
    char *text = jsc_value_to_string(value);
    printf("%s\n", text);
    fflush(stdout);
    if (strcmp(text, "none") == 0) exit(1);
    g_free(text);
    g_object_unref(value);
}

static gboolean locate_heading(gpointer view) {
    /* The heading is drawn by the page's script some time after the load
     * has finished, and its font is fetched only once it is laid out. */
    static const char script[] =
        "const frame = () => new Promise(r => requestAnimationFrame(r));"
        "const find = () => [...document.querySelectorAll('h1,h2,h3')]"
        "  .find(e => e.textContent.trim() === 'Welcome to Palvatrenook');"
        "let h;"
        "for (let i = 0; !(h = find()); ++i) { if (i > 6000) return 'none'; await frame(); }"
        "await document.fonts.load(getComputedStyle(h).font);"
        "await document.fonts.ready;"
        "await frame(); await frame();"
        "const range = document.createRange(); range.selectNodeContents(h);"
        "const b = range.getBoundingClientRect();"
        "const x = Math.floor(b.left), y = Math.floor(b.top);"
        "return [x, y, Math.ceil(b.right) - x, Math.ceil(b.bottom) - y].join(' ');";
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), script, -1, NULL, NULL,
                                                   NULL, NULL, on_located, NULL);
    return G_SOURCE_REMOVE;
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer unused) {
    (void)unused;
    if (locate && event == WEBKIT_LOAD_FINISHED) g_idle_add(locate_heading, view);
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        g_printerr("usage: bare-webview <dist-folder> [--locate]\n");
        return 2;
    }
    dist_dir = argv[1];
    locate = argc > 2 && strcmp(argv[2], "--locate") == 0;

    WebKitWebContext *context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "palvatrenook", serve, NULL, NULL);
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "palvatrenook");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "palvatrenook");

    WebKitUserContentManager *content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "palvatrenook",
                                                                           NULL);
    g_signal_connect(content, "script-message-with-reply-received::palvatrenook",
                     G_CALLBACK(on_message), NULL);

    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, NULL));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Palvatrenook");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 900);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "palvatrenook://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
