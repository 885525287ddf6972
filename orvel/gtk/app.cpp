// The GTK 3 + WebKitGTK backend.
