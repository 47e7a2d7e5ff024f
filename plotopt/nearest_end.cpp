#include "nearest_end.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "workers.h"

namespace zwm::plotopt {

// An end found, by its squared distance and what breaks ties.
struct NearestEnd::Best {
    double distance = INFINITY;
    double x = 0, y = 0;
    Id id = no_id;

    bool operator<(const Best& b) const
    {
        if (distance != b.distance)
            return distance < b.distance;
        return std::tie(x, y, id) < std::tie(b.x, b.y, b.id);
    }

    // Keeps b among the `most` nearest so far, best[0..n) nearest first;
    // once there are `most`, `within` is the distance of the farthest kept.
    static void keep(Best* best, size_t& n, size_t most, double& within, const Best& b)
    {
        if (n == most && !(b < best[n - 1]))
            return;
        size_t k = n < most ? n++ : n - 1;
        for (; k > 0 && b < best[k - 1]; --k)
            best[k] = best[k - 1];
        best[k] = b;
        if (n == most)
            within = best[n - 1].distance;
    }
};

namespace {

// Halves, so that the extent of finite coordinates is finite.
double half(double v) { return v * 0.5; }

// The cells across an extent, given the cells wanted and the other extent.
Id cells_across(double extent, double other, double cells)
{
    if (!(extent > 0))
        return 1;
    if (!(other > 0))
        return static_cast<Id>(cells);
    const double side = std::sqrt(extent * other / cells);
    return static_cast<Id>(std::clamp(std::round(extent / side), 1.0, cells));
}

}  // namespace

// The cell of a coordinate: the cells cut the range of the ends into equal
// parts, and a coordinate beyond the range falls in the cell at its edge.
// The cell never decreases as the coordinate grows, so that the ends of a
// column lie between those of the columns beside it.
Id NearestEnd::cell_x(double x) const
{
    const double c = std::floor((half(x) - x0_) * x_scale_);
    return !(c >= 0) ? 0 : c >= width_ ? width_ - 1 : static_cast<Id>(c);
}

Id NearestEnd::cell_y(double y) const
{
    const double c = std::floor((half(y) - y0_) * y_scale_);
    return !(c >= 0) ? 0 : c >= height_ ? height_ - 1 : static_cast<Id>(c);
}

NearestEnd::NearestEnd(std::vector<End> ends)
{
    const auto count = static_cast<Id>(ends.size());
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const End& e : ends) {
        x0 = std::min(x0, half(e.x)), x1 = std::max(x1, half(e.x));
        y0 = std::min(y0, half(e.y)), y1 = std::max(y1, half(e.y));
    }
    if (count > 0) {
        const double cells = std::max(1.0, std::floor(count / 2.0));
        width_ = cells_across(x1 - x0, y1 - y0, cells);
        height_ = y1 > y0 ? static_cast<Id>(std::max(1.0, std::round(cells / width_))) : 1;
        x0_ = x0, y0_ = y0;
        x_scale_ = x1 > x0 ? width_ / (x1 - x0) : 0;
        y_scale_ = y1 > y0 ? height_ / (y1 - y0) : 0;
        if (!std::isfinite(x_scale_))
            width_ = 1, x_scale_ = 0;
        if (!std::isfinite(y_scale_))
            height_ = 1, y_scale_ = 0;
    }

