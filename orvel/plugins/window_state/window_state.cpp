// The window-geometry plug-in.
