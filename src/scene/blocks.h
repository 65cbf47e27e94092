#pragma once

#include <cstdio>

#include "geometry/object.h"

// The block parsers. Each is called after its block keyword and reads through the
// closing "}"; errors throw SceneError (yyerror). The counted ones are dispatched and
// counted through scene/block_table.h.

void yy_camera(FILE* file);
void yy_settings(FILE* file);
void yy_light(FILE* file);
void yy_surface(FILE* file);
void yy_sphere(FILE* file);
void yy_plane(FILE* file);
void yy_cone(FILE* file);
void yy_cylindre(FILE* file);
void yy_ring(FILE* file);
void yy_disc(FILE* file);
void yy_polygon(FILE* file);
void yy_triangle(FILE* file);
void yy_patch(FILE* file);

// The current surface: every surface block overwrites it, every primitive block copies
// it. It exists while a CurrentSurfaceScope does (one per parse), starting from the
// empty block's values.
struct CurrentSurfaceScope {
    CurrentSurfaceScope();
    ~CurrentSurfaceScope();
    CurrentSurfaceScope(const CurrentSurfaceScope&) = delete;
    CurrentSurfaceScope& operator=(const CurrentSurfaceScope&) = delete;
};

// The current surface, or NULL outside a CurrentSurfaceScope.
const SurfaceAttrib* currentSurface();

// The defaults of an empty surface block.
SurfaceAttrib defaultSurface();

// Copies the current surface into a new primitive (every field, setSurfaceAttrib order);
// outside a CurrentSurfaceScope the empty block's values.
void attachCurrentSurface(Object* object);
