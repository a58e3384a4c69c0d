/*
 * Finds an embedded resource by exact name and returns a view of its bytes, not a copy.
 */
#include "platform/Resources.h"

#include <stdexcept>
#include <string>

namespace platform {

std::string_view LoadResource(std::string_view name) {
    for (const EmbeddedResource& r : EmbeddedResources())
        if (name == r.Name)
            return {r.Data, r.Size};
    throw std::runtime_error("resource not found: " + std::string(name));
}

}  // namespace platform
