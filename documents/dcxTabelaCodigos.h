#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/StrUtils.h"
#include "platform/Text.h"

// Conversions shared by the code tables. A table lists one entry per enumeration member, in member
// order, so an entry's index is the member's ordinal.
namespace dcx {

// Which entry answers when several hold the same code.
enum class Coincidencia { Primeira, Ultima };

// The projected text of the member's entry; empty for a value outside the table.
template <typename T, typename Linha, std::size_t N, typename Campo = std::identity>
AnsiString ValorParaCodigo(const std::array<Linha, N>& tabela, T valor, Campo campo = {}) {
    const auto i = static_cast<long long>(valor);
    if (i < 0 || i >= static_cast<long long>(N))
        return {};
    return AnsiString(std::invoke(campo, tabela[static_cast<std::size_t>(i)]));
}

// The member whose code equals the text, ASCII letter case ignored; the first member with ok false
// when none does.
template <typename T, typename Linha, std::size_t N, typename Campo = std::identity>
T CodigoParaValor(bool& ok, std::string_view texto, const std::array<Linha, N>& tabela,
                  Coincidencia coincidencia = Coincidencia::Ultima, Campo campo = {}) {
    static_assert(N > 0);
    ok = false;
    std::size_t achado = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (!SameText(std::invoke(campo, tabela[i]), texto))
            continue;
        ok = true;
        achado = i;
        if (coincidencia == Coincidencia::Primeira)
            break;
    }
    return static_cast<T>(achado);
}

}  // namespace dcx
