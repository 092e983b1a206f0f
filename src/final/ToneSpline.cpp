/*
 * Turns a few control points into a smooth tone or hue curve and into lookup tables. Each change
 * to the points (setPoints, insertAt, removeAt, moveTo, dragFrom) re-solves vertices_ so that a
 * uniform cubic B-spline built on them passes through the points. at() evaluates that spline, and
 * samples() and table() sample it. Free functions build the hue curve and its table and a plain
 * gamma table, and read and write the text curve file, which carries only the points.
 */
#include "final/ToneSpline.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Vertices are solved for 3 up to this many points; beyond, the points are the vertices.
constexpr size_t kMaxSolved = 250;
// A curve file has one line per coordinate; this many points is far beyond any drawing.
constexpr int kMaxFilePoints = 10000;

// The uniform cubic B-spline basis at distance d from a vertex.
double Basis(double d) {
    // At d = 0 the weight is 2/3, and at d = 1 both pieces give 1/6, so at a vertex it and its
    // neighbours weigh 1/6, 2/3 and 1/6, which sum to 1.
    if (d < 1) return 2.0 / 3.0 - d * d + d * d * d / 2;
    if (d < 2) return (2 - d) * (2 - d) * (2 - d) / 6;
    return 0;
}

// Keeps a coordinate in 0..255 before it is rounded for the curve file.
float Clamp255(float v) { return std::clamp(v, 0.0f, 255.0f); }

// The graph of the tone curve.
constexpr CurveGraph kToneGraph{};

}  // namespace

void ToneSpline::reset() {
    graph_ = kToneGraph;
    // setPoints also solves the vertices for these three points.
    setPoints({{0, 255}, {128, 128}, {255, 0}});
}

ToneSpline NeutralHueCurve() {
    std::vector<CurvePoint> points;
    // Nine points, x = 0, 45, ..., 360, all with y = 50. The graph's catching distance is 10.
    for (int x = 0; x <= 360; x += 45) points.push_back({static_cast<float>(x), 50});
    return ToneSpline({360, 100, 10}, std::move(points));
}

std::vector<float> HueCurveTable(const ToneSpline& curve) {
    std::vector<float> t(3601);
    // The index drives the curve parameter t, not x. On the neutral curve every y is 50, so every
    // entry is about 0.
    for (int i = 0; i <= 3600; ++i) t[i] = 50 - curve.at(i / 3600.0).y;
    return t;
}

void ToneSpline::setPoints(std::vector<CurvePoint> points) {
    points_ = std::move(points);
    solveVertices();
}

void ToneSpline::solveVertices() {
    const size_t n = points_.size();
    vertices_ = points_;
    // Fewer than three points need no solving, and two points give the straight line between them.
    // From kMaxSolved points on, the points are used as vertices unsolved.
    if (n < 3 || n >= kMaxSolved) return;
    // First and last rows are the identity; the others (1/6, 2/3, 1/6): a tridiagonal
    // system, eliminated from the top.
    std::vector<double> diag(n, 2.0 / 3.0), upper(n, 1.0 / 6.0), lower(n, 1.0 / 6.0);
    std::vector<double> rx(n), ry(n);
    for (size_t i = 0; i < n; ++i) {
        rx[i] = points_[i].x;
        ry[i] = points_[i].y;
    }
    // The identity rows pin the first and last vertex to the end points. With lower[n - 1] = 0,
    // the elimination never changes the last row.
    diag[0] = diag[n - 1] = 1;
    upper[0] = 0;
    lower[n - 1] = 0;
    // Forward elimination subtracts f times the row above to clear each sub-diagonal entry. The
    // inner rows are diagonally dominant (2/3 against 1/6 + 1/6), so no pivot becomes zero.
    for (size_t i = 1; i < n; ++i) {
        const double f = lower[i] / diag[i - 1];
        diag[i] -= f * upper[i - 1];
        rx[i] -= f * rx[i - 1];
        ry[i] -= f * ry[i - 1];
    }
    // Back substitution runs from the last row up, and each solved row becomes a vertex. Past the
    // end, the next unknown counts as 0. Example: for (0, 255), (128, 128), (255, 0), the middle
    // vertex is (128 − 255/6) × 3/2 = 128.25 in both x and y.
    for (size_t k = n; k-- > 0;) {
        const double nx = k + 1 < n ? rx[k + 1] : 0, ny = k + 1 < n ? ry[k + 1] : 0;
        rx[k] = (rx[k] - upper[k] * nx) / diag[k];
        ry[k] = (ry[k] - upper[k] * ny) / diag[k];
        vertices_[k] = {static_cast<float>(rx[k]), static_cast<float>(ry[k])};
    }
}

