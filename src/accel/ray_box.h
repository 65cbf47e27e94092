#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "accel/flat_tree.h"
#include "geometry/object.h"

// The ray-box tests of the walks: one record's box, and a packet of kPacketWidth boxes of
// the flat copy in three variants (SSE2, AVX and plain C++) that give the same answers.
// Everything here is inline: the walks are compiled once per packet variant with these
// tests inside them.

// The box test of one record: true, with the distance at which the ray enters the box
// in `key`, when the box lies along the ray between 0.001 and `limit`.
inline bool boxAccepts(const Object* object, double limit, const double origin[3],
                       const double direction[3], double& key) {
    double tmin = -kInfinity;
    double tmax = limit;
    for (int i = 0; i < 3; ++i) {
        // A zero component sets no bound (its quotients would be infinities or NaN): the
        // box is judged on the other directions alone, and one lying beside the ray is
        // queued all the same for its primitive's own test to decide.
        if (direction[i] == 0) {
            continue;
        }
        double t1 = (object->lowerExtent[i] - origin[i]) / direction[i];
        double t2 = (object->upperExtent[i] - origin[i]) / direction[i];
        if (t1 < t2) {
            if (t2 < tmax) {
                tmax = t2;
            }
            if (t1 > tmin) {
                tmin = t1;
            }
        } else {
            if (t1 < tmax) {
                tmax = t1;
            }
            if (t2 > tmin) {
                tmin = t2;
            }
        }
        if (tmin > tmax || tmax < kEpsilon) {
            return false;
        }
    }
    // Negative when the ray starts inside the box.
    key = tmin;
    return true;
}

// A walk's view of one ray: its coordinates and the directions that bound a box.
struct RayAxes {
    double origin[3];
    double direction[3];
    int axis[3]; // directions whose component is not 0, in order
    int axisCount;
};

inline RayAxes rayAxesOf(const Ray& ray) {
    RayAxes r = {{ray.origin.x, ray.origin.y, ray.origin.z},
                 {ray.direction.x, ray.direction.y, ray.direction.z},
                 {},
                 0};
    for (int i = 0; i < 3; ++i) {
        if (r.direction[i] != 0) {
            r.axis[r.axisCount++] = i;
        }
    }
    return r;
}

// Box tests of a whole packet: boxAccepts for every lane at once, lane by lane the same
// operations in the same order. The test after each direction is left to the end: tmin
// only grows and tmax only shrinks, so a box refused half-way is refused at the end as
// well (with no direction at all nothing is tested, as in the one-box test).
//
// Every variant has the same two operations:
//   Prepared prepare(const RayAxes& r, double limit)  the ray's values, once per walk
//   int refused(const ChildPacket& packet, const Prepared& p, double keys[kPacketWidth])
//       the refused lanes as bits, and every lane's tmin in `keys`
// All lanes are tested, also those beyond packet.lanes; the walk masks them.
//
// The selects of boxAccepts are exactly those of minpd and maxpd, which take the second
// operand on NaN and on equal values:
//   t1 < t2 ? t1 : t2 = min(t1, t2)          t1 < t2 ? t2 : t1 = max(t2, t1)
//   t2 < tmax ? t2 : tmax = min(t2, tmax)    t1 > tmin ? t1 : tmin = max(t1, tmin)

// Plain C++, one lane after the other: the baseline where there is no SSE2, and compiled
// everywhere so that it is tested everywhere.
struct PacketsPlain {
    struct Prepared {
        RayAxes r;
        double limit;
    };

    static Prepared prepare(const RayAxes& r, double limit) { return {r, limit}; }

    static int refused(const ChildPacket& packet, const Prepared& p, double keys[kPacketWidth]) {
        const RayAxes& r = p.r;
        int lanes = 0;
        for (int k = 0; k < kPacketWidth; ++k) {
            double tmin = -kInfinity;
            double tmax = p.limit;
            for (int a = 0; a < r.axisCount; ++a) {
                const ChildPacket::Bounds& b = packet.slab[r.axis[a]];
                const double t1 = (b.lower[k] - r.origin[r.axis[a]]) / r.direction[r.axis[a]];
                const double t2 = (b.upper[k] - r.origin[r.axis[a]]) / r.direction[r.axis[a]];
                const double entry = t1 < t2 ? t1 : t2;
                const double exit = t1 < t2 ? t2 : t1;
                tmax = exit < tmax ? exit : tmax;
                tmin = entry > tmin ? entry : tmin;
            }
            keys[k] = tmin;
            if (r.axisCount != 0 && (tmin > tmax || tmax < kEpsilon)) {
                lanes |= 1 << k;
            }
        }
        return lanes;
    }
};

#if defined(__x86_64__) || defined(__i386__)
#define QUELLIX_X86_PACKETS 1

// Two lanes per register: every x86-64 processor has it.
struct PacketsSse2 {
    struct Prepared {
        __m128d origin[3];
        __m128d direction[3];
        __m128d limit;
        int axis[3];
        int axisCount;
    };

