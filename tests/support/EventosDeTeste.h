#pragma once

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/dcxEnvEventoNFe.h"

namespace documentos_teste {

// Adds to the batch an event of that type about the key, by kCNPJ, in production, sequence 1, dated
// 2015-06-05 10:20:30. The authority code stays 0 (taken from the key) unless the caller sets it.
TInfEvento& NovoEvento(TEventoNFe& lote, TdcxTpEvento tipo, const AnsiString& chave = kChave55);

}  // namespace documentos_teste