    // The ends cell by cell; within a cell by x, then y, then number.
    const size_t cells = size_t{width_} * height_;
    std::vector<Id> cell_of(count);
    cell_begin_.assign(cells + 1, 0);
    for (Id i = 0; i < count; ++i) {
        cell_of[i] = cell_y(ends[i].y) * width_ + cell_x(ends[i].x);
        ++cell_begin_[cell_of[i] + 1];
    }
    for (size_t c = 0; c < cells; ++c)
        cell_begin_[c + 1] += cell_begin_[c];
    where_.resize(count);
    id_of_.resize(count);
    slot_of_.resize(count);
    {
        std::vector<Id> at(cell_begin_.begin(), cell_begin_.end() - 1);
        for (Id i = 0; i < count; ++i) {
            const Id s = at[cell_of[i]]++;
            where_[s] = {ends[i].x, ends[i].y};
            id_of_[s] = ends[i].id;
        }
    }
    drop(ends);
    drop(cell_of);
    for (size_t c = 0; c < cells; ++c)
        for (Id s = cell_begin_[c] + 1; s < cell_begin_[c + 1]; ++s) {
            const Point e = where_[s];
            const Id id = id_of_[s];
            Id t = s;
            for (;
                 t > cell_begin_[c] &&
                 std::tie(e.x, e.y, id) < std::tie(where_[t - 1].x, where_[t - 1].y, id_of_[t - 1]);
                 --t) {
                where_[t] = where_[t - 1];
                id_of_[t] = id_of_[t - 1];
            }
            where_[t] = e;
            id_of_[t] = id;
        }
    for (Id s = 0; s < count; ++s)
        slot_of_[id_of_[s]] = s;
    taken_.assign(count, 0);

    // The extent of each column's and row's ends, then over the columns up
    // to and from each.
    x_upto_.assign(width_, -INFINITY), x_from_.assign(width_, INFINITY);
    y_upto_.assign(height_, -INFINITY), y_from_.assign(height_, INFINITY);
    for (Id j = 0; j < height_; ++j)
        for (Id i = 0; i < width_; ++i) {
            const size_t c = size_t{j} * width_ + i;
            for (Id s = cell_begin_[c]; s < cell_begin_[c + 1]; ++s) {
                const Point& e = where_[s];
                x_upto_[i] = std::max(x_upto_[i], e.x), x_from_[i] = std::min(x_from_[i], e.x);
                y_upto_[j] = std::max(y_upto_[j], e.y), y_from_[j] = std::min(y_from_[j], e.y);
            }
        }
    for (Id i = 1; i < width_; ++i)
        x_upto_[i] = std::max(x_upto_[i], x_upto_[i - 1]);
    for (Id i = width_ - 1; i-- > 0;)
        x_from_[i] = std::min(x_from_[i], x_from_[i + 1]);
    for (Id j = 1; j < height_; ++j)
        y_upto_[j] = std::max(y_upto_[j], y_upto_[j - 1]);
    for (Id j = height_ - 1; j-- > 0;)
        y_from_[j] = std::min(y_from_[j], y_from_[j + 1]);

    // The pyramid of marks, up to a level of one cell.
    widths_.push_back(width_);
    heights_.push_back(height_);
    while (widths_.back() > 1 || heights_.back() > 1) {
        widths_.push_back((widths_.back() + 1) / 2);
        heights_.push_back((heights_.back() + 1) / 2);
    }
    free_in_cell_.resize(cells);
    for (size_t l = 0; l < widths_.size(); ++l) {
        marks_at_.push_back(holds_.size());
        holds_.resize(holds_.size() + (size_t{widths_[l]} * heights_[l] + 63) / 64, 0);
    }
    for (size_t c = 0; c < cells; ++c) {
        free_in_cell_[c] = cell_begin_[c + 1] - cell_begin_[c];
        mark(0, c, free_in_cell_[c] > 0);
    }
    // A cell of each level above holds an end where one of its parts does.
    for (size_t l = 1; l < widths_.size(); ++l) {
        const Id w = widths_[l - 1], h = heights_[l - 1];
        for (Id pj = 0; pj < heights_[l]; ++pj)
            for (Id pi = 0; pi < widths_[l]; ++pi) {
                bool any = false;
                for (Id cj = 2 * pj; cj < std::min(2 * pj + 2, h); ++cj)
                    for (Id ci = 2 * pi; ci < std::min(2 * pi + 2, w); ++ci)
                        any = any || holds(l - 1, size_t{cj} * w + ci);
                mark(l, size_t{pj} * widths_[l] + pi, any);
            }
    }
    left_ = count;
    rise_below_ = 4 * static_cast<double>(width_) * height_;
    rise();
}

