#pragma once
// Waits, bounded, for a condition that another thread makes true.
#include <chrono>
#include <thread>

namespace vek::test {

template <typename Fn>
bool eventually(Fn&& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vek::test
