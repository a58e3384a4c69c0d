#pragma once

#include <cstddef>
#include <string_view>

// Substring searches fit for texts of tens of megabytes, with the results of std::string_view::find.
namespace platform {

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0);
// ASCII letters match in either case.
std::size_t FindTextIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0);

}  // namespace platform
