#pragma once

#include <cstddef>
#include <memory>

#include "documents/dcxEventoNFe.h"
#include "platform/Text.h"
#include "webservices/NFeWebService.h"

class TEventoNFe;
class TRetEventoNFe;

// Event reception: sends the component's event batch, each event signed on its own, and builds the
// distribution document of every event the authority registered.
class TNFeEnvEvento : public TNFeWebService {
public:
    TNFeEnvEvento(NFeServiceHost& AOwner, TEventoNFe& AEvento);
    ~TNFeEnvEvento() override;
    AnsiString ClassName() const override { return "TNFeEnvEvento"; }
    void Limpar() override;

    // The event folder for the type of the batch's first event and the given CNPJ.
    AnsiString PastaEvento(const AnsiString& ACNPJ);

    int idLote = 0;  // set by the component before each call
    TEventoNFe& LoteEvento;
    int cStat = 0;
    AnsiString xMotivo;
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString CNPJ;  // the first event's author: selects the folder of the saved files
    TRetEventoNFe& RetornoEvento() { return *FRetornoEvento; }

protected:
    void Preparar() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    void GravarPedido() override;
    void GravarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarPrefixoArquivo() override;

private:
    std::unique_ptr<TRetEventoNFe> FRetornoEvento;

    // With UseCurrentServices, the national environment's batches go to event reception 4.
    bool RecepcaoEvento4() const;

    AnsiString AssinarEventos(const AnsiString& Eventos);
    AnsiString MontarProcEvento(std::size_t IndiceEvento, std::size_t IndiceRetorno);
    void GravarProcEvento(TInfEventoCollectionItem& Evento, TRetInfEvento& Retorno, const AnsiString& Texto);
};
