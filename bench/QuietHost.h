#pragma once
#include <cstdio>
#include <string>

#include "state/Host.h"

namespace corvane::bench {

// A host for benchmarks: messages go to stderr, questions take their fallback, nothing
// else is shown.
class QuietHost : public Host {
public:
    void message(const std::string& t, const std::string& x) override { std::fprintf(stderr, "%s: %s\n", t.c_str(), x.c_str()); }
    Answer ask(const Question& q) override { return {q.fallback, false}; }
    void overlay(Panel, const std::string&, double) override {}
    void progress(int, int) override {}
    void pumpEvents() override {}
    bool waitForClick(int&, int&) override { return false; }
};

}  // namespace corvane::bench
