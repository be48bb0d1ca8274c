// Another client of the desktop that copies a text, as a user's browser
// would: opens a small window titled "lorvane-clip-owner", waits until it has
// the keyboard focus (on Wayland only a focused client may set the
// clipboard), puts the text given as its argument on the clipboard, writes
// "copied" on its standard output and serves the clipboard until it ends.
// Works on Wayland and X11 alike.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

std::string g_text;
bool g_copied = false;

void copy_when_focused(GtkWindow* window) {
  if (g_copied || !gtk_window_is_active(window)) return;
  g_copied = true;
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(
      gtk_widget_get_display(GTK_WIDGET(window)), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, g_text.c_str(), -1);
  std::printf("copied\n");
  std::fflush(stdout);
}

void on_active(GObject* window, GParamSpec*, gpointer) { copy_when_focused(GTK_WINDOW(window)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(&argc, &argv)) return 2;
  g_text = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "lorvane-clip-owner");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