// The search begins at the level where a cell holds a few ends not taken:
// the lowest where the ends not taken are at least four times the cells
// of level 0 over 4^level, or the top.
void NearestEnd::rise()
{
    while (level_ + 1 < widths_.size() && left_ < rise_below_) {
        ++level_;
        rise_below_ /= 4;
    }
}

double NearestEnd::box_distance(double x, double y, Id x0, Id x1, Id y0, Id y1) const
{
    const double low_x = x_from_[x0], high_x = x_upto_[x1];
    const double low_y = y_from_[y0], high_y = y_upto_[y1];
    const double dx = x < low_x ? low_x - x : x > high_x ? x - high_x : 0;
    const double dy = y < low_y ? low_y - y : y > high_y ? y - high_y : 0;
    return dx * dx + dy * dy;
}

// Searches cell (i, j) of level `level`, which holds an end not taken,
// the nearer of its four parts first, passing over those that hold none
// or lie farther than the nearest found.
void NearestEnd::nearest_in(size_t level, Id i, Id j, double x, double y, Best& best) const
{
    if (level == 0) {
        const Id c = j * width_ + i;
        for (Id s = cell_begin_[c]; s < cell_begin_[c + 1]; ++s) {
            if (taken_[s] != 0)
                continue;
            const Point& e = where_[s];
            const double dx = e.x - x, dy = e.y - y;
            // Far ends of finite points may lie at an infinite squared
            // distance; the first end found is taken all the same.
            const Best b{dx * dx + dy * dy, e.x, e.y, id_at(s)};
            if (best.id == no_id || b < best)
                best = b;
        }
        return;
    }
    const size_t below = level - 1;
    const Id w = widths_[below], h = heights_[below];
    std::pair<double, Id> parts[4];
    int n = 0;
    for (Id cj = 2 * j; cj < std::min(2 * j + 2, h); ++cj)
        for (Id ci = 2 * i; ci < std::min(2 * i + 2, w); ++ci) {
            if (!holds(below, size_t{cj} * w + ci))
                continue;
            const Id x0 = ci << below, x1 = std::min((ci + 1) << below, width_) - 1;
            const Id y0 = cj << below, y1 = std::min((cj + 1) << below, height_) - 1;
            const std::pair<double, Id> part = {box_distance(x, y, x0, x1, y0, y1),
                                                (cj - 2 * j) * 2 + (ci - 2 * i)};
            int k = n++;
            for (; k > 0 && part < parts[k - 1]; --k)
                parts[k] = parts[k - 1];
            parts[k] = part;
        }
    for (int k = 0; k < n; ++k)
        if (!(parts[k].first > best.distance))
            nearest_in(below, 2 * i + parts[k].second % 2, 2 * j + parts[k].second / 2, x, y, best);
}