    static Prepared prepare(const RayAxes& r, double limit) {
        Prepared p;
        for (int i = 0; i < 3; ++i) {
            p.origin[i] = _mm_set1_pd(r.origin[i]);
            p.direction[i] = _mm_set1_pd(r.direction[i]);
            p.axis[i] = r.axis[i];
        }
        p.limit = _mm_set1_pd(limit);
        p.axisCount = r.axisCount;
        return p;
    }

    // Lanes 2h and 2h + 1 through direction i.
    static void slab(const ChildPacket& packet, const Prepared& p, int i, int h, __m128d& tmin,
                     __m128d& tmax) {
        const ChildPacket::Bounds& b = packet.slab[i];
        const __m128d t1 =
            _mm_div_pd(_mm_sub_pd(_mm_load_pd(&b.lower[2 * h]), p.origin[i]), p.direction[i]);
        const __m128d t2 =
            _mm_div_pd(_mm_sub_pd(_mm_load_pd(&b.upper[2 * h]), p.origin[i]), p.direction[i]);
        tmax = _mm_min_pd(_mm_max_pd(t2, t1), tmax);
        tmin = _mm_max_pd(_mm_min_pd(t1, t2), tmin);
    }

    static int refused(const ChildPacket& packet, const Prepared& p, double keys[kPacketWidth]) {
        __m128d tminA = _mm_set1_pd(-kInfinity);
        __m128d tminB = tminA;
        __m128d tmaxA = p.limit;
        __m128d tmaxB = tmaxA;
        if (p.axisCount == 3) {
            for (int i = 0; i < 3; ++i) {
                slab(packet, p, i, 0, tminA, tmaxA);
                slab(packet, p, i, 1, tminB, tmaxB);
            }
        } else {
            for (int a = 0; a < p.axisCount; ++a) {
                slab(packet, p, p.axis[a], 0, tminA, tmaxA);
                slab(packet, p, p.axis[a], 1, tminB, tmaxB);
            }
        }
        _mm_storeu_pd(&keys[0], tminA);
        _mm_storeu_pd(&keys[2], tminB);
        if (p.axisCount == 0) {
            return 0;
        }
        const __m128d epsilon = _mm_set1_pd(kEpsilon);
        const __m128d refusedA =
            _mm_or_pd(_mm_cmpgt_pd(tminA, tmaxA), _mm_cmplt_pd(tmaxA, epsilon));
        const __m128d refusedB =
            _mm_or_pd(_mm_cmpgt_pd(tminB, tmaxB), _mm_cmplt_pd(tmaxB, epsilon));
        return _mm_movemask_pd(refusedA) | (_mm_movemask_pd(refusedB) << 2);
    }
};

// The whole packet in one register; only for processors that have it
// (__builtin_cpu_supports("avx")), and only inside functions compiled for it.
struct PacketsAvx {
    struct Prepared {
        __m256d origin[3];
        __m256d direction[3];
        __m256d limit;
        int axis[3];
        int axisCount;
    };

    [[gnu::target("avx")]] static Prepared prepare(const RayAxes& r, double limit) {
        Prepared p;
        for (int i = 0; i < 3; ++i) {
            p.origin[i] = _mm256_set1_pd(r.origin[i]);
            p.direction[i] = _mm256_set1_pd(r.direction[i]);
            p.axis[i] = r.axis[i];
        }
        p.limit = _mm256_set1_pd(limit);
        p.axisCount = r.axisCount;
        return p;
    }

    [[gnu::target("avx")]] static void slab(const ChildPacket& packet, const Prepared& p, int i,
                                            __m256d& tmin, __m256d& tmax) {
        const ChildPacket::Bounds& b = packet.slab[i];
        const __m256d t1 =
            _mm256_div_pd(_mm256_sub_pd(_mm256_load_pd(b.lower), p.origin[i]), p.direction[i]);
        const __m256d t2 =
            _mm256_div_pd(_mm256_sub_pd(_mm256_load_pd(b.upper), p.origin[i]), p.direction[i]);
        tmax = _mm256_min_pd(_mm256_max_pd(t2, t1), tmax);
        tmin = _mm256_max_pd(_mm256_min_pd(t1, t2), tmin);
    }

    [[gnu::target("avx")]] static int refused(const ChildPacket& packet, const Prepared& p,
                                              double keys[kPacketWidth]) {
        __m256d tmin = _mm256_set1_pd(-kInfinity);
        __m256d tmax = p.limit;
        if (p.axisCount == 3) {
            slab(packet, p, 0, tmin, tmax);
            slab(packet, p, 1, tmin, tmax);
            slab(packet, p, 2, tmin, tmax);
        } else {
            for (int a = 0; a < p.axisCount; ++a) {
                slab(packet, p, p.axis[a], tmin, tmax);
            }
        }
        _mm256_storeu_pd(keys, tmin);
        if (p.axisCount == 0) {
            return 0;
        }
        const __m256d lanes =
            _mm256_or_pd(_mm256_cmp_pd(tmin, tmax, _CMP_GT_OQ),
                         _mm256_cmp_pd(tmax, _mm256_set1_pd(kEpsilon), _CMP_LT_OQ));
        return _mm256_movemask_pd(lanes);
    }
};

// The variant every processor of the build target has.
using PacketsBaseline = PacketsSse2;
#else
using PacketsBaseline = PacketsPlain;
#endif
