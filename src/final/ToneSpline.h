#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// The drawn tone curve: a few points in a 256 × 256 graph (x to the right, y downwards,
// so the output level is (255 − y) / 255) joined by an interpolating uniform cubic
// B-spline.
struct CurvePoint {
    float x = 0;
    float y = 0;
    bool operator==(const CurvePoint&) const = default;
};

class ToneSpline {
public:
    static constexpr int kMaxSegments = 600;
    // Points within this many graph pixels of the mouse (in x and in y) are caught.
    static constexpr float kCatch = 15;

    // (0, 255), (128, 128), (255, 0): the straight line.
    ToneSpline() { reset(); }
    void reset();

    const std::vector<CurvePoint>& points() const { return points_; }
    // Replaces the points (as a loaded file does); at least two are kept in x order by the
    // editing operations, but a file may give any.
    void setPoints(std::vector<CurvePoint> points);

    // The point on the curve at t in 0..1; (0, 0) with fewer than two points.
    CurvePoint at(double t) const;
    // The curve drawn with `segments` + 1 samples (the graph's polyline).
    std::vector<CurvePoint> samples(int segments) const;

    // Editing with the mouse at (x, y) in graph pixels.
    // Right button: a point between the first neighbours whose x enclose x (strictly).
    bool insertAt(float x, float y);
    // Ctrl + left button: the inner point within kCatch of the mouse is removed.
    bool removeAt(float x, float y);
    // Dragging with the left button: the point within kCatch of `from` follows `to`
    // (limited to 0..255), never within kCatch of its neighbours' x; the end points keep
    // their x. Returns the index dragged, or −1.
    int dragFrom(float fromX, float fromY, float toX, float toY);
    // Moves point `index` as dragging does.
    void moveTo(int index, float x, float y);

    // The 65001-entry tone table the curve gives: sampled 130001 times, gaps filled
    // from below, divided by (largest + 0.0001).
    std::vector<float> table() const;

private:
    void solveVertices();
    std::vector<CurvePoint> points_;
    std::vector<CurvePoint> vertices_;
};

// The table of a plain gamma: (i / 65000 + 0.000001)^(1 / gamma).
std::vector<float> GammaToneTable(double gamma);

// The gamma curve file (".cgs"): the point count, then x and y of each point rounded to
// whole numbers, one number a line, CR LF. Writing replaces the file atomically.
void WriteCurveFile(const std::filesystem::path& file, const ToneSpline& spline);
// Reads the points of a curve file; throws Failure ("File error") naming what is wrong
// when a line is missing, not a number, or the count is not sensible.
std::vector<CurvePoint> ReadCurveFile(const std::filesystem::path& file);

}  // namespace corvane