CurvePoint ToneSpline::at(double t) const {
    const size_t n = vertices_.size();
    if (n < 2) return {0, 0};
    // u runs from 1 to n over the vertices numbered 1..n.
    const double u = t * (n - 1) + 1;
    double x = 0, y = 0;
    // Only vertices within distance 2 of u carry weight. For example, u = 3.4 uses vertices 2..5,
    // limited to 1..n.
    const long first = std::max(1L, static_cast<long>(std::floor(u)) - 1);
    const long last = std::min(static_cast<long>(n), static_cast<long>(std::ceil(u)) + 1);
    for (long i = first; i <= last; ++i) {
        const double w = Basis(std::fabs(i - u));
        x += w * vertices_[i - 1].x;
        y += w * vertices_[i - 1].y;
    }
    // The ends: a vertex outside 1..n is its neighbour mirrored, so the curve ends on the
    // end points themselves.
    const auto mirrored = [&](long i, size_t a, size_t b) {
        const double w = Basis(std::fabs(i - u));
        x += w * (2 * vertices_[a].x - vertices_[b].x);
        y += w * (2 * vertices_[a].y - vertices_[b].y);
    };
    // The phantom vertex 0 only reaches u below 2. At u = 1, its weight 1/6 on 2v1 − v2, plus 2/3
    // v1 and 1/6 v2, sums to exactly v1, the first point.
    if (u < 2) mirrored(0, 0, 1);
    // Likewise, the phantom vertex n + 1 only reaches u above n − 1. With two points, both
    // phantoms apply.
    if (u > n - 1) mirrored(static_cast<long>(n) + 1, n - 1, n - 2);
    return {static_cast<float>(x), static_cast<float>(y)};
}

std::vector<CurvePoint> ToneSpline::samples(int segments) const {
    // Gives at most kMaxSegments + 1 samples, evenly spaced in t rather than in x.
    segments = std::clamp(segments, 1, kMaxSegments);
    std::vector<CurvePoint> out;
    out.reserve(segments + 1);
    for (int i = 0; i <= segments; ++i) out.push_back(at(static_cast<double>(i) / segments));
    return out;
}

bool ToneSpline::insertAt(float x, float y) {
    // Takes the first gap between consecutive points that strictly contains x. An x equal to an
    // existing point, or outside the first and last, inserts nothing and returns false.
    for (size_t i = 0; i + 1 < points_.size(); ++i)
        if (x > points_[i].x && x < points_[i + 1].x) {
            points_.insert(points_.begin() + static_cast<long>(i) + 1, {x, y});
            solveVertices();
            return true;
        }
    return false;
}

bool ToneSpline::removeAt(float x, float y) {
    // The loop starts at 1 and stops before the last point, so the end points are never removed.
    // The catch area is a square of side 2 × catchDistance, and the first match in list order
    // wins.
    for (size_t i = 1; i + 1 < points_.size(); ++i)
        if (std::fabs(points_[i].x - x) <= graph_.catchDistance && std::fabs(points_[i].y - y) <= graph_.catchDistance) {
            points_.erase(points_.begin() + static_cast<long>(i));
            solveVertices();
            return true;
        }
    return false;
}

int ToneSpline::dragFrom(float fromX, float fromY, float toX, float toY) {
    // Every point, ends included, can be caught, and the first one within the square around `from`
    // wins.
    for (size_t i = 0; i < points_.size(); ++i)
        if (std::fabs(points_[i].x - fromX) <= graph_.catchDistance &&
            std::fabs(points_[i].y - fromY) <= graph_.catchDistance) {
            moveTo(static_cast<int>(i), toX, toY);
            return static_cast<int>(i);
        }
    return -1;
}

void ToneSpline::moveTo(int index, float x, float y) {
    if (index < 0 || index >= static_cast<int>(points_.size())) return;
    const size_t i = static_cast<size_t>(index);
    x = std::clamp(x, 0.0f, graph_.maxX);
    CurvePoint& p = points_[i];
    p.y = std::clamp(y, 0.0f, graph_.maxY);
    // End points keep x = 0 and x = maxX, so only their y follows the mouse.
    if (i == 0) p.x = 0;
    else if (i + 1 == points_.size()) p.x = graph_.maxX;
    else {
        // Never within catching distance of a neighbour: the order of the points stays.
        const float lo = points_[i - 1].x + graph_.catchDistance, hi = points_[i + 1].x - graph_.catchDistance;
        // If the neighbours are closer than 2 × catchDistance, the range is empty and x stays
        // where it was, though y still moves. Example: neighbours at 100 and 140 with
        // catchDistance 15 allow x only in 115..125.
        if (lo <= hi) p.x = std::clamp(x, lo, hi);
    }
    solveVertices();
}

