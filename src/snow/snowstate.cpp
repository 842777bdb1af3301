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

void InitSnowState() {
    for (float& v : SnowBox) v = 0.0f;
    rwRgbaWhite = 0xFFFFFFFFu;
    SnowMat.attached = nullptr;
    SnowMat.ownsAttached = 0;
    StoreCurrentSnowFlakes(static_cast<int32_t>(static_cast<float>(MaxSnowFlakes) * 0.75f));
}
