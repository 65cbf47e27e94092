/*
 * Builds triangles as three-vertex flat faces stored in the polygon data, reusing the flat-face
 * allocation and intersection code with the count fixed at 3.
 */
#include <cstdio>

#include "geometry/flat_face.h"
#include "geometry/object.h"

namespace {

constexpr ObjectOps kTriangleOps = {trianglePrint, triangleNormal, triangleIntersect};

} // namespace

Object* makeTriangle(Vector* vertices) {
    Object* record = allocateFlatFace(kTriangle, kTriangleOps, vertices, 3);
    if (record == nullptr) {
        return nullptr;
    }

    double lower[3];
    double upper[3];
    flatFaceBounds(vertices, 3, lower, upper);
    // The margin keeps an axis-aligned triangle's box from being flat: vertices all at z = 2 give
    // a z extent of [1.999, 2.001].
    for (int i = 0; i < 3; ++i) {
        record->lowerExtent[i] = lower[i] - kEpsilon;
        record->upperExtent[i] = upper[i] + kEpsilon;
    }

    return addPrimitive(record);
}

int triangleIntersect(const Object* object, const Ray& ray, Hit& hit) {
    return flatFaceIntersect(object, 3, ray, hit);
}

Vector triangleNormal(const Object* object, const Vector&) {
    return object->shape.polygon.normal;
}

void trianglePrint(const Object*) {
    std::printf("triangle\n");
}
