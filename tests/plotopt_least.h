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

// The least pairing of `count` nodes (at most about 24) by every way of
// pairing, `length(i, j)` the length of a pair: pairings[S] is the least
// of the nodes in the set S (even; infinite for an odd one).
template <typename Length>
std::vector<double> pairings(size_t count, const Length& length)
{
    std::vector<double> least(size_t{1} << count, INFINITY);
    least[0] = 0;
    for (size_t set = 1; set < least.size(); ++set) {
        // (An odd set stays infinite: every pairing leaves one.)
        size_t i = 0;
        while (!(set >> i & 1))
            ++i;
        for (size_t j = i + 1; j < count; ++j)
            if (set >> j & 1)
                least[set] = std::min(
                    least[set], length(i, j) + least[set & ~(size_t{1} << i | size_t{1} << j)]);
    }
    return least;
}

// A stroke by its two ends, as plotted, and its colour.
struct PlottedEnds {
    Place first, last;
    int colour;
};

// The pen-up travel of plotting strokes in the best order that reversing
// runs of them (each within one colour's strokes) finds, from the order
// given: every reversal tried until none shortens it (a full 2-opt).
inline double two_opt_travel(std::vector<PlottedEnds> strokes)
{
    const Place origin{0, 0};
    auto before = [&](size_t i) { return i == 0 ? origin : strokes[i - 1].last; };
    for (bool shorter = true; shorter;) {
        shorter = false;
        for (size_t i = 0; i < strokes.size(); ++i)
            for (size_t j = i; j < strokes.size() && strokes[j].colour == strokes[i].colour; ++j) {
                const bool last = j + 1 == strokes.size();
                const double old = between(before(i), strokes[i].first) +
                                   (last ? 0 : between(strokes[j].last, strokes[j + 1].first));
                const double now = between(before(i), strokes[j].last) +
                                   (last ? 0 : between(strokes[i].first, strokes[j + 1].first));
                if (now < old - 1e-12) {
                    std::reverse(strokes.begin() + static_cast<std::ptrdiff_t>(i),
                                 strokes.begin() + static_cast<std::ptrdiff_t>(j + 1));
                    for (size_t k = i; k <= j; ++k)
                        std::swap(strokes[k].first, strokes[k].last);
                    shorter = true;
                }
            }
    }
    double travel = 0;
    for (size_t i = 0; i < strokes.size(); ++i)
        travel += between(before(i), strokes[i].first);
    return travel;
}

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
        const std::vector<double> matched =
            pairings(k, [&](size_t i, size_t j) { return between(ends[i], ends[j]); });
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
