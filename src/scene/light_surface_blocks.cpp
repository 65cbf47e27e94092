/*
 * Parses light and surface blocks and keeps the current surface that primitive blocks copy.
 * yy_light gathers its values in locals starting from defaults, checks them after the brace and
 * passes them all to makeLight. yy_surface builds a complete SurfaceAttrib from the defaults and
 * replaces the current surface only once its block has closed. The current surface lives in a
 * unique_ptr that a CurrentSurfaceScope creates and releases, and yy_surface writes through that
 * pointer, so it runs inside a scope.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "render/light.h"
#include "scene/block_rules.h"
#include "scene/blocks.h"
#include "scene/keywords.h"
#include "scene/reader.h"

namespace {

// The current surface while a CurrentSurfaceScope exists.
std::unique_ptr<SurfaceAttrib> surface;

// A spot's cone angles (whole angles in degrees) when the block gives none.
constexpr double kDefaultMinAngle = 10;
constexpr double kDefaultMaxAngle = 30;

// The light keeps the cosine of half of each cone angle.
double cosineOfHalfAngle(double degrees) {
    return std::cos(halfAngleInRadians(degrees));
}

constexpr const char* kLightTypes[] = {"point", "spot"};
// The code stored for each type is its index in its array. The attenuation default of 2 is "d2",
// and a shadow type of 1 is "smooth".
constexpr const char* kAttenuationTypes[] = {"none", "d", "d2"};
constexpr const char* kShadowTypes[] = {"sharp", "smooth"};
constexpr const char* kReflectionTypes[] = {"sharp", "fuzzy"};

} // namespace

void yy_light(FILE* file) {
    Vector position{0, 0, 0};
    Color color{1, 1, 1};
    int light_type = 0;
    int attenuation_type = 2;
    int shadow_type = 0;
    // Sharp shadows never read these; 0 stands for "not given".
    double radius = 0;
    int light_samples = 0;
    double cosMinAngle = cosineOfHalfAngle(kDefaultMinAngle);
    double cosMaxAngle = cosineOfHalfAngle(kDefaultMaxAngle);
    Vector target{0, 0, 0};
    bool hasTarget = false;
    // These count the keywords whose presence is checked after the block.
    int positionCount = 0, colorCount = 0, radiusCount = 0, samplesCount = 0;

    expectOpeningBrace(file);
    while (Lire_MotCle(file) != kCloseBrace) {
        switch (mot_cle) {
        case kwPosition:
            Lire_Vecteur(file);
            position = vect_tmp;
            ++positionCount;
            break;
        case kwColor:
            Lire_RVB(file);
            // Each colour component must be strictly positive, with no upper bound. Surface
            // colours are held to 0..1 instead.
            if (rvb_tmp.red <= 0 || rvb_tmp.green <= 0 || rvb_tmp.blue <= 0)
                yyerror(" invalid color component(s)");
            color = rvb_tmp;
            ++colorCount;
            break;
        case kwLightType:
            light_type = readStringCode(file, kLightTypes, " invalid light type specified");
            break;
        case kwAttenuationType:
            attenuation_type = readStringCode(file, kAttenuationTypes,
                                              " invalid light attenuation type specified");
            break;
        case kwShadowType:
            shadow_type = readStringCode(file, kShadowTypes, " invalid shadow type specified");
            break;
        case kwRadius:
            Lire_Decimal(file);
            // A radius and a sample count are checked and accepted for any shadow type, but they
            // are required only for smooth shadows.
            if (val_DBL <= 0)
                yyerror(" smooth light radius must be greater than 0");
            radius = val_DBL;
            ++radiusCount;
            break;
        case kwLightSamples:
        // Both keywords set the same value.
        case kwSamples:
            Lire_Entier(file);
            if (val_INT <= 0)
                yyerror(" smooth light samples must be greater than 0");
            light_samples = val_INT;
            ++samplesCount;
            break;
        case kwMinAngle:
            Lire_Decimal(file);
            // The two angles are not compared with each other here.
            cosMinAngle = cosineOfHalfAngle(val_DBL);
            break;
        case kwMaxAngle:
            Lire_Decimal(file);
            cosMaxAngle = cosineOfHalfAngle(val_DBL);
            break;
        case kwTarget:
            Lire_Vecteur(file);
            target = vect_tmp;
            hasTarget = true;
            break;
        default:
            yyerror(" Unkown parameter in light structure");
        }
    }

    // Without a target the spot looks straight down the -z axis.
    Vector direction{0, 0, -1};
    // A target equal to the position gives a zero direction, which is refused. The direction is
    // not normalised here.
    if (hasTarget) {
        direction = target - position;
        if (direction.x * direction.x + direction.y * direction.y + direction.z * direction.z == 0)
            yyerror(" Error in light structure - invalid target");
    }
    // A missing colour or position is refused, and so is one given twice.
    if (colorCount != 1 || positionCount != 1)
        yyerror(" Error in light structure - missing parameters");
    // Shadow type 1 is "smooth". It needs exactly one radius and one sample count.
    if (shadow_type == 1 && (radiusCount != 1 || samplesCount != 1))
        yyerror(" Error in light structure - missing parameters");

    // A light that cannot be allocated is reported by makeLight and still counted.
    makeLight(position.x, position.y, position.z, color.red, color.green, color.blue, light_type,
              attenuation_type, shadow_type, radius, light_samples, cosMinAngle, cosMaxAngle,
              direction.x, direction.y, direction.z);
}

void yy_surface(FILE* file) {
    // Every block starts from the defaults, not from the previous surface; the current
    // surface stays in force until the block has closed.
    SurfaceAttrib attrib = defaultSurface();

    expectOpeningBrace(file);
    while (Lire_MotCle(file) != kCloseBrace) {
        switch (mot_cle) {
        case kwColor:
            Lire_RVB(file);
            // Each component must lie in 0..1, so for example a red of 1.2 stops the parse.
            if (rvb_tmp.red < 0 || rvb_tmp.red > 1 || rvb_tmp.green < 0 || rvb_tmp.green > 1 ||
                rvb_tmp.blue < 0 || rvb_tmp.blue > 1)
                yyerror(" invalid color component(s)");
            attrib.color = rvb_tmp;
            break;
        case kwAmbient:
            Lire_Decimal(file);
            attrib.ambient = val_DBL;
            break;
        case kwDiffuse:
            Lire_Decimal(file);
            attrib.diffuse = val_DBL;
            break;
        case kwBrilliance:
            Lire_Decimal(file);
            attrib.brilliance = val_DBL;
            break;
        case kwSpecular:
            Lire_Decimal(file);
            attrib.specular = val_DBL;
            break;
        case kwRoughness:
            Lire_Decimal(file);
            attrib.roughness = val_DBL;
            break;
        case kwReflection:
            Lire_Decimal(file);
            attrib.reflection = val_DBL;
            break;
        case kwReflectionType:
            attrib.reflection_type =
                readStringCode(file, kReflectionTypes, " invalid reflection type specified");
            break;
        case kwReflectionSamples:
            Lire_Entier(file);
            attrib.reflection_samples = val_INT;
            break;
        case kwReflectionRadius:
            Lire_Decimal(file);
            attrib.reflection_radius = val_DBL;
            break;
        case kwRefraction:
            Lire_Decimal(file);
            attrib.refraction = val_DBL;
            break;
        case kwRefractionIndex:
            Lire_Decimal(file);
            attrib.refraction_index = val_DBL;
            // A warning, not an error: the value is corrected and the parse goes on.
            if (val_DBL < 1) {
                std::printf(" indice of refraction cannot be lower than 1.0");
                attrib.refraction_index = 1.0;
            }
            break;
        default:
            yyerror(" Unkown parameter in surface structure");
        }
    }

    *surface = attrib;
}

// Each scope starts its parse from the default surface, not from whatever an earlier parse left
// behind.
CurrentSurfaceScope::CurrentSurfaceScope() {
    surface = std::make_unique<SurfaceAttrib>(defaultSurface());
}

// Once the scope ends, currentSurface returns NULL and attachCurrentSurface falls back to the
// defaults.
CurrentSurfaceScope::~CurrentSurfaceScope() {
    surface.reset();
}

const SurfaceAttrib* currentSurface() {
    return surface.get();
}

SurfaceAttrib defaultSurface() {
    // The braces zero every field, so colour, ambient, diffuse, brilliance, specular, roughness,
    // reflection and refraction start at 0. Only the four fields below get other values.
    SurfaceAttrib attrib = {};
    attrib.reflection_type = 0;
    attrib.reflection_samples = 10;
    attrib.reflection_radius = 1;
    attrib.refraction_index = 1;
    return attrib;
}

// The surface's values are passed one by one, so a later surface block does not change objects
// that already exist.
void attachCurrentSurface(Object* object) {
    // Outside a parse the empty block's values apply.
    const SurfaceAttrib attrib = surface != nullptr ? *surface : defaultSurface();
    setSurfaceAttrib(object, attrib.color.red, attrib.color.green, attrib.color.blue,
                     attrib.ambient, attrib.diffuse, attrib.brilliance, attrib.specular,
                     attrib.roughness, attrib.reflection, attrib.refraction,
                     attrib.refraction_index, attrib.reflection_type, attrib.reflection_samples,
                     attrib.reflection_radius);
}
