#pragma once

#include <cstdint>
#include <variant>

#include "documents/dcxConversao.h"
#include "documents/dcxLeitor.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

// Typed reads of the group the reader cut last, for the answer documents.

inline AnsiString LerTexto(TLeitor& leitor, const AnsiString& tag) {
    return std::get<AnsiString>(leitor.LerCampo(fcTexto, tag));
}

inline int LerInteiro(TLeitor& leitor, const AnsiString& tag) {
    return static_cast<int>(std::get<std::int64_t>(leitor.LerCampo(fcInteiro, tag)));
}

inline double LerDecimal2(TLeitor& leitor, const AnsiString& tag) {
    return std::get<double>(leitor.LerCampo(fcDecimal2, tag));
}

// Raises when the text at the fixed positions is no valid date-time.
inline TDateTime LerDataHora(TLeitor& leitor, const AnsiString& tag) {
    return std::get<TDateTime>(leitor.LerCampo(fcDataHora, tag));
}

// tpAmb of the group; an unknown code reads as production.
inline TdcxTipoAmbiente LerTipoAmbiente(TLeitor& leitor) {
    bool ok = false;
    return TextoParaTipoAmbiente(ok, LerTexto(leitor, "tpAmb"));
}
