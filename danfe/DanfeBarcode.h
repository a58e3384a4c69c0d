#pragma once

#include <string_view>
#include <vector>

namespace danfe {

// The bars of a Code 128 symbol, in modules (the narrowest bar is 1), without quiet zones or text.
struct Bars {
    struct Bar {
        double X;
        double Width;
    };
    std::vector<Bar> Dark;
    double Width = 0;  // of the whole symbol
};

// The symbol for Data (the access key: digits, so set C); raises DanfeError when it cannot be encoded.
Bars Code128(std::string_view Data);

}  // namespace danfe
