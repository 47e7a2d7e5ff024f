// plotopt's order: one colour's strokes, each next one near where the pen
// is, then shortened by reversing runs of strokes and moving strokes.
#pragma once

#include <cstdint>
#include <vector>

#include "joining.h"
#include "strokes.h"

namespace zwm::plotopt {

// A stroke in plotting order. An open stroke is drawn from its back when
// `reversed`; a closed one begins at its point points[begin + turn] and
// goes round the way it was joined (a stroke has fewer than 2^31 points).
struct Plotted {
    Id stroke;
    Id reversed : 1;
    Id turn : 31;
};

// The points a plotted stroke begins and ends at.
Id start_of(const Strokes& strokes, const Plotted& p);
Id finish_of(const Strokes& strokes, const Plotted& p);

// Calls f with each point a plotted stroke passes, in the order drawn.
template <typename F>
void for_each_point(const Strokes& strokes, const Plotted& p, const F& f)
{
    const Id begin = strokes.list[p.stroke].begin, length = strokes.end(p.stroke) - begin;
    const bool closed = strokes.closed(p.stroke);
    f(start_of(strokes, p));
    for (Id k = 1; k < length; ++k) {
        Id i = p.reversed ? length - 1 - k : k;
        if (closed)
            i = (p.turn + k) % (length - 1);
        f(strokes.points[begin + i]);
    }
}

// The pen-up travel of a plan as it is made: the moves summed in
// plotting order, each from where the stroke before finished.
struct Travel {
    Point at;  // where the last stroke plotted finished
    double sum = 0;

    void plot(const Point& start, const Point& finish)
    {
        sum += distance(at, start);
        at = finish;
    }
};

// The pen-up travel of plotting the strokes in this order, from point 0.
double travel_of(const std::vector<Point>& points, const Strokes& strokes,
                 const std::vector<Plotted>& order);

// One colour's strokes, as join_colour made them, in plotting order,
// appended to `order`, the pen at `pen` before them, their moves added
// to `travel`; returns where it stops. It uses up `joined`.
// Nearest first is the rule: the first stroke the one linked to the pen,
// each next one the one linked to the last, when that is still to be
// plotted, else the one with an end (a closed stroke: a point) nearest to
// the pen. Then runs
// of the order are reversed, and strokes moved, wherever that shortens it
// (a bounded search among the ends near each move), and each closed stroke
// begins where the moves into and out of it are shortest. Strokes with an
// end that is not finite follow the others in the order they came. The
// order depends only on the strokes, their order and the pen.
Point order_colour(const std::vector<Point>& points, const Strokes& strokes, JoinedColour& joined,
                   Point pen, std::vector<Plotted>& order, Travel& travel);

}  // namespace zwm::plotopt