// Visits the cells of a level round (x, y) that hold ends, ring by ring,
// passing over cells farther than `within`, until every cell not visited
// lies farther.
template <typename Holds, typename Visit>
void NearestEnd::rings(size_t level, double x, double y, const Holds& holds, const Visit& visit,
                       const double& within) const
{
    const long w = widths_[level], h = heights_[level];
    const auto cx = static_cast<long>(cell_x(x) >> level),
               cy = static_cast<long>(cell_y(y) >> level);
    auto cell = [&](long i, long j) {
        const auto ci = static_cast<Id>(i), cj = static_cast<Id>(j);
        if (!holds(size_t{cj} * widths_[level] + ci))
            return;
        const Id x0 = ci << level, x1 = std::min((ci + 1) << level, width_) - 1;
        const Id y0 = cj << level, y1 = std::min((cj + 1) << level, height_) - 1;
        if (!(box_distance(x, y, x0, x1, y0, y1) > within))
            visit(ci, cj);
    };
    for (long r = 0;; ++r) {
        const long x0 = cx - r, x1 = cx + r, y0 = cy - r, y1 = cy + r;
        const long from_x = std::max(x0, 0L), to_x = std::min(x1, w - 1);
        const long from_y = std::max(y0 + 1, 0L), to_y = std::min(y1 - 1, h - 1);
        if (y0 >= 0)
            for (long i = from_x; i <= to_x; ++i)
                cell(i, y0);
        if (y1 < h && y1 != y0)
            for (long i = from_x; i <= to_x; ++i)
                cell(i, y1);
        if (x0 >= 0)
            for (long j = from_y; j <= to_y; ++j)
                cell(x0, j);
        if (x1 < w && x1 != x0)
            for (long j = from_y; j <= to_y; ++j)
                cell(x1, j);
        if (x0 <= 0 && x1 >= w - 1 && y0 <= 0 && y1 >= h - 1)
            return;
        // The ends of the columns and rows beyond the square searched.
        double beyond = INFINITY;
        auto nearer = [&](double d) { beyond = std::min(beyond, d * d); };
        if (x0 > 0)
            nearer(x - x_upto_[static_cast<size_t>(x0 << level) - 1]);
        if (x1 < w - 1)
            nearer(x_from_[static_cast<size_t>((x1 + 1) << level)] - x);
        if (y0 > 0)
            nearer(y - y_upto_[static_cast<size_t>(y0 << level) - 1]);
        if (y1 < h - 1)
            nearer(y_from_[static_cast<size_t>((y1 + 1) << level)] - y);
        if (beyond > within)
            return;
    }
}

Id NearestEnd::nearest(double x, double y) const
{
    Best best;
    if (left_ == 0)
        return no_id;
    const size_t level = level_;
    rings(
        level, x, y, [&](size_t c) { return holds(level, c); },
        [&](Id i, Id j) { nearest_in(level, i, j, x, y, best); }, best.distance);
    return best.id;
}

void NearestEnd::take(Id id)
{
    const Id slot = this->slot(id);
    if (taken_[slot] != 0)
        return;
    taken_[slot] = 1;
    const Id i = cell_x(where_[slot].x), j = cell_y(where_[slot].y);
    --left_;
    // A cell left without an end not taken is unmarked, and so is each
    // cell above it that then holds no marked cell.
    if (--free_in_cell_[size_t{j} * width_ + i] == 0) {
        mark(0, size_t{j} * width_ + i, false);
        for (size_t l = 1; l < widths_.size(); ++l) {
            const Id pi = i >> l, pj = j >> l, w = widths_[l - 1], h = heights_[l - 1];
            bool any = false;
            for (Id cj = 2 * pj; cj < std::min(2 * pj + 2, h); ++cj)
                for (Id ci = 2 * pi; ci < std::min(2 * pi + 2, w); ++ci)
                    any = any || holds(l - 1, size_t{cj} * w + ci);
            if (any)
                break;
            mark(l, size_t{pj} * widths_[l] + pi, false);
        }
    }
    if (left_ < rise_below_)
        rise();
}

