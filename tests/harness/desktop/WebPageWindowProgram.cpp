// A GTK 3 window holding one WebKitGTK view, as the applications built on that engine show
// web pages (a browser, a mail client's message view, a help viewer): the page's accessible
// elements live in the engine's web process, which joins the accessibility bus itself and is
// embedded in the window's tree. Shows the address given as its one argument; ends when its
// window closes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    g_set_prgname("voxmire-web-page");
    gtk_init(&argc, &argv);
    if (argc != 2) {
        g_printerr("usage: %s URL\n", argv[0]);
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Web page");
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
