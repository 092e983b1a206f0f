/*
 * Alternates between two slots. start waits for the previous read, reads into the slot next_ names
 * on an async task and flips next_; take waits and returns the slot just started.
 */
#include "input/FrameReadAhead.h"

#include "state/Failure.h"

namespace corvane {

void FrameReadAhead::start(int frame) {
    if (!on_) return;
    wait();
    ReadAhead& slot = slots_[next_];
    next_ = 1 - next_;
    const Context& ctx = ctx_;
    // The task keeps references to ctx and slot, so wait() must finish before the slots are reset.
    pending_ = std::async(std::launch::async, [&ctx, frame, &slot] {
        try {
            ReadFrameAhead(ctx, frame, slot);
        } catch (const Failure&) {
            // A frame of -1 marks the slot as not read.
            slot.frame = -1;  // read again on the loop's thread, which tells the user
        }
    });
}

ReadAhead* FrameReadAhead::take() {
    if (!on_) return nullptr;
    wait();
    return &slots_[1 - next_];
}

void FrameReadAhead::release() {
    wait();
    slots_[0] = {};
    slots_[1] = {};
}

}  // namespace corvane
