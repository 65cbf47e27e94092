#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cmath>

#include "accel/flat_tree.h"
#include "accel/traversal.h"
#include "geometry/object.h"

// The ray-box tests of the walks: one record's box, and a packet of kPacketWidth boxes of
// the flat copy in three variants (SSE2, AVX and plain C++) that give the same answers.
// Everything here is inline: the walks are compiled once per packet variant with these
// tests inside them.

// The one of three compiled variants of a walk that `test` names.
template <class Walk> Walk packetVariant(PacketTest test, Walk widest, Walk baseline, Walk plain) {
    switch (test) {
    case PacketTest::Baseline:
        return baseline;
    case PacketTest::Plain:
        return plain;
    case PacketTest::Widest:
        break;
    }
    return widest;
}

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
    double reciprocal[3]; // 1 / direction on the bounding directions, for the screen
    bool screenable;      // the screen's bounds hold for this ray (see screen below)
};

// Sizes within which the screen's products neither overflow nor lose their relative
// accuracy: origins and box extents up to 2^500, bounding direction components from 2^-500
// to 2^500.
inline constexpr double kScreenLargest = 0x1p500;
inline constexpr double kScreenSmallest = 0x1p-500;

inline RayAxes rayAxesOf(const Ray& ray) {
    RayAxes r = {{ray.origin.x, ray.origin.y, ray.origin.z},
                 {ray.direction.x, ray.direction.y, ray.direction.z},
                 {},
                 0,
                 {},
                 true};
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(r.origin[i]) <= kScreenLargest)) {
            r.screenable = false;
        }
        if (r.direction[i] != 0) {
            r.axis[r.axisCount++] = i;
            const double size = std::fabs(r.direction[i]);
            if (!(size >= kScreenSmallest && size <= kScreenLargest)) {
                r.screenable = false;
            }
            r.reciprocal[i] = 1 / r.direction[i];
        }
    }
    // Without a bounding direction every box is taken: nothing to screen.
    if (r.axisCount == 0) {
        r.screenable = false;
    }
    return r;
}

// The screen: the packet test with every quotient (e - origin) / direction replaced by the
// product (e - origin) * (1 / direction), which needs no division. With the sizes above,
// the reciprocal and the product each round once, so a product is within 3 units of
// 2^-53 of the exact quotient relative to its size, and the quotient the exact test uses
// within one more; tmin and tmax, chosen among them by min and max, inherit that bound.
// A lane is decided only where its margin, 2^-48 of |tmin| + |tmax| (plus 2^-1000 for
// results near 0), far more than the bound and the rounding of the margin itself, rules
// out that the exact test decides otherwise:
//   surely refused:  tmax - tmin < -margin, or tmax + margin(tmax) < 0.001
//   surely accepted: tmax - tmin > margin, and tmax - margin(tmax) > 0.001
// A NaN anywhere decides nothing. Undecided lanes go to the exact test (`refused`). The
// screen gives no keys: only the walks that need none (the any-hit walk) use it.
inline constexpr double kScreenRelative = 0x1p-48;
inline constexpr double kScreenAbsolute = 0x1p-1000;

