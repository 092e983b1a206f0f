#include "state/Controls.h"

#include <cassert>

#include "state/TextUtil.h"

namespace corvane {

Controls::Controls() {
    for (Button* b : {&AlignallButton, &LimitButton, &OptimizeButton, &OptimizeStackButton, &StackButton, &SigmaStackButton})
        b->enabled = false;
}

void Controls::add(Control* c) {
    [[maybe_unused]] bool inserted = byName_.emplace(ToUpper(c->name), c).second;
    assert(inserted && "two controls with one name");
    order_.push_back(c);
}

Control* Controls::find(const std::string& name) const {
    auto it = byName_.find(ToUpper(name));
    return it == byName_.end() ? nullptr : it->second;
}

}  // namespace corvane
