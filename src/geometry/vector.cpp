#include "geometry/vector.h"

#include <cmath>

double VecNorm(Vector& v) {
    double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v.x = v.x / length;
    v.y = v.y / length;
    v.z = v.z / length;
    return length;
}
