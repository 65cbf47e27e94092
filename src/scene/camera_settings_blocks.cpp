/*
 * Parses the camera and settings blocks of a scene file into the shared scene state: the
 * viewpoint, the display, the background, the haze and the sampling globals. Each parser resets
 * its fields to their defaults and then reads keyword/value pairs through the reader's globals
 * (mot_cle, vect_tmp, val_DBL, val_INT, strTemp) up to the closing brace. Checks that need the
 * whole block, such as required keywords and conflicting options, run only after the brace. A
 * repeated keyword overwrites its earlier value, and any error goes through yyerror, which stops
 * the parse.
 */
#include <cmath>
#include <cstring>

#include "driver/scene_state.h"
#include "scene/block_rules.h"
#include "scene/blocks.h"
#include "scene/keywords.h"
#include "scene/reader.h"

namespace {

// The camera's field of view (a whole angle in degrees) when the block gives none.
constexpr double kDefaultFov = 45;
// The default 45-degree field of view becomes a half angle of 22.5 degrees, which is π/8 radians.
// The assert checks at compile time that the conversion gives exactly this double.
static_assert(halfAngleInRadians(kDefaultFov) == 0.39269908169872414);

// The camera frame divides by the lengths of the view direction and of up × view:
// refuse the values that make either of them zero.
void checkCameraFrame() {
    // This runs after the block has closed, so it checks the final position, look_at, up and
    // ratio, whatever order they came in.
    const ViewPoint& camera = myViewPoint;
    // The points are compared component by component and exactly, so points that differ by any
    // amount pass here. A direction that still collapses to zero is caught by the next test.
    if (camera.look_at.x == camera.position.x && camera.look_at.y == camera.position.y &&
        camera.look_at.z == camera.position.z) {
        yyerror(" camera look_at cannot equal position");
    }
    // The unit vectors the camera frame derives, divided by their plain length: an up or a
    // view whose square underflows or overflows gives non-finite ones and is refused, as
    // it always was (the frame itself would normalise it).
    auto plainUnit = [](const Vector& v) {
        const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vector{v.x / length, v.y / length, v.z / length};
    };
    // The cross product of two unit vectors has zero length when they are parallel or opposite.
    // For example, up (0,0,1) with a view of (0,0,-5) gives a side of (0,0,0). An up of zero
    // length gives 0/0, which is NaN in every component.
    Vector side = cross(plainUnit(camera.up), plainUnit(camera.look_at - camera.position));
    // Also false for NaN: a zero or underflowing up has no direction either.
    if (!(side.x * side.x + side.y * side.y + side.z * side.z > 0)) {
        yyerror(" camera up cannot be parallel to the view direction");
    }
    // Only the sign of the ratio is checked, and only once the block has closed, not when the
    // value is read.
    if (camera.ratio <= 0) {
        yyerror(" camera ratio must be greater than 0");
    }
}

// The strings of each choice, by code.
constexpr const char* kProjectionTypes[] = {"flat", "fisheye"};
// The index of a string in its array is the code that gets stored. For example, "png" is stored as
// 3, "yes" for jitter as 1 and "adaptive" as 2, so reordering an array changes the meaning of
// every stored code.
constexpr const char* kOutputTypes[] = {"tga", "bmp", "ppm", "png"};
constexpr const char* kJitterChoices[] = {"no", "yes"};
constexpr const char* kAntialiasingTypes[] = {"none", "quick", "adaptive"};

// A size of 0 or below leaves no picture to render; refused at the value.
int readDisplaySize(FILE* file) {
    // Each call reads and checks one integer, so a display keyword checks its width and its height
    // separately.
    Lire_Entier(file);
    if (val_INT <= 0) {
        yyerror(" display width and height must be greater than 0");
    }
    return val_INT;
}

} // namespace

