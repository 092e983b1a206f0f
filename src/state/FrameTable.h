#pragma once
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "state/PointResult.h"

namespace corvane {

// Per-frame registration data besides the point results.
struct FrameRecord {
    PointResult secondField;      // second field of an interlaced frame
    float shiftX = 0;             // sub-pixel x fraction: the true shift is dx + shiftX
    float shiftY = 0;
    float alignedShiftX = 0;      // the fraction the alignment found (sub-pixel alignment)
    float alignedShiftY = 0;
    float alignDifference = 0;    // difference of point 0 when the frame was aligned
    float improvement = 100;      // optimiser improvement in percent
    uint8_t excluded = 0;         // 1: the frame is not used
    uint8_t savedExcluded = 0;    // `excluded` kept while a reference is built
    uint8_t dropped = 0;          // 1: a dropped or repeated video frame
    float peak = 0;               // correlation peak of point 0
    float rotation = 0;           // field rotation in degrees
    float meanLevel = 0;          // mean luminance inside the align box
};

// The frame table: one record per frame plus one spare, and for each frame the point
// results of the align box (entry 0) and of the alignment points in use (1..N).
// Point results live in one block, pointsPerFrame entries a frame, so 50000 frames
// with few points stay small.
class FrameTable {
public:
    static constexpr int kMaxPoints = 503;  // align box + 502 alignment points

    FrameTable() { resize(100); }

    size_t size() const { return records_.size(); }
    int pointsPerFrame() const { return pointsPerFrame_; }

    // Sets the number of records; existing records keep their data, new ones are cleared.
    void resize(size_t frames) {
        records_.resize(frames);
        points_.resize(frames * static_cast<size_t>(pointsPerFrame_));
    }
    // Sets the number of point entries per frame (at least 2, at most kMaxPoints),
    // keeping the entries that fit.
    void setPointsPerFrame(int n);

    FrameRecord& operator[](size_t i) { return records_[i]; }
    const FrameRecord& operator[](size_t i) const { return records_[i]; }
    PointResult& point(size_t frame, int p) {
        assert(p >= 0 && p < pointsPerFrame_);
        return points_[frame * pointsPerFrame_ + p];
    }
    const PointResult& point(size_t frame, int p) const {
        assert(p >= 0 && p < pointsPerFrame_);
        return points_[frame * pointsPerFrame_ + p];
    }
    std::span<PointResult> points(size_t frame) {
        return {points_.data() + frame * pointsPerFrame_, static_cast<size_t>(pointsPerFrame_)};
    }

    // Clears the fields a new selection clears in the first `count` records: dx, dy,
    // quality and difference of secondField and of point 0, alignedDx/alignedDy of
    // points 0 and 1, excluded and dropped; at start-up also improvement and rotation.
    void clearFirst(size_t count, bool startUp);

private:
    std::vector<FrameRecord> records_;
    std::vector<PointResult> points_;
    int pointsPerFrame_ = 2;
};

}  // namespace corvane