// Box tests of a whole packet: boxAccepts for every lane at once, lane by lane the same
// operations in the same order. The test after each direction is left to the end: tmin
// only grows and tmax only shrinks, so a box refused half-way is refused at the end as
// well (with no direction at all nothing is tested, as in the one-box test).
//
// Every variant has the same three operations:
//   Prepared prepare(const RayAxes& r, double limit)  the ray's values, once per walk
//   int refused(const ChildPacket& packet, const Prepared& p, double keys[kPacketWidth])
//       the refused lanes as bits, and every lane's tmin in `keys`
//   int screen(const ChildPacket& packet, const Prepared& p, int& accepted)
//       the screen (above), for screenable rays: surely refused lanes as bits, surely
//       accepted ones in `accepted`
//   void entries(const ChildPacket& packet, const Prepared& p, double keys[kPacketWidth])
//       every lane's tmin in `keys` as refused gives it, for screenable rays and boxes
//       within the screen's sizes: there no quotient is NaN or infinite, and the lower
//       side's quotient is the smaller one on a positive direction, the upper side's on a
//       negative one, so that side alone gives the entry (the same value; at most the sign
//       of a zero may differ, which no comparison sees). Half the divisions of refused.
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

    static void entries(const ChildPacket& packet, const Prepared& p, double keys[kPacketWidth]) {
        const RayAxes& r = p.r;
        for (int k = 0; k < kPacketWidth; ++k) {
            double tmin = -kInfinity;
            for (int a = 0; a < r.axisCount; ++a) {
                const int i = r.axis[a];
                const ChildPacket::Bounds& b = packet.slab[i];
                const double near = r.direction[i] > 0 ? b.lower[k] : b.upper[k];
                const double entry = (near - r.origin[i]) / r.direction[i];
                tmin = entry > tmin ? entry : tmin;
            }
            keys[k] = tmin;
        }
    }

    // Surely refused lanes as bits; surely accepted ones in `accepted`. Screenable rays only.
    static int screen(const ChildPacket& packet, const Prepared& p, int& accepted) {
        const RayAxes& r = p.r;
        int lanes = 0;
        accepted = 0;
        for (int k = 0; k < kPacketWidth; ++k) {
            double tmin = -kInfinity;
            double tmax = p.limit;
            for (int a = 0; a < r.axisCount; ++a) {
                const int i = r.axis[a];
                const ChildPacket::Bounds& b = packet.slab[i];
                const double t1 = (b.lower[k] - r.origin[i]) * r.reciprocal[i];
                const double t2 = (b.upper[k] - r.origin[i]) * r.reciprocal[i];
                const double entry = t1 < t2 ? t1 : t2;
                const double exit = t1 < t2 ? t2 : t1;
                tmax = exit < tmax ? exit : tmax;
                tmin = entry > tmin ? entry : tmin;
            }
            const double margin =
                (std::fabs(tmin) + std::fabs(tmax)) * kScreenRelative + kScreenAbsolute;
            const double exitMargin = std::fabs(tmax) * kScreenRelative + kScreenAbsolute;
            const double gap = tmax - tmin;
            if (gap < -margin || tmax + exitMargin < kEpsilon) {
                lanes |= 1 << k;
            } else if (gap > margin && tmax - exitMargin > kEpsilon) {
                accepted |= 1 << k;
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
        __m128d reciprocal[3];
        __m128d limit;
        int axis[3];
        int axisCount;
        int entrySide[3]; // 0: lower, 1: upper (entries)
    };

    static Prepared prepare(const RayAxes& r, double limit) {
        Prepared p;
        for (int i = 0; i < 3; ++i) {
            p.origin[i] = _mm_set1_pd(r.origin[i]);
            p.direction[i] = _mm_set1_pd(r.direction[i]);
            p.reciprocal[i] = _mm_set1_pd(r.reciprocal[i]);
            p.axis[i] = r.axis[i];
            p.entrySide[i] = r.direction[i] > 0 ? 0 : 1;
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

    static void entries(const ChildPacket& packet, const Prepared& p, double keys[kPacketWidth]) {
        __m128d tminA = _mm_set1_pd(-kInfinity);
        __m128d tminB = tminA;
        for (int a = 0; a < p.axisCount; ++a) {
            const int i = p.axis[a];
            const ChildPacket::Bounds& b = packet.slab[i];
            const double* near = p.entrySide[i] == 0 ? b.lower : b.upper;
            tminA = _mm_max_pd(
                _mm_div_pd(_mm_sub_pd(_mm_load_pd(&near[0]), p.origin[i]), p.direction[i]), tminA);
            tminB = _mm_max_pd(
                _mm_div_pd(_mm_sub_pd(_mm_load_pd(&near[2]), p.origin[i]), p.direction[i]), tminB);
        }
        _mm_storeu_pd(&keys[0], tminA);
        _mm_storeu_pd(&keys[2], tminB);
    }

    // Lanes 2h and 2h + 1 of the screen: surely refused in the result, surely accepted in
    // `accepted`, as bits 0 and 1.
    static int screenHalf(const ChildPacket& packet, const Prepared& p, int h, int& accepted) {
        __m128d tmin = _mm_set1_pd(-kInfinity);
        __m128d tmax = p.limit;
        for (int a = 0; a < p.axisCount; ++a) {
            const int i = p.axis[a];
            const ChildPacket::Bounds& b = packet.slab[i];
            const __m128d t1 =
                _mm_mul_pd(_mm_sub_pd(_mm_load_pd(&b.lower[2 * h]), p.origin[i]), p.reciprocal[i]);
            const __m128d t2 =
                _mm_mul_pd(_mm_sub_pd(_mm_load_pd(&b.upper[2 * h]), p.origin[i]), p.reciprocal[i]);
            tmax = _mm_min_pd(_mm_max_pd(t2, t1), tmax);
            tmin = _mm_max_pd(_mm_min_pd(t1, t2), tmin);
        }
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d relative = _mm_set1_pd(kScreenRelative);
        const __m128d absolute = _mm_set1_pd(kScreenAbsolute);
        const __m128d epsilon = _mm_set1_pd(kEpsilon);
        const __m128d exitSize = _mm_andnot_pd(sign, tmax);
        const __m128d margin = _mm_add_pd(
            _mm_mul_pd(_mm_add_pd(_mm_andnot_pd(sign, tmin), exitSize), relative), absolute);
        const __m128d exitMargin = _mm_add_pd(_mm_mul_pd(exitSize, relative), absolute);
        const __m128d gap = _mm_sub_pd(tmax, tmin);
        const __m128d refused = _mm_or_pd(_mm_cmplt_pd(gap, _mm_xor_pd(margin, sign)),
                                          _mm_cmplt_pd(_mm_add_pd(tmax, exitMargin), epsilon));
        const __m128d sure = _mm_and_pd(_mm_cmpgt_pd(gap, margin),
                                        _mm_cmpgt_pd(_mm_sub_pd(tmax, exitMargin), epsilon));
        accepted = _mm_movemask_pd(sure);
        return _mm_movemask_pd(refused);
    }

    static int screen(const ChildPacket& packet, const Prepared& p, int& accepted) {
        int acceptedB;
        const int refused =
            screenHalf(packet, p, 0, accepted) | (screenHalf(packet, p, 1, acceptedB) << 2);
        accepted |= acceptedB << 2;
        return refused;
    }
};

// The whole packet in one register; only for processors that have it
// (__builtin_cpu_supports("avx")), and only inside functions compiled for it.
struct PacketsAvx {
    struct Prepared {
        __m256d origin[3];
        __m256d direction[3];
        __m256d reciprocal[3];
        __m256d limit;
        int axis[3];
        int axisCount;
        int entrySide[3]; // 0: lower, 1: upper (entries)
    };

    [[gnu::target("avx")]] static Prepared prepare(const RayAxes& r, double limit) {
        Prepared p;
        for (int i = 0; i < 3; ++i) {
            p.origin[i] = _mm256_set1_pd(r.origin[i]);
            p.direction[i] = _mm256_set1_pd(r.direction[i]);
            p.reciprocal[i] = _mm256_set1_pd(r.reciprocal[i]);
            p.axis[i] = r.axis[i];
            p.entrySide[i] = r.direction[i] > 0 ? 0 : 1;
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

    [[gnu::target("avx")]] static void entrySlab(const ChildPacket& packet, const Prepared& p,
                                                 int i, __m256d& tmin) {
        const ChildPacket::Bounds& b = packet.slab[i];
        const double* near = p.entrySide[i] == 0 ? b.lower : b.upper;
        tmin = _mm256_max_pd(
            _mm256_div_pd(_mm256_sub_pd(_mm256_load_pd(near), p.origin[i]), p.direction[i]), tmin);
    }

    [[gnu::target("avx")]] static void entries(const ChildPacket& packet, const Prepared& p,
                                               double keys[kPacketWidth]) {
        __m256d tmin = _mm256_set1_pd(-kInfinity);
        if (p.axisCount == 3) {
            entrySlab(packet, p, 0, tmin);
            entrySlab(packet, p, 1, tmin);
            entrySlab(packet, p, 2, tmin);
        } else {
            for (int a = 0; a < p.axisCount; ++a) {
                entrySlab(packet, p, p.axis[a], tmin);
            }
        }
        _mm256_storeu_pd(keys, tmin);
    }

    [[gnu::target("avx")]] static void screenSlab(const ChildPacket& packet, const Prepared& p,
                                                  int i, __m256d& tmin, __m256d& tmax) {
        const ChildPacket::Bounds& b = packet.slab[i];
        const __m256d t1 =
            _mm256_mul_pd(_mm256_sub_pd(_mm256_load_pd(b.lower), p.origin[i]), p.reciprocal[i]);
        const __m256d t2 =
            _mm256_mul_pd(_mm256_sub_pd(_mm256_load_pd(b.upper), p.origin[i]), p.reciprocal[i]);
        tmax = _mm256_min_pd(_mm256_max_pd(t2, t1), tmax);
        tmin = _mm256_max_pd(_mm256_min_pd(t1, t2), tmin);
    }

    [[gnu::target("avx")]] static int screen(const ChildPacket& packet, const Prepared& p,
                                             int& accepted) {
        __m256d tmin = _mm256_set1_pd(-kInfinity);
        __m256d tmax = p.limit;
        if (p.axisCount == 3) {
            screenSlab(packet, p, 0, tmin, tmax);
            screenSlab(packet, p, 1, tmin, tmax);
            screenSlab(packet, p, 2, tmin, tmax);
        } else {
            for (int a = 0; a < p.axisCount; ++a) {
                screenSlab(packet, p, p.axis[a], tmin, tmax);
            }
        }
        const __m256d sign = _mm256_set1_pd(-0.0);
        const __m256d relative = _mm256_set1_pd(kScreenRelative);
        const __m256d absolute = _mm256_set1_pd(kScreenAbsolute);
        const __m256d epsilon = _mm256_set1_pd(kEpsilon);
        const __m256d exitSize = _mm256_andnot_pd(sign, tmax);
        const __m256d margin = _mm256_add_pd(
            _mm256_mul_pd(_mm256_add_pd(_mm256_andnot_pd(sign, tmin), exitSize), relative),
            absolute);
        const __m256d exitMargin = _mm256_add_pd(_mm256_mul_pd(exitSize, relative), absolute);
        const __m256d gap = _mm256_sub_pd(tmax, tmin);
        const __m256d refused =
            _mm256_or_pd(_mm256_cmp_pd(gap, _mm256_xor_pd(margin, sign), _CMP_LT_OQ),
                         _mm256_cmp_pd(_mm256_add_pd(tmax, exitMargin), epsilon, _CMP_LT_OQ));
        const __m256d sure =
            _mm256_and_pd(_mm256_cmp_pd(gap, margin, _CMP_GT_OQ),
                          _mm256_cmp_pd(_mm256_sub_pd(tmax, exitMargin), epsilon, _CMP_GT_OQ));
        accepted = _mm256_movemask_pd(sure);
        return _mm256_movemask_pd(refused);
    }
};

// The variant every processor of the build target has.
using PacketsBaseline = PacketsSse2;
#else
using PacketsBaseline = PacketsPlain;
#endif

// The packet variant of the any-hit walk; usePacketTest sets it with the nearest-hit walk's.
void usePacketTestForAnyHit(PacketTest test);
