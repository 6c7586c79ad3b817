// Files the build embeds in the executable, by resource name.
#pragma once

#include <cstddef>

struct EmbeddedResource {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// The resource with this name, or null.
const EmbeddedResource* FindEmbeddedResource(const char* name);
