// The view of a model: where the viewer stands for a latitude, a longitude
// and a distance, where each model point lands in the drawing, and the
// factor that normalises the drawing to the square from (-1, -1) to (1, 1).
// Every program that draws a model puts its points here, so that the same
// point lands in the same place, bit for bit, whichever program draws it.
//
// Each formula is evaluated in extended precision and rounded to double
// where its result is stored; `stored` marks those roundings.
#pragma once

#include <limits>

#include "drawing.h"
#include "extended.h"
#include "model.h"

namespace zwm {

// The view as the options /t, /n and /d give it.
struct View {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    double distance = -3;  // model units; negative: relative to the model's size; 0: orthographic
};

constexpr const char* view_option_letters = "t:n:d:";
// As projview takes them: each value converted as atof does.
void set_view_option(View& view, int letter, const char* value);
// As our programs take them: each value a finite number, read whole;
// false for a bad one.
bool take_view_option(View& view, int letter, const char* value);

// Starts empty, so the first value sets both ends, however large it is.
struct Range {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void widen(double v)
    {
        if (v < min)
            min = v;
        if (v > max)
            max = v;
    }
    double centre() const;
};

// The box around a model's points.
struct Box {
    Range x, y, z;

    void widen(const Point& p)
    {
        x.widen(p.x);
        y.widen(p.y);
        z.widen(p.z);
    }
};

// Where the viewer stands: the centre it looks at (the box's), its
// effective distance from it and its three axes.
struct Viewer {
    double centre[3];
    double distance;
    bool perspective;
    double horizontal[2];  // the horizontal axis has no z part
    double depth[3];       // towards the viewer
    double vertical[3];
};

// A negative distance is relative to the model's size: it becomes a
// distance in model units that keeps every point in front of the viewer.
Viewer place_viewer(const View& view, const Box& box);

// A model point in the viewer's frame, from the centre: across, up, and
// towards the viewer.
struct Seen {
    double x, y, depth;
};
Seen see(const Viewer& viewer, const Point& p);

// The perspective factor of a depth, 1 - depth / distance: positive in
// front of the viewer, 0 at the eye, negative behind it.
double perspective_factor(const Viewer& viewer, double depth);

// A point of the drawing before the scale factor.
struct Flat {
    double x, y;
};

// In perspective each coordinate is divided by the factor; a point behind
// the viewer gets a negative factor and is mirrored, not dropped.
Flat flatten(const Viewer& viewer, const Seen& seen);
inline Flat project_point(const Viewer& viewer, const Point& p)
{
    return flatten(viewer, see(viewer, p));
}

// The drawing's ranges before the scale factor, and whether every point
// was finite.
struct Bounds {
    Range x, y;
    bool finite = true;

    void widen(Flat p);
};

// The factor k that brings the drawing's largest extent to 1, or the
// message that says why there is none.
struct Scale {
    double k = 0;
    const char* failure = nullptr;
};
Scale scale_factor(const Bounds& bounds);

// A drawing coordinate: the scale factor applied.
inline double scaled(double k, double v) { return stored(ext(k) * v); }

// The drawing's two header lines for `records` records.
DrawingHeader drawing_header(int records, const Bounds& bounds, double k, const View& view,
                             const Viewer& viewer);

}  // namespace zwm
