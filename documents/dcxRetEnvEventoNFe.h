#pragma once

#include <memory>

#include "documents/dcxEventoNFe.h"
#include "platform/Text.h"

class TLeitor;

// The answer to an event batch (retEnvEvento, or a lone retEvento), or an event file.
class TRetEventoNFe {
public:
    TRetEventoNFe();
    ~TRetEventoNFe();
    TRetEventoNFe(const TRetEventoNFe&) = delete;
    TRetEventoNFe& operator=(const TRetEventoNFe&) = delete;

    int idLote = 0;
    TLeitor& Leitor() { return *Leitor_; }
    AnsiString versao;
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    AnsiString xMotivo;
    TInfEvento& InfEvento() { return InfEvento_; }  // the event itself, when an event file is read
    TRetInfEventoCollection& retEvento() { return retEvento_; }
    AnsiString XML;

    // Reads Leitor().Arquivo; true when a retEnvEvento or retEvento was found and read without error.
    // Never raises: what was read before a failure stays.
    bool InterpretarXML();

private:
    std::unique_ptr<TLeitor> Leitor_;
    TInfEvento InfEvento_;
    TRetInfEventoCollection retEvento_;
};
