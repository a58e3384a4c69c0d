#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct EmbeddedResource {
    const char* Name;
    const char* Data;
    std::size_t Size;
};

// Every file compiled into the program from dfe/resources/, named by its base name.
const std::vector<EmbeddedResource>& EmbeddedResources();

// The bytes of the named resource; throws std::runtime_error when the program has none of that name.
std::string_view LoadResource(std::string_view name);

}  // namespace platform
