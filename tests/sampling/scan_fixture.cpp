/*
 * Fixture for the scan tests. SetUp resets the scene state, sets a fixed camera, and swaps the
 * global scanSampler and scanRowSink hooks for recorders that log every sample point and every
 * delivered row into record. TearDown puts back shootSample and storeRow. Tests size the image
 * with setImage, set row bands with setBand, choose sample colours through colourAt, and then call
 * runScan.
 */
#include "scan_fixture.h"

#include <algorithm>

#include "driver/scene_state.h"
#include "render/camera.h"
#include "render/random.h"
#include "sampling/scan.h"

ScanRecord record;
std::function<Color(double x, double y)> colourAt;

namespace {

void recordingSampler(double x, double y, Ray&, Color& colour, int& levelOfRecursion) {
    EXPECT_EQ(levelOfRecursion, 0);
    record.samples.push_back({x, y});
    colour = colourAt(x, y);
}

void recordingSink(unsigned char* rowPixels, int row) {
    const std::size_t bytes = static_cast<std::size_t>(myDisplay.width) * 3;
    record.rows.push_back(row);
    record.pixels[row].assign(rowPixels, rowPixels + bytes);
    // Overwriting the row after copying it means any bytes the scan fails to rewrite show up as
    // 0xA5 in later rows.
    std::fill(rowPixels, rowPixels + bytes, static_cast<unsigned char>(0xA5));
}

} // namespace

Color levels(int red, int green, int blue) {
    // Half a level up, so that times 255 truncates to the level whatever the rounding.
    return {(red + 0.5) / 255.0, (green + 0.5) / 255.0, (blue + 0.5) / 255.0};
}

void ScanTest::SetUp() {
    resetSceneState();
    setMainDefaults();
    myViewPoint.position = {0, -10, 0};
    myViewPoint.look_at = {0, 0, 0};
    myViewPoint.up = {0, 0, 1};
    myViewPoint.fov = 0.5;
    myViewPoint.ratio = 1.0;
    record = {};
    colourAt = [](double, double) { return levels(0, 0, 0); };
    scanSampler = recordingSampler;
    scanRowSink = recordingSink;
}

void ScanTest::TearDown() {
    scanSampler = shootSample;
    scanRowSink = storeRow;
    resetSceneState();
}

void ScanTest::setImage(int width, int height) {
    myDisplay.width = width;
    myDisplay.height = height;
}

void ScanTest::setBand(int band, int firstRow, int endRow) {
    iBounds[band] = {firstRow, endRow};
}

// Mode 0 and mode 1 pick their own scans; any other value runs the adaptive scan.
void runScan(int mode, int band) {
    switch (mode) {
    case 0:
        scanNone(band);
        break;
    case 1:
        scanCorners(band);
        break;
    default:
        scanAdaptive(band);
        break;
    }
}
