/*
 * Builds one object per service on a shared host, keeps them until destruction, and recognises by
 * name the files they save. The services that work on notes, events or downloads also get the
 * owner's collection by reference. The name check asks each service for its name parts and tests
 * what precedes them with a digit-only helper, without touching the disk.
 */
#include "webservices/VornNFeWebServices.h"

#include <algorithm>
#include <string_view>

TWebServices::TWebServices(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais, TEventoNFe& AEvento,
                           TDownloadNFe& ADownload)
    : FNFeStatusServico(std::make_unique<TNFeStatusServico>(AOwner)),
      FNFeRecepcao(std::make_unique<TNFeRecepcao>(AOwner, ANotasFiscais)),
      FNFeRetRecepcao(std::make_unique<TNFeRetRecepcao>(AOwner, ANotasFiscais)),
      FNFeRecibo(std::make_unique<TNFeRecibo>(AOwner, ANotasFiscais)),
      FNFeConsulta(std::make_unique<TNFeConsulta>(AOwner, ANotasFiscais)),
      FNFeInutilizacao(std::make_unique<TNFeInutilizacao>(AOwner)),
      FNFeConsultaCadastro(std::make_unique<TNFeConsultaCadastro>(AOwner)),
      FNFeEnvEvento(std::make_unique<TNFeEnvEvento>(AOwner, AEvento)),
      FNFeConsNFeDest(std::make_unique<TNFeConsNFeDest>(AOwner)),
      FNFeDownloadNFe(std::make_unique<TNFeDownloadNFe>(AOwner, ADownload)),
      FAdministrarCSC(std::make_unique<TAdministrarCSCNFCe>(AOwner)),
      FDistribuicaoDFe(std::make_unique<TDistribuicaoDFe>(AOwner)),
      FNFeEnvioWebService(std::make_unique<TNFeEnvioWebService>(AOwner)) {}

namespace {

// Digits, optionally followed by "-" and the digits of a sequence number.
bool CopyPrefix(std::string_view Prefixo) {
    const auto Digitos = [](std::string_view Texto) {
        return !Texto.empty() &&
               std::all_of(Texto.begin(), Texto.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Only the first dash splits the text, so "12-3" passes, while "12-", "-3" and "1-2-3" fail:
    // in the last, "2-3" still holds a dash.
    const std::size_t Traco = Prefixo.find('-');
    if (Traco == std::string_view::npos)
        return Digitos(Prefixo);
    return Digitos(Prefixo.substr(0, Traco)) && Digitos(Prefixo.substr(Traco + 1));
}

}  // namespace

bool TWebServices::IsServiceCopy(const AnsiString& FileName) const {
    // Borrowed pointers, valid as long as this object. A service left out of this list would have
    // its copies go unrecognised.
    const TDFeWebService* Servicos[] = {
        FNFeStatusServico.get(),  FNFeRecepcao.get(),     FNFeRetRecepcao.get(),      FNFeRecibo.get(),
        FNFeConsulta.get(),       FNFeInutilizacao.get(), FNFeConsultaCadastro.get(), FNFeEnvEvento.get(),
        FNFeConsNFeDest.get(),    FNFeDownloadNFe.get(),  FAdministrarCSC.get(),      FDistribuicaoDFe.get(),
        FNFeEnvioWebService.get()};
    const std::string_view Nome(FileName);
    for (const TDFeWebService* Servico : Servicos)
        for (const AnsiString& Parte : Servico->CopyNameParts())
            for (const char* Fim : {"-soap.xml", ".xml"}) {
                const AnsiString Final = "-" + Parte + Fim;
                // The strict size test demands at least one character before the ending and keeps
                // the subtraction from wrapping. With a part "abc", "12-3-abc.xml" leaves the
                // prefix "12-3". The match is case-sensitive.
                if (Nome.size() > Final.size() && Nome.ends_with(Final) &&
                    CopyPrefix(Nome.substr(0, Nome.size() - Final.size())))
                    return true;
            }
    return false;
}

// Members would die in reverse order; the services go in the order they were made.
TWebServices::~TWebServices() {
    // Each reset leaves a null pointer, so the member destruction that follows has nothing left to
    // delete. A service not reset here would outlive all the others.
    FNFeStatusServico.reset();
    FNFeRecepcao.reset();
    FNFeRetRecepcao.reset();
    FNFeRecibo.reset();
    FNFeConsulta.reset();
    FNFeInutilizacao.reset();
    FNFeConsultaCadastro.reset();
    FNFeEnvEvento.reset();
    FNFeConsNFeDest.reset();
    FNFeDownloadNFe.reset();
    FAdministrarCSC.reset();
    FDistribuicaoDFe.reset();
    FNFeEnvioWebService.reset();
}
