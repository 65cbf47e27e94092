#pragma once

#include <cstdio>

#include "driver/scene_state.h"
#include "scene/blocks.h"
#include "scene/keywords.h"

// The counted blocks: every shape kind, then the surface and the light. A row gives the
// block's keyword(s), its parser and its counter; the scene file parser dispatches and
// counts through it, and prints one statistics line per row in this order. A new shape
// kind is one row here (besides its geometry file, its block parser and its keyword).
struct CountedBlock {
    const char* name; // as the statistics line prints it
    int keyword;
    int alias; // a second keyword for the same block, or 0
    void (*parse)(FILE* file);
    int* counter; // one of the scene counters iNumSphere ... iNumLight
};

inline constexpr CountedBlock kCountedBlocks[] = {
    {"sphere(s)", kwSphere, 0, yy_sphere, &iNumSphere},
    {"ring(s)", kwRing, 0, yy_ring, &iNumRing},
    {"plane(s)", kwPlane, 0, yy_plane, &iNumPlane},
    {"cone(s)", kwCone, 0, yy_cone, &iNumCone},
    {"cylinder(s)", kwCylinder, 0, yy_cylindre, &iNumCylinder},
    {"disc(s)", kwDisc, 0, yy_disc, &iNumDisc},
    {"polygon(s)", kwPolygon, 0, yy_polygon, &iNumPolygone},
    {"triangle(s)", kwTriangle, 0, yy_triangle, &iNumTriangle},
    {"patch(es)", kwPatch, kwSmoothTriangle, yy_patch, &iNumPatch},
    {"surface(s)", kwSurface, 0, yy_surface, &iNumSurface},
    {"light(s)", kwLight, 0, yy_light, &iNumLight},
};

// The row of block keyword `keyword`, or NULL.
inline const CountedBlock* findCountedBlock(int keyword) {
    for (const CountedBlock& block : kCountedBlocks) {
        if (block.keyword == keyword || (block.alias != 0 && block.alias == keyword))
            return &block;
    }
    return nullptr;
}

inline void resetBlockCounters() {
    for (const CountedBlock& block : kCountedBlocks)
        *block.counter = 0;
}
