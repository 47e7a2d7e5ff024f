// The least pen-up travel of any plan that draws each segment of a drawing
// once, for measuring plotopt against it. The pen's moves and the drawn
// segments together are one walk from the origin, so the moves join the
// points where an odd number of segments meet, the origin and the point
// where the pen stops: their length is at least that of a minimum
// matching of those points, the stop being any point. With at most
// `exact_most` odd points the matching is found by trying every pairing
// (the least travel itself wherever the drawing is connected); beyond,
// half the distances from each point to its nearest is a lower bound.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace zwm_test {

struct Place {
    double x, y;
    bool operator<(const Place& p) const { return std::pair(x, y) < std::pair(p.x, p.y); }
};

struct DrawnSegment {
    Place a, b;
};

struct LeastTravel {
    double travel;  // the least travel, or a lower bound of it
    bool exact;     // found by trying every pairing
};

inline double between(const Place& a, const Place& b) { return std::hypot(a.x - b.x, a.y - b.y); }

constexpr size_t exact_most = 16;

inline LeastTravel least_travel(const std::vector<DrawnSegment>& segments)
{
    const Place origin{0, 0};
    std::map<Place, int> degree;
    for (const DrawnSegment& s : segments) {
        ++degree[s.a];
        ++degree[s.b];
    }
    if (degree.empty())
        return {0, true};
    double to_nearest = INFINITY;  // from the origin to the drawing
    std::vector<Place> odd;
    for (const auto& [p, n] : degree) {
        to_nearest = std::min(to_nearest, between(origin, p));
        if (n % 2 == 1)
            odd.push_back(p);
    }
    if (odd.empty())
        return {to_nearest, true};

    // The odd points and the origin, last.
    std::vector<Place> ends = odd;
    ends.push_back(origin);
    const size_t k = ends.size();
    if (odd.size() <= exact_most) {
        // matched[S]: the least matching of the ends in the set S (even).
        std::vector<double> matched(size_t{1} << k, INFINITY);
        matched[0] = 0;
        for (size_t set = 1; set < matched.size(); ++set) {
            if (std::popcount(set) % 2 == 1)
                continue;
            const size_t i = static_cast<size_t>(std::countr_zero(set));
            for (size_t j = i + 1; j < k; ++j)
                if (set >> j & 1)
                    matched[set] = std::min(matched[set],
                                            between(ends[i], ends[j]) +
                                                matched[set & ~(size_t{1} << i | size_t{1} << j)]);
        }
        const size_t all = matched.size() - 1;
        // The pen stops at an odd point, or at any point after going there
        // straight from the origin.
        double least = to_nearest + matched[all & ~(size_t{1} << (k - 1))];
        for (size_t u = 0; u + 1 < k; ++u)
            least = std::min(least, matched[all & ~(size_t{1} << u)]);
        return {least, true};
    }
    double sum = 0, most = 0;
    for (size_t i = 0; i < k; ++i) {
        double nearest = INFINITY;
        for (size_t j = 0; j < k; ++j)
            if (j != i)
                nearest = std::min(nearest, between(ends[i], ends[j]));
        sum += nearest;
        most = std::max(most, nearest);
    }
    return {(sum - most) / 2, false};
}

}  // namespace zwm_test
