#pragma once

#include "geometry/object.h"
#include "render/camera.h"
#include "render/light.h"

// What the scene harnesses do to a scene just read so that one input stays fast whatever
// it asks for: every sample count (camera, lights, fuzzy reflections) at most `most`.
// Counts of 0 or below are kept: those are worth reaching.
inline void limitSceneSamples(int most) {
    const auto limit = [most](int& samples) {
        if (samples > most) {
            samples = most;
        }
    };
    limit(myViewPoint.camera_samples);
    for (Light* light = myLightList; light != nullptr; light = light->next) {
        limit(light->light_samples);
    }
    for (Object* object = myObjectList; object != nullptr; object = object->next) {
        // Surfaces are shared and read-only: the record takes a limited copy.
        SurfaceAttrib limited = *object->surfaceAttrib;
        limit(limited.reflection_samples);
        object->surfaceAttrib = internSurface(limited);
    }
}
