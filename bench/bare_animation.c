/* The floor of an animation: the tuned bare bar (../shared/floor/bare_bar_tuned.c: one
   transparent, undecorated, keep-above GTK3 window with a WebKitGTK 4.1 view, JIT off, CPU
   rendering, WebKit's memory settings as Tovalo sets them) whose black bar, 300 x 32 at the top
   centre as Tovalo's closed media bar, draws one thing that moves, with the page's own style sheet
   so that both draw it the same way:
     bare_animation visualizer STYLE.css   five bars of class visualizer is-playing, the same
                                           delays, STYLE.css the pages' tiles.css
     bare_animation clock STYLE.css        a clock text set once a second by a script
   STYLE.css is read at start and put in the page as it is.
   Build: cc -O2 bare_animation.c $(pkg-config --cflags --libs webkit2gtk-4.1) -o bare_animation */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *head =
  "<!doctype html><html><head><style>html,body{margin:0;background:transparent}"
  "#bar{position:absolute;left:50%;top:0;transform:translateX(-50%);width:300px;height:32px;"
  "background:#000;border-radius:0 0 14px 14px;display:flex;align-items:center;"
  "justify-content:space-between;padding:0 16px 0 9px;box-sizing:border-box;--accent:242 242 242}"
  "#art{width:21px;height:21px;border-radius:6px;background:#333}"
  "#clock{font:600 13.5px sans-serif;font-variant-numeric:tabular-nums;color:rgb(var(--accent))}";

static const char *visualizer =
  "</style></head><body><div id=bar><div id=art></div><div class='visualizer is-playing'>"
  "<span style='animation-delay:-0s'></span><span style='animation-delay:-0.2s'></span>"
  "<span style='animation-delay:-0.4s'></span><span style='animation-delay:-0.6s'></span>"
  "<span style='animation-delay:-0.8s'></span></div></div></body></html>";

static const char *clock_page =
  "</style></head><body><div id=bar><div id=art></div><span id=clock>0:00</span></div>"
  "<script>let s=0;setInterval(()=>{s++;document.getElementById('clock').textContent="
  "Math.floor(s/60)+':'+String(s%60).padStart(2,'0')},1000)</script></body></html>";

static WebKitMemoryPressureSettings *limits(guint mb) {
  WebKitMemoryPressureSettings *s = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(s, mb);
  webkit_memory_pressure_settings_set_strict_threshold(s, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(s, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(s, 300);
  return s;
}

int main(int argc, char **argv) {
  if (argc != 3 || (strcmp(argv[1], "visualizer") && strcmp(argv[1], "clock"))) {
    g_printerr("usage: bare_animation visualizer|clock STYLE.css\n");
    return 2;
  }
  gchar *style = NULL;
  if (!g_file_get_contents(argv[2], &style, NULL, NULL)) {
    g_printerr("bare_animation: cannot read %s\n", argv[2]);
    return 2;
  }
  gchar *page = g_strconcat(head, style, strcmp(argv[1], "clock") ? visualizer : clock_page, NULL);
  g_free(style);

  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  g_setenv("JSC_useJIT", "0", FALSE);
  gtk_init(&argc, &argv);
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "bare animation");
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(win), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(win), 720, 340);
  gtk_window_move(GTK_WINDOW(win), 600, 0);
  GdkScreen *screen = gtk_widget_get_screen(win);
  GdkVisual *visual = gdk_screen_get_rgba_visual(screen);
  if (visual) gtk_widget_set_visual(win, visual);
  gtk_widget_set_app_paintable(win, TRUE);
  WebKitMemoryPressureSettings *network = limits(300);
  webkit_website_data_manager_set_memory_pressure_settings(network);
  webkit_memory_pressure_settings_free(network);
  WebKitMemoryPressureSettings *web = limits(800);
  WebKitWebContext *ctx =
    WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", web, NULL));
  webkit_memory_pressure_settings_free(web);
  webkit_website_data_manager_set_itp_enabled(webkit_web_context_get_website_data_manager(ctx), FALSE);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings *settings = webkit_settings_new_with_settings("enable-page-cache", FALSE, NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "settings", settings, NULL));
  g_object_unref(settings);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_drag_dest_unset(view);
  gtk_container_add(GTK_CONTAINER(win), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(win);
  gtk_main();
  g_free(page);
  return 0;
}
