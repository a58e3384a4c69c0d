#pragma once

#include <cstdint>
#include <variant>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

// The value the XML writer receives and the reader returns: its kind decides the formatting.
using Variant = std::variant<AnsiString, std::int64_t, double, Currency, TDateTime>;
