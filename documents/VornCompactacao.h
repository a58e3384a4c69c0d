#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// Corrupt Base64 or gzip data; the message (Windows-1252) says what is wrong.
class ECompactacao : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// RFC 4648 Base64 with padding. Blanks, tabs and line breaks in the input are skipped.
std::string DecodificarBase64(std::string_view texto);
std::string CodificarBase64(std::string_view dados);

// Far above any real invoice or protocol; a larger inflated text is taken for a compression bomb.
inline constexpr std::size_t kMaxInflatedSize = 16u << 20;

// RFC 1952 gzip (one or more members); header, CRC-32 and length are checked. Inflating stops with
// ECompactacao as soon as the text would pass maxInflatedSize bytes.
std::string DescompactarGZip(std::string_view dados, std::size_t maxInflatedSize = kMaxInflatedSize);
