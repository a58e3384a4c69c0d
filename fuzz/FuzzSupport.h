#pragma once

#include <string>
#include <string_view>

namespace fuzz {

// Aborts with the message, so that libFuzzer keeps the input that broke the property.
void Exigir(bool condicao, const char* propriedade);

// A gzip member of the data, as an authority would compress a document.
std::string GZip(std::string_view dados);

}  // namespace fuzz
