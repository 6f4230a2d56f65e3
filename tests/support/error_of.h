#pragma once
// The message an action fails with, for comparing with the expected text.

#include <exception>
#include <functional>
#include <string>

namespace kestrova::test {

// `describe` of the `Error` that `action` throws, or "" when it throws
// nothing. Errors of other kinds are not caught: they fail the test.
template <typename Error = std::exception, typename Describe>
std::string error_of(const std::function<void()>& action, Describe describe) {
    try {
        action();
    } catch (const Error& e) {
        return describe(e);
    }
    return "";
}

// The message of the `Error` that `action` throws, or "" when it throws nothing.
template <typename Error = std::exception>
std::string error_of(const std::function<void()>& action) {
    return error_of<Error>(action, [](const Error& e) { return std::string(e.what()); });
}

}  // namespace kestrova::test
