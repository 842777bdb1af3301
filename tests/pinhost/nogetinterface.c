/* A libZorv.so without GetInterface: a host the plug-in cannot reach. */
int ZorvSomethingElse(void) { return 0; }
