/*
 * Builds polygon primitives on the shared flat-face code: allocateFlatFace fills the record,
 * flatFaceBounds gives its unpadded box, and intersection passes the stored vertex count to
 * flatFaceIntersect.
 */
#include <cstdio>

#include "geometry/flat_face.h"
#include "geometry/object.h"

namespace {

constexpr ObjectOps kPolygonOps = {polygonPrint, polygonNormal, polygonIntersect};

} // namespace

Object* makePolygon(Vector* vertices, int count) {
    Object* record = allocateFlatFace(kPolygon, kPolygonOps, vertices, count);
    // On failure nothing is registered with addPrimitive and the caller gets null.
    if (record == nullptr) {
        return nullptr;
    }

    // No margin: a polygon lying in a slab plane has a flat box.
    flatFaceBounds(vertices, count, record->lowerExtent, record->upperExtent);

    return addPrimitive(record);
}

int polygonIntersect(const Object* object, const Ray& ray, Hit& hit) {
    return flatFaceIntersect(object, object->shape.polygon.vertexCount, ray, hit);
}

Vector polygonNormal(const Object* object, const Vector&) {
    return object->shape.polygon.normal;
}

void polygonPrint(const Object*) {
    std::printf("polygon\n");
}
