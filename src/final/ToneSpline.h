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

// The graph a curve is drawn in: x in 0..maxX, y in 0..maxY, and how near the mouse
// must come to catch a point.
struct CurveGraph {
    float maxX = 255, maxY = 255, catchDistance = 15;
};

class ToneSpline {
public:
    static constexpr int kMaxSegments = 600;

    // (0, 255), (128, 128), (255, 0): the straight line of the tone graph.
    ToneSpline() { reset(); }
    // A curve in another graph, with its points.
    ToneSpline(CurveGraph graph, std::vector<CurvePoint> points) : graph_(graph) { setPoints(std::move(points)); }
    void reset();
    const CurveGraph& graph() const { return graph_; }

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
    // Ctrl + left button: the inner point within catching distance of the mouse is removed.
    bool removeAt(float x, float y);
    // Dragging with the left button: the point within catching distance of `from` follows
    // `to` (limited to the graph), never within catching distance of its neighbours' x;
    // the end points keep their x. Returns the index dragged, or −1.
    int dragFrom(float fromX, float fromY, float toX, float toY);
    // Moves point `index` as dragging does.
    void moveTo(int index, float x, float y);

    // The 65001-entry tone table the curve gives: sampled 130001 times, gaps filled
    // from below, divided by (largest + 0.0001).
    std::vector<float> table() const;

private:
    void solveVertices();
    CurveGraph graph_;
    std::vector<CurvePoint> points_;
    std::vector<CurvePoint> vertices_;
};

// The hue-dependent curves of "Advanced HSL": a 361 × 101 graph, nine points at
// x = 0, 45, …, 360 on the neutral line y = 50.
ToneSpline NeutralHueCurve();
// Its table: entry i (hue i / 10 degrees) = 50 − y of the curve at i / 3600.
std::vector<float> HueCurveTable(const ToneSpline& curve);

// The table of a plain gamma: (i / 65000 + 0.000001)^(1 / gamma).
std::vector<float> GammaToneTable(double gamma);

// The gamma curve file (".cgs"): the point count, then x and y of each point rounded to
// whole numbers, one number a line, CR LF. Writing replaces the file atomically.
void WriteCurveFile(const std::filesystem::path& file, const ToneSpline& spline);
// Reads the points of a curve file; throws Failure ("File error") naming what is wrong
// when a line is missing, not a number, or the count is not sensible.
std::vector<CurvePoint> ReadCurveFile(const std::filesystem::path& file);

}  // namespace corvane
