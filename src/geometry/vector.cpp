#include "geometry/vector.h"

#include <algorithm>
#include <cmath>

double VecNorm(Vector& v) {
    double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if ((length == 0 || std::isinf(length)) && std::isfinite(v.x) && std::isfinite(v.y) &&
        std::isfinite(v.z)) [[unlikely]] {
        // The squares underflowed to 0 or overflowed, yet the vector has a direction (an
        // accepted normal such as <1e-200 0 0>): scaled by its largest component first.
        // Any other vector keeps the plain formula, and with it every picture's bytes.
        const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
        if (largest > 0) {
            Vector s = {v.x / largest, v.y / largest, v.z / largest};
            const double scaledLength = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
            v = {s.x / scaledLength, s.y / scaledLength, s.z / scaledLength};
            return largest * scaledLength;
        }
    }
    v.x = v.x / length;
    v.y = v.y / length;
    v.z = v.z / length;
    return length;
}
