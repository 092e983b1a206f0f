#pragma once
#include <future>

#include "input/DecodeFrame.h"

namespace corvane {

struct Context;

// The next frame of a frame loop, read on another thread while this one works on the
// current frame: start(frame) begins reading it into one of two slots, take() waits for
// that read and gives its slot for DecodeFrame to take over. Off (take gives nothing)
// when the source cannot be read ahead. A frame that cannot be read ahead is read again
// by DecodeFrame, which tells the user. The reader thread is done before the slots go.
class FrameReadAhead {
public:
    FrameReadAhead(const Context& ctx, bool on) : ctx_(ctx), on_(on) {}
    ~FrameReadAhead() { wait(); }
    FrameReadAhead(const FrameReadAhead&) = delete;
    FrameReadAhead& operator=(const FrameReadAhead&) = delete;

    void start(int frame);
    ReadAhead* take();
    // Waits for the reader and frees the slots' frames.
    void release();

private:
    void wait() {
        if (pending_.valid()) pending_.wait();
    }
    const Context& ctx_;
    bool on_;
    ReadAhead slots_[2];
    int next_ = 0;  // the slot the next start fills
    std::future<void> pending_;
};

}  // namespace corvane
