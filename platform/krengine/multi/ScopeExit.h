#pragma once
// Runs a function when the scope ends, also when it ends by an exception:
// engine settings changed for the length of one stroke always go back.
#include <utility>

namespace kre {

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

} // namespace kre
