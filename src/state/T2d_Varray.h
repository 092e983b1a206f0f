#pragma once
#include <algorithm>
#include <cassert>
#include <vector>

#include "state/ZeroedAllocator.h"

namespace corvane {

// A 2-D plane of 32-bit floats indexed [x][y]: the outer index is the column x,
// the inner one the row y. Storage is one contiguous block, column after column,
// so plane[x] is a pointer to column x.
class T2d_Varray {
public:
    T2d_Varray() = default;
    T2d_Varray(int columns, int rows) { resize(columns, rows); }

    // Sets the size and zero-fills; reuses the block when it is large enough (a new
    // block comes zeroed without being written).
    void resize(int columns, int rows) {
        assert(columns >= 0 && rows >= 0);
        columns_ = columns;
        rows_ = rows;
        const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        if (n > data_.capacity())
            std::vector<float, ZeroedAllocator<float>>(n).swap(data_);
        else
            data_.assign(n, 0.0f);
    }
    void fill(float v) { std::fill(data_.begin(), data_.end(), v); }
    void clear() { columns_ = rows_ = 0; data_.clear(); data_.shrink_to_fit(); }

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool empty() const { return data_.empty(); }

    float* operator[](int x) { return data_.data() + static_cast<size_t>(x) * rows_; }
    const float* operator[](int x) const { return data_.data() + static_cast<size_t>(x) * rows_; }
    float& at(int x, int y) { return data_[static_cast<size_t>(x) * rows_ + y]; }
    float at(int x, int y) const { return data_[static_cast<size_t>(x) * rows_ + y]; }
    float* data() { return data_.data(); }
    const float* data() const { return data_.data(); }

private:
    int columns_ = 0;
    int rows_ = 0;
    std::vector<float, ZeroedAllocator<float>> data_;
};

// One plane (luminance) or three planes (red, green, blue).
struct WorkImage {
    std::vector<T2d_Varray> planes;
};

}  // namespace corvane
