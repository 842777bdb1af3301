#include "snow/framestate.h"

#include "snow/flakedraw.h"

SnowFrameState snowFrame;

void EnsureFlakeTemplate() {
    static const bool built = (BuildSnowVertexTemplate(snowFrame.flakeTemplate, rwRgbaWhite), true);
    (void)built;
}
