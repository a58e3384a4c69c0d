#pragma once

#include <memory>

#include "documents/dcxEventoNFe.h"
#include "platform/Text.h"

class TGerador;

// The event batch request envEvento.
class TEventoNFe {
public:
    TEventoNFe();
    ~TEventoNFe();
    TEventoNFe(const TEventoNFe&) = delete;
    TEventoNFe& operator=(const TEventoNFe&) = delete;

    TGerador& Gerador() { return *Gerador_; }
    int idLote = 0;
    TInfEventoCollection& Evento() { return Evento_; }
    AnsiString Versao;  // written in every versao attribute

    // Writes the batch into Gerador().ArquivoFormatoXML and sets each event's Id; true when no alert
    // was formed. Raises EventoException for an event without authority code or description.
    bool MontarXML();

private:
    std::unique_ptr<TGerador> Gerador_;
    TInfEventoCollection Evento_;
};