// Position and look_at have no default and must be given. Everything else starts from a fixed
// value: up along +z, the default half angle, a 4/3 ratio, no aperture, a focal length of 10, 16
// camera samples and the flat projection.
void yy_camera(FILE* file) {
    ViewPoint& camera = myViewPoint;
    camera.up = {0, 0, 1};
    camera.fov = halfAngleInRadians(kDefaultFov);
    camera.ratio = 1.3333333333333333;
    camera.aperture = 0;
    camera.focal_length = 10;
    camera.camera_samples = 16;
    camera.projection_type = 0;

    expectOpeningBrace(file);

    // Only keywords whose absence, repetition or combination is checked after the block are
    // counted.
    int positionCount = 0;
    int lookAtCount = 0;
    int focalLengthCount = 0;
    int focalPointCount = 0;
    // The focal point is held back because the distance to it can only be measured once position
    // is final, and position may come later in the block.
    Vector focalPoint = {};
    while (Lire_MotCle(file) != kCloseBrace) {
        switch (mot_cle) {
        case kwPosition:
            Lire_Vecteur(file);
            camera.position = vect_tmp;
            positionCount++;
            break;
        case kwLookAt:
            Lire_Vecteur(file);
            camera.look_at = vect_tmp;
            lookAtCount++;
            break;
        case kwUp:
            Lire_Vecteur(file);
            camera.up = vect_tmp;
            break;
        case kwFov:
            Lire_Decimal(file);
            camera.fov = halfAngleInRadians(val_DBL);
            break;
        case kwRatio:
            Lire_Decimal(file);
            camera.ratio = val_DBL;
            break;
        case kwAperture:
            Lire_Decimal(file);
            camera.aperture = val_DBL;
            break;
        case kwFocalLength:
            Lire_Decimal(file);
            camera.focal_length = val_DBL;
            focalLengthCount++;
            break;
        // Both keywords set the same value.
        case kwSamples:
        case kwCameraSamples:
            Lire_Entier(file);
            if (val_INT < 1) {
                yyerror(" camera samples must be greater than 0");
            }
            camera.camera_samples = val_INT;
            break;
        case kwProjectionType:
            camera.projection_type =
                readStringCode(file, kProjectionTypes, " invalid camera projection type specified");
            break;
        case kwFocalPoint:
            Lire_Vecteur(file);
            focalPoint = vect_tmp;
            focalPointCount++;
            break;
        default:
            yyerror(" Unkown parameter in camera structure");
        }
    }

    // A missing position or look_at is refused, and so is one given twice.
    if (positionCount != 1 || lookAtCount != 1) {
        yyerror(" error in camera structure declaration");
    }
    // The two ways of setting focus exclude each other. With neither given, the focal length stays
    // at 10.
    if (focalLengthCount > 0 && focalPointCount > 0) {
        yyerror(" focal lenght OR focal point must be defined");
    }
    if (focalPointCount > 0) {
        double dx = focalPoint.x - camera.position.x;
        double dy = focalPoint.y - camera.position.y;
        double dz = focalPoint.z - camera.position.z;
        // For example, position (0,0,0) and focal point (3,4,0) give a focal length of 5.
        camera.focal_length = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    checkCameraFrame();
}

// The brace is checked before the defaults are written, so a block that fails there leaves the
// earlier settings untouched.
void yy_settings(FILE* file) {
    expectOpeningBrace(file);

    // The defaults are a black background, 320×240 pixels, no jitter, antialiasing code 0
    // ("none"), an adaptive distance of 64 and no haze. The output type and the output name have
    // no default.
    myBackGroundColor = {0, 0, 0};
    myDisplay.width = 320;
    myDisplay.height = 240;
    jitter = 0;
    iAntialias = 0;
    adapt_dist = 64;
    myHaze.haze_color = {0, 0, 0};
    myHaze.haze_factor = 0;

    int outputTypeCount = 0;
    int outputNameCount = 0;
    while (Lire_MotCle(file) != kCloseBrace) {
        switch (mot_cle) {
        case kwBackground:
            Lire_RVB(file);
            myBackGroundColor = rvb_tmp;
            break;
        case kwDisplay:
            myDisplay.width = readDisplaySize(file);
            myDisplay.height = readDisplaySize(file);
            break;
        case kwOutputType:
            iImageType = readStringCode(file, kOutputTypes, " invalid output file type specified");
            outputTypeCount++;
            break;
        case kwOutputName:
            Lire_Chaine(file);
            // Both buffers hold 255 characters and the terminator.
            std::strcpy(myDisplay.output_name, strTemp);
            outputNameCount++;
            break;
        case kwJitter:
            jitter = readStringCode(file, kJitterChoices, " jitter must be either 'yes' or 'no'");
            break;
        case kwAntialiasing:
            iAntialias =
                readStringCode(file, kAntialiasingTypes, " invalid anti-aliasing type specified");
            break;
        case kwAaDistance:
            Lire_Entier(file);
            adapt_dist = val_INT;
            break;
        case kwHazeColor:
            Lire_RVB(file);
            myHaze.haze_color = rvb_tmp;
            break;
        case kwHazeFactor:
            Lire_Decimal(file);
            myHaze.haze_factor = val_DBL;
            break;
        // The keyword is accepted and nothing after it is read here.
        case kwJpegQuality:
            break;
        default:
            yyerror(" Unkown parameter in settings structure");
        }
    }

    // The output name and type must each appear exactly once. Every other setting is optional, and
    // its last value wins.
    if (outputNameCount != 1 || outputTypeCount != 1) {
        yyerror(" error in settings structure declaration");
    }
}
