#include "snow/snowstate.h"

float Snow = 0.0f;
float TargetSnow = 1.0f;
float TurnOffTime = 0.0f;
bool SnowVisible = true;
int32_t MaxSnowFlakes = 2000;
int32_t CurrentSnowFlakes = 0;
bool SnowFlakesInitialised = false;
float SnowBox[6] = {};
CMatrix SnowMat = {};
SnowFlake* SnowFlakesArray = nullptr;
RwTexture* SnowFlakeTexture = nullptr;
RwRaster* SnowFlakeRaster = nullptr;
uint32_t rwRgbaWhite = 0;
int32_t SnowFlakesPerBatch = 0;

// SnowBox and SnowMat (attached, ownsAttached) start as zero already, as
// static storage does: only the two values that do not are set here.
void InitSnowState() {
    rwRgbaWhite = 0xFFFFFFFFu;
    StoreCurrentSnowFlakes(VardSnowStartFlakes(MaxSnowFlakes));
}