void NearestEnd::nearest_ends(double x, double y, size_t most, std::vector<Id>& found) const
{
    found.clear();
    if (most == 0 || where_.empty())
        return;
    // The nearest so far, nearest first.
    Best kept[16];
    std::vector<Best> more;
    Best* const best = most < 16 ? kept : (more.resize(most + 1), more.data());
    size_t n = 0;
    double within = INFINITY;
    rings(
        0, x, y, [&](size_t c) { return cell_begin_[c] < cell_begin_[c + 1]; },
        [&](Id i, Id j) {
            const Id c = j * width_ + i;
            for (Id s = cell_begin_[c]; s < cell_begin_[c + 1]; ++s) {
                const Point& e = where_[s];
                const double dx = e.x - x, dy = e.y - y;
                const double d = dx * dx + dy * dy;
                if (n == most && d > within)
                    continue;
                Best::keep(best, n, most, within, {d, e.x, e.y, id_at(s)});
            }
        },
        within);
    for (size_t k = 0; k < n; ++k)
        found.push_back(best[k].id);
}
// Each end takes the nearest of the ends in its cell and the eight round
// it, unless an end beyond them might be nearer; then of the squares of
// cells round it, one ring wider at a time, until none can be. The squared
// distances of the `most` nearest found are kept in order without a branch
// on the distances (which follow no pattern a processor could foresee),
// then the ends at those distances are picked out; where two of them are
// equally near, they are put in order of x, then y, then number.
template <size_t most>
void NearestEnd::nearest_in_rows(Id* all, Id from_row, Id to_row) const
{
    std::vector<double> distances(64);
    std::vector<Id> slots(64);
    std::vector<Best> tied;
    for (Id cy = from_row; cy < to_row; ++cy)
        for (Id cx = 0; cx < width_; ++cx) {
            const size_t c = size_t{cy} * width_ + cx;
            for (Id s = cell_begin_[c]; s < cell_begin_[c + 1]; ++s) {
                const double x = where_[s].x, y = where_[s].y;
                // The ends of columns [x0, x1] of rows [y0, y1] join those
                // gathered.
                size_t seen = 0;
                auto gather = [&](Id x0, Id x1, Id y0, Id y1) {
                    for (Id row = y0; row <= y1; ++row) {
                        const size_t left = size_t{row} * width_;
                        const Id first = cell_begin_[left + x0], last = cell_begin_[left + x1 + 1];
                        if (seen + (last - first) > distances.size()) {
                            distances.resize(2 * (seen + (last - first)));
                            slots.resize(distances.size());
                        }
                        for (Id t = first; t < last; ++t) {
                            const double dx = where_[t].x - x, dy = where_[t].y - y;
                            distances[seen] = dx * dx + dy * dy;
                            slots[seen++] = t;
                        }
                    }
                };
                double least[most];
                std::fill(least, least + most, INFINITY);
                Id x0 = cx > 0 ? cx - 1 : 0, x1 = std::min(cx + 1, width_ - 1);
                Id y0 = cy > 0 ? cy - 1 : 0, y1 = std::min(cy + 1, height_ - 1);
                gather(x0, x1, y0, y1);
                for (size_t kept = 0;;) {
                    // Each kept distance becomes the greater of the one
                    // before it and the lesser of itself and d, all at once.
                    for (; kept < seen; ++kept) {
                        const double d = distances[kept];
                        for (size_t k = most; k-- > 1;)
                            least[k] = std::max(least[k - 1], std::min(least[k], d));
                        least[0] = std::min(least[0], d);
                    }
                    if (x0 == 0 && x1 + 1 == width_ && y0 == 0 && y1 + 1 == height_)
                        break;
                    double beyond = INFINITY;
                    auto nearer = [&](double d) { beyond = std::min(beyond, d * d); };
                    if (x0 > 0)
                        nearer(x - x_upto_[x0 - 1]);
                    if (x1 + 1 < width_)
                        nearer(x_from_[x1 + 1] - x);
                    if (y0 > 0)
                        nearer(y - y_upto_[y0 - 1]);
                    if (y1 + 1 < height_)
                        nearer(y_from_[y1 + 1] - y);
                    if (seen >= most && beyond > least[most - 1])
                        break;
                    // The ring of cells round the square gathered.
                    const Id to_x0 = x0 > 0 ? x0 - 1 : 0, to_x1 = std::min(x1 + 1, width_ - 1);
                    const Id to_y0 = y0 > 0 ? y0 - 1 : 0, to_y1 = std::min(y1 + 1, height_ - 1);
                    if (to_y0 < y0)
                        gather(to_x0, to_x1, to_y0, to_y0);
                    if (to_y1 > y1)
                        gather(to_x0, to_x1, to_y1, to_y1);
                    if (to_x0 < x0)
                        gather(to_x0, to_x0, y0, y1);
                    if (to_x1 > x1)
                        gather(to_x1, to_x1, y0, y1);
                    x0 = to_x0, x1 = to_x1, y0 = to_y0, y1 = to_y1;
                }
                // The ends at the distances kept: each at the place of its
                // distance among them, when those are all different.
                const double within = seen >= most ? least[most - 1] : INFINITY;
                bool apart = seen >= most;
                for (size_t k = 1; k < most; ++k)
                    apart = apart && least[k - 1] < least[k];
                Id* const out = all + size_t{id_at(s)} * most;
                if (apart) {
                    // Those as near as the farthest kept, then each at its
                    // place among them.
                    Id near[most + 1];
                    size_t count = 0;
                    for (size_t i = 0; i < seen && count <= most; ++i) {
                        near[std::min(count, most)] = static_cast<Id>(i);
                        count += distances[i] <= within ? 1 : 0;
                    }
                    if (count == most) {
                        for (size_t k = 0; k < most; ++k) {
                            const double d = distances[near[k]];
                            size_t place = 0;
                            for (const double l : least)
                                place += l < d ? 1 : 0;
                            out[place] = id_at(slots[near[k]]);
                        }
                        continue;
                    }
                }
                tied.clear();
                for (size_t i = 0; i < seen; ++i)
                    if (distances[i] <= within) {
                        const Point& e = where_[slots[i]];
                        tied.push_back({distances[i], e.x, e.y, id_at(slots[i])});
                    }
                std::sort(tied.begin(), tied.end());
                for (size_t k = 0; k < std::min(most, tied.size()); ++k)
                    out[k] = tied[k].id;
            }
        }
}

