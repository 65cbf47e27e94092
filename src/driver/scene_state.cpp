/*
 * Defines the scene-wide globals with their static initial values. setMainDefaults overwrites some
 * of them with main's starting values. resetSceneState puts every global back to its static value
 * and resets the other subsystems it calls, so each in-process run starts from the same state.
 */
#include "driver/scene_state.h"

#include <cstdio>

#include "driver/parts.h"
#include "driver/progress.h"
#include "driver/quiet_output.h"
#include "driver/ray_stats.h"
#include "geometry/object.h"
#include "image/image.h"
#include "render/camera.h"
#include "render/light.h"
#include "render/random.h"
#include "sampling/scan.h"
#include "scene/block_table.h"
#include "scene/reader.h"

Display myDisplay = {};
ViewPoint myViewPoint = {};
Haze myHaze = {};
Color myBackGroundColor = {};

int iAntialias = 0;
int adapt_dist = 0;
int jitter = 0;
int iImageType = 0;
char inputFileName[512] = {};
int numThreads = 2;
int iPQSize = 128;
Vector Slab[3] = {};
int bunching = 0;
long nPrims = 0;

int iNumSphere = 0;
int iNumRing = 0;
int iNumPlane = 0;
int iNumCone = 0;
int iNumCylinder = 0;
int iNumDisc = 0;
int iNumPolygone = 0;
int iNumTriangle = 0;
int iNumPatch = 0;
int iNumSurface = 0;
int iNumLight = 0;

RowBand iBounds[kMaxBands] = {};

void setMainDefaults() {
    iAntialias = 0;
    adapt_dist = 20;
    iImageType = 1;
    Slab[0] = {1, 0, 0};
    Slab[1] = {0, 1, 0};
    Slab[2] = {0, 0, 1};
    bunching = 4;
}

void resetSceneState() {
    freeList(&myObjectList);
    freeList(&myLightList);
    resetReaderState();
    resetCameraFrame();
    useProcessRandom();
    myDisplay = {};
    myViewPoint = {};
    myHaze = {};
    myBackGroundColor = {};
    iAntialias = 0;
    adapt_dist = 0;
    jitter = 0;
    iImageType = 0;
    inputFileName[0] = '\0';
    numThreads = 2;
    iPQSize = 128;
    // Zero vectors, as at program start, not main's axis directions.
    Slab[0] = Slab[1] = Slab[2] = {};
    bunching = 0;
    nPrims = 0;
    resetBlockCounters();
    for (RowBand& band : iBounds) {
        band = {};
    }
    myPart = {0, 0};
    iSeed.reset();
    iStats = 0;
    // Only the calling thread's counts; the copies of other threads are untouched.
    rayStats = {};
    // Held output is shown, not lost: a test that stopped half-way keeps its messages.
    std::fflush(stdout);
    releaseOutput(true);
    resetProgressMarks();
    abandonImage();
    scanSampler = shootSample;
    scanRowSink = storeRow;
}
