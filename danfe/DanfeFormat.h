#pragma once

#include <string>
#include <string_view>

// The DANFE's Brazilian formats, from the XML's texts; a value that is not what its format expects is
// shown as the XML has it, so nothing is lost.
namespace danfe {

// "1234.5" -> "1.234,50" with Places decimals (rounded half up); empty stays empty.
std::string Decimal(std::string_view Value, int Places);
// Money: 2 decimals.
std::string Money(std::string_view Value);
// Quantities and unit values: the decimals the XML gives, at most 4 (rounded).
std::string Quantity(std::string_view Value);
// 99.999.999/9999-99, 999.999.999-99, 99999-999.
std::string Cnpj(std::string_view Digits);
std::string Cpf(std::string_view Digits);
std::string Cep(std::string_view Digits);
// (99) 9999-9999 or (99) 99999-9999.
std::string Phone(std::string_view Digits);
// 000.000.123 for nNF 123.
std::string InvoiceNumber(std::string_view Number);
// The key in 11 groups of 4 digits.
std::string KeyGroups(std::string_view Key);
// "2026-12-17T10:20:30-03:00" or "2026-12-17" -> "17/12/2026"; time part "10:20:30".
std::string Date(std::string_view XmlDateTime);
std::string Time(std::string_view XmlDateTime);

}  // namespace danfe