std::vector<float> ToneSpline::table() const {
    // Each entry is an x scaled to 0..65000. Twice as many samples as entries reach most entries,
    // and a later sample at the same index overwrites an earlier one.
    constexpr int kEntries = 65001;
    constexpr int kSamples = 130000;
    // −1 marks entries that no sample reached.
    std::vector<float> t(kEntries, -1.0f);
    for (int i = 0; i <= kSamples; ++i) {
        const CurvePoint p = at(static_cast<double>(i) / kSamples);
        // Example: x = 128 gives 128 × 65000 / 255 = 32627.45, which is entry 32627.
        const double index = std::round(p.x * 65000.0 / 255.0);
        // A non-finite x lands in entry 0.
        const int k = std::isfinite(index) ? static_cast<int>(std::clamp(index, 0.0, 65000.0)) : 0;
        t[k] = std::clamp((255.0f - p.y) / 255.0f, 0.0f, 1.0f);
    }
    // Gaps take the entry below them once the curve has risen above 0.
    bool risen = false;
    float previous = 0;
    for (float& v : t) {
        // Unreached entries below the first positive value become 0, and later ones copy the entry
        // below.
        if (v < 0) v = risen ? previous : 0;
        if (v > 0) risen = true;
        previous = v;
    }
    const float largest = *std::max_element(t.begin(), t.end());
    // The largest entry ends just under 1: on the default straight line, entry 65000 becomes 1 /
    // 1.0001 ≈ 0.9999. An all-zero table stays zero.
    for (float& v : t) v /= largest + 0.0001f;
    return t;
}

std::vector<float> GammaToneTable(double gamma) {
    std::vector<float> t(65001);
    // The 0.000001 keeps entry 0 above zero: with gamma 2, entry 0 is 0.001.
    for (int i = 0; i <= 65000; ++i) t[i] = static_cast<float>(std::pow(i / 65000.0 + 0.000001, 1.0 / gamma));
    return t;
}

void WriteCurveFile(const fs::path& file, const ToneSpline& spline) {
    std::ostringstream text;
    // The count comes first, then the x and y of each point on lines of their own, all ending in
    // CR LF.
    text << spline.points().size() << "\r\n";
    for (const CurvePoint& p : spline.points())
        text << std::lround(Clamp255(p.x)) << "\r\n" << std::lround(Clamp255(p.y)) << "\r\n";
    const std::string s = text.str();
    WriteFileAtomically(file, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

std::vector<CurvePoint> ReadCurveFile(const fs::path& file) {
    const std::string name = file.filename().string();
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) throw Failure("File error", "Cannot open " + name);
    // Two lines of at most a few characters per point.
    if (size > static_cast<uintmax_t>(kMaxFilePoints) * 32) throw Failure("File error", name + " is not a gamma curve file");
    std::istringstream in(ReadWholeFile(file));
    std::string line;
    int lineNumber = 0;
    // Reads one line and parses it. lineNumber counts every line asked for, so a message names the
    // line that failed, even when that line is missing.
    const auto next = [&](double& value) {
        ++lineNumber;
        if (!std::getline(in, line)) throw Failure("File error", name + ": line " + std::to_string(lineNumber) + " is missing");
        if (!ParseNumber(Trim(line), value) || !std::isfinite(value))
            throw Failure("File error", name + ": line " + std::to_string(lineNumber) + " is not a number");
    };
    double count = 0;
    next(count);
    // The count must be a whole number in 0..10000, so 3.5 or −1 is refused. A count of 0 gives no
    // points.
    if (count < 0 || count > kMaxFilePoints || count != std::floor(count))
        throw Failure("File error", name + ": " + Trim(line) + " is not a point count");
    std::vector<CurvePoint> points;
    for (int k = 0; k < static_cast<int>(count); ++k) {
        double x = 0, y = 0;
        next(x);
        next(y);
        // Values are clamped to ±1e6 so that the float conversion stays finite. Lines after the
        // last point are ignored.
        points.push_back({static_cast<float>(std::clamp(x, -1e6, 1e6)), static_cast<float>(std::clamp(y, -1e6, 1e6))});
    }
    return points;
}

}  // namespace corvane
