/* Calls the tray menu's GetLayout over one session-bus connection every
 * 50 ms and prints, one line each, the monotonic time the call was made and
 * how long it took (both in seconds): a call waits as long as the main loop
 * that answers it stands still. Runs until its standard input closes.
 *
 *   stall_probe <bus name> <menu object path>
 */
#include <gio/gio.h>
#include <stdio.h>
#include <unistd.h>
#include <fcntl.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <bus name> <menu path>\n", argv[0]);
    return 2;
  }
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  for (;;) {
    char buffer[64];
    const ssize_t got = read(0, buffer, sizeof buffer);
    if (got == 0) break;
    const gint64 start = g_get_monotonic_time();
    GVariant* reply = g_dbus_connection_call_sync(
        bus, argv[1], argv[2], "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(NULL, 0)), NULL,
        G_DBUS_CALL_FLAGS_NONE, 600000, NULL, NULL);
    const gint64 end = g_get_monotonic_time();
    if (reply) g_variant_unref(reply);
    printf("%.6f %.6f\n", start / 1e6, (end - start) / 1e6);
    fflush(stdout);
    const gint64 rest = 50000 - (end - start);
    if (rest > 0) g_usleep((gulong)rest);
  }
  return 0;
}
