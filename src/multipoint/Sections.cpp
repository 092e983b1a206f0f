#include "multipoint/Sections.h"

#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace corvane {

namespace {

using Real = long double;  // extended precision, as the circumcircle tests need
constexpr Real kTolerance = 1e-5L;

struct Vertex {
    Real x, y;
};

struct Triangle {
    std::array<int, 3> v;
    Real cx, cy, r2;  // circumcentre and squared circumradius
    bool alive = true;
};

Triangle Make(const std::vector<Vertex>& p, int a, int b, int c) {
    const Vertex &A = p[a], &B = p[b], &C = p[c];
    const Real d = 2 * (A.x * (B.y - C.y) + B.x * (C.y - A.y) + C.x * (A.y - B.y));
    Triangle t{{a, b, c}, 0, 0, 0};
    if (std::fabs(d) < kTolerance * kTolerance) {
        // Three points on a line: a circle through them is a half-plane; take it so
        // large that the next point on that side removes the triangle.
        t.cx = (A.x + B.x + C.x) / 3;
        t.cy = (A.y + B.y + C.y) / 3;
        t.r2 = 1e30L;
        return t;
    }
    const Real a2 = A.x * A.x + A.y * A.y, b2 = B.x * B.x + B.y * B.y, c2 = C.x * C.x + C.y * C.y;
    t.cx = (a2 * (B.y - C.y) + b2 * (C.y - A.y) + c2 * (A.y - B.y)) / d;
    t.cy = (a2 * (C.x - B.x) + b2 * (A.x - C.x) + c2 * (B.x - A.x)) / d;
    t.r2 = (A.x - t.cx) * (A.x - t.cx) + (A.y - t.cy) * (A.y - t.cy);
    return t;
}

using Edge = std::pair<int, int>;
Edge Key(int a, int b) { return a < b ? Edge{a, b} : Edge{b, a}; }

}  // namespace

std::vector<SectionBorder> SectionBorders(const std::vector<Point>& points, int width, int height) {
    const Real W = width, H = height;
    // Points are placed with y up, as the diagram is built.
    std::vector<Vertex> v = {{-W, -H}, {2 * W, -H}, {2 * W, 2 * H}, {-W, 2 * H}};
    std::vector<Triangle> tri = {Make(v, 0, 1, 2), Make(v, 0, 2, 3)};
    std::vector<SectionBorder> borders;
    int inserted = 0;
    for (const Point& q : points) {
        const Vertex p{static_cast<Real>(q.x), H - static_cast<Real>(q.y)};
        bool repeated = false;
        for (size_t k = 4; k < v.size() && !repeated; ++k)
            repeated = std::fabs(v[k].x - p.x) < kTolerance && std::fabs(v[k].y - p.y) < kTolerance;
        if (repeated) continue;
        const int index = static_cast<int>(v.size());
        v.push_back(p);
        ++inserted;
        // The cavity: every triangle whose circumcircle holds the point; its boundary
        // edges are those only one of its triangles has.
        std::map<Edge, int> edgeCount;
        std::vector<std::array<int, 2>> boundary;
        for (Triangle& t : tri) {
            if (!t.alive) continue;
            const Real dx = p.x - t.cx, dy = p.y - t.cy;
            if (dx * dx + dy * dy > t.r2 * (1 + kTolerance)) continue;
            t.alive = false;
            for (int e = 0; e < 3; ++e) ++edgeCount[Key(t.v[e], t.v[(e + 1) % 3])];
        }
        for (const auto& [edge, count] : edgeCount)
            if (count == 1) boundary.push_back({edge.first, edge.second});
        std::vector<Triangle> next;
        next.reserve(tri.size() + boundary.size());
        for (const Triangle& t : tri)
            if (t.alive) next.push_back(t);
        for (const auto& e : boundary) next.push_back(Make(v, e[0], e[1], index));
        tri = std::move(next);
    }
    if (inserted == 0) return borders;

    // Neighbours across each edge, and the border lines: circumcentre to circumcentre, or
    // to the middle of an edge on the rectangle, where the bisector meets it.
    std::map<Edge, std::vector<int>> owners;
    for (int i = 0; i < static_cast<int>(tri.size()); ++i)
        for (int e = 0; e < 3; ++e) owners[Key(tri[i].v[e], tri[i].v[(e + 1) % 3])].push_back(i);
    auto toFrame = [H](Real x, Real y) { return std::pair<double, double>{static_cast<double>(x), static_cast<double>(H - y)}; };
    for (const auto& [edge, list] : owners) {
        const Triangle& a = tri[list[0]];
        std::pair<double, double> from = toFrame(a.cx, a.cy), to;
        if (list.size() >= 2) {
            const Triangle& b = tri[list[1]];
            to = toFrame(b.cx, b.cy);
        } else {
            to = toFrame((v[edge.first].x + v[edge.second].x) / 2, (v[edge.first].y + v[edge.second].y) / 2);
        }
        borders.push_back({from.first, from.second, to.first, to.second});
    }
    return borders;
}

}  // namespace corvane
