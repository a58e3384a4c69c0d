/*
 * Appends an event with fixed field values to a batch and returns a reference into it, so callers
 * adjust the stored event.
 */
#include "support/EventosDeTeste.h"

namespace documentos_teste {

TInfEvento& NovoEvento(TEventoNFe& lote, TdcxTpEvento tipo, const AnsiString& chave) {
    TInfEvento& evento = lote.Evento().Add().InfEvento;
    evento.tpAmb = taProducao;
    evento.CNPJ = kCNPJ;
    evento.chNFe = chave;
    evento.dhEvento = EncodeDateTime(2015, 6, 5, 10, 20, 30);
    evento.tpEvento = tipo;
    evento.nSeqEvento = 1;
    return evento;
}

}  // namespace documentos_teste