std::vector<Id> NearestEnd::nearest_to_each(size_t most) const
{
    std::vector<Id> all(where_.size() * most, no_id), found;
    // Each row of cells is searched on its own, shared among the threads,
    // an end's nearest written to its own place: the same for any number
    // of threads.
    const unsigned threads = where_.size() < (size_t{1} << 15) ? 1 : thread_count(0);
    auto by_rows = [&](void (NearestEnd::*search)(Id*, Id, Id) const) {
        share_range(height_, std::max<size_t>(1, height_ / (16 * threads)), threads,
                    [&](size_t from, size_t to) {
                        (this->*search)(all.data(), static_cast<Id>(from), static_cast<Id>(to));
                    });
    };
    switch (most) {
    case 0: return all;
    case 1: by_rows(&NearestEnd::nearest_in_rows<1>); return all;
    case 2: by_rows(&NearestEnd::nearest_in_rows<2>); return all;
    case 3: by_rows(&NearestEnd::nearest_in_rows<3>); return all;
    case 4: by_rows(&NearestEnd::nearest_in_rows<4>); return all;
    case 5: by_rows(&NearestEnd::nearest_in_rows<5>); return all;
    case 6: by_rows(&NearestEnd::nearest_in_rows<6>); return all;
    case 7: by_rows(&NearestEnd::nearest_in_rows<7>); return all;
    case 8: by_rows(&NearestEnd::nearest_in_rows<8>); return all;
    default: break;
    }
    for (Id s = 0; s < where_.size(); ++s) {
        nearest_ends(where_[s].x, where_[s].y, most, found);
        std::copy(found.begin(), found.end(),
                  all.begin() + static_cast<std::ptrdiff_t>(size_t{id_at(s)} * most));
    }
    return all;
}

std::vector<Id> NearestEnd::number_as_stored()
{
    drop(id_of_);
    std::vector<Id> renumbered;
    renumbered.swap(slot_of_);
    return renumbered;
}

}  // namespace zwm::plotopt
