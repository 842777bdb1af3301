// A library a module needs (needy_module.cpp), for the preview's check that
// no output replaces a file the game process has mapped.
extern "C" int TestNeededValue() { return 7; }
