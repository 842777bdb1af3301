// Must not compile: the testbed reaches the plug-in only through its platform
// contract. The test layering.testbed_cannot_include_the_plugin
// (tests/CMakeLists.txt) checks that building this fails.
#include "vardsnow/platform/game.h"  // the contract: reachable
#include "snow/snowstate.h"          // an implementation header: not on the path
