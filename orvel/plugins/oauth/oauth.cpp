// The OAuth redirect plug-in.
