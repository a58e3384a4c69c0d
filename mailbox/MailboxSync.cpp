#include "mailbox/MailboxSync.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "dfe/ProgramFolders.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxDistDFeInt.h"
#include "mailbox/MailboxState.h"
#include "nfe/VornNFe.h"
#include "platform/DateTime.h"
#include "platform/FileNames.h"
#include "platform/StrUtils.h"
#include "security/SavedDocumentCheck.h"

namespace {

constexpr int kConsumoIndevido = 656;
constexpr int kNothingFound = 137;

AnsiString LocalTime(std::time_t Moment) {
    std::tm Parts{};
    localtime_r(&Moment, &Parts);
    char Text[32];
    return std::strftime(Text, sizeof Text, "%d/%m/%Y %H:%M:%S", &Parts) ? Text : "";
}

// Both NSUs of an answer that goes on must be numbers of the layout; anything else is not trusted.
std::uint64_t AnswerNSU(const AnsiString& Name, const AnsiString& Value) {
    const auto NSU = ParseNSU(Value);
    if (!NSU)
        throw EVornDFeException(A("Resposta da distribuição com ") + Name + A(" inválido: ") + Value);
    return *NSU;
}

}  // namespace

std::filesystem::path TMailboxSync::DefaultDataFolder() {
    return platform::ToSystemPath(CurrentProgramFolders().Data);
}

TMailboxSync::TMailboxSync(TVornNFe& Nfe, std::filesystem::path DataFolder)
    : FNfe(Nfe), FDataFolder(std::move(DataFolder)) {}

AnsiString TMailboxSync::Name(const AnsiString& CNPJCPF) const {
    // Digits only: the name never leaves the folder.
    const AnsiString Ambiente = FNfe.Configuracoes().WebServices().Ambiente() == taProducao ? "1" : "2";
    return "nsu-" + SoDigitos(CNPJCPF) + "-" + Ambiente;
}

std::filesystem::path TMailboxSync::StateFile(const AnsiString& CNPJCPF) const {
    return FDataFolder / (Name(CNPJCPF) + ".ini");
}

std::filesystem::path TMailboxSync::LockFile(const AnsiString& CNPJCPF) const {
    return FDataFolder / (Name(CNPJCPF) + ".lock");
}

PendingDocuments TMailboxSync::Pending(const AnsiString& CNPJCPF) const {
    auto& Arquivos = FNfe.Configuracoes().Arquivos();
    AnsiString Downloads = Arquivos.DownloadNFe().PathDownload;
    if (Downloads.empty())
        Downloads = Arquivos.PathSalvar();
    return PendingDocuments(CaminhoComBarra(Downloads) + "Pendentes", Name(CNPJCPF));
}

std::optional<MailboxLock> TMailboxSync::Start(const AnsiString& Documento,
                                               const TMailboxSyncOptions& Options,
                                               TMailboxSyncResult& Result) {
    if (Documento.size() != 14 && Documento.size() != 11) {
        FNfe.GerarException(A("CNPJ/CPF inválido para a sincronização: ") + Documento);
        Result.Outcome = msFailed;
        return std::nullopt;
    }
    std::optional<MailboxLock> Lock = MailboxLock::Acquire(LockFile(Documento), Options.WaitForLock);
    if (!Lock)
        Result.Outcome = msBusy;
    return Lock;
}

void TMailboxSync::Settle(PendingDocuments& Pending, TMailboxSyncResult& Result, std::size_t& SavedNow,
                          std::size_t& PendingNow) {
    const TRetDistDFeInt& Resposta = FNfe.WebServices().DistribuicaoDFe().RetDistDFeInt();
    std::vector<const TDistributedDocument*> NotSaved;
    std::vector<AnsiString> Saved;
    for (const auto& Entregue : Resposta.docZip()) {
        const AnsiString NSU = NSUText(AnswerNSU("NSU", Entregue->NSU));
        if (!Entregue->FileName.empty()) {
            Saved.push_back(NSU);
            if (Entregue->schema.starts_with("procNFe")) {
                Result.SavedInvoices.push_back(Entregue->FileName);
                const SavedDocumentCheck Check =
                    CheckSavedFile(FNfe.SSL(), platform::ToSystemPath(Entregue->FileName));
                if (!Check.Verified)
                    Result.Unverified.push_back({NSU, Entregue->FileName, Check.Message});
            }
            continue;
        }
        NotSaved.push_back(Entregue.get());
        Result.NotSaved.push_back("NSU " + NSU + " - " + Entregue->Error);
        Result.NotSavedNSU.push_back(NSU);
    }
    Pending.Keep(NotSaved);
    Pending.Resolve(Saved);
    SavedNow = Saved.size();
    PendingNow = NotSaved.size();
    Result.Saved += SavedNow;
}

TMailboxSyncResult TMailboxSync::Run(const AnsiString& CNPJCPF, const TMailboxSyncOptions& Options) {
    TMailboxSyncResult Resultado;
    const AnsiString Documento = SoDigitos(CNPJCPF);
    const std::optional<MailboxLock> Lock = Start(Documento, Options, Resultado);
    if (!Lock)
        return Resultado;
    PendingDocuments Pendentes = Pending(Documento);
    Resultado.Pending = Pendentes.Load();

    const MailboxStateFile Arquivo(StateFile(Documento));
    const TLoadedMailboxState Lido = Arquivo.Load();
    TMailboxState Estado = Lido.State;
    const std::time_t Agora = std::time(nullptr);
    // The authority may still count an hour from the last write of a state we cannot read.
    const std::time_t HoraDoDano = Lido.DamagedAt ? Lido.DamagedAt + kMailboxRestSeconds : 0;
    if (Lido.Source == MailboxStateSource::Damaged || Options.Reset) {
        if (Lido.Source == MailboxStateSource::Damaged && !Options.Reset) {
            Resultado.Outcome = msStateDamaged;
            Resultado.NextQuery = std::max(HoraDoDano, Agora);
            Resultado.Warnings.push_back(A("Estado da sincronização ilegível: ") +
                                         platform::FromSystemPathLossy(Arquivo.File()));
            return Resultado;
        }
        Estado.ultNSU = 0;
    }
    if (Lido.Source == MailboxStateSource::Previous) {
        Estado.NextQuery = std::max(Estado.NextQuery, HoraDoDano);
        Resultado.Warnings.push_back(A("Estado da sincronização ilegível (") +
                                     platform::FromSystemPathLossy(Arquivo.File()) +
                                     A("); usado o estado anterior, último NSU ") + NSUText(Estado.ultNSU));
    }
    if (Options.Reset)
        Estado.NextQuery = std::max(Estado.NextQuery, HoraDoDano);
    if (Estado.NextQuery > Agora + kMailboxRestSeconds) {
        // No rest of the authority lasts longer: the clock was wrong when this was written, or is now.
        const std::time_t Regra = Estado.LastAnswer != 0 && Estado.LastAnswer <= Agora
                                      ? Estado.LastAnswer + kMailboxRestSeconds
                                      : Agora;
        Resultado.Warnings.push_back(A("Próxima consulta guardada para ") + LocalTime(Estado.NextQuery) +
                                     A(", mais de uma hora à frente (relógio alterado?); vale a regra da "
                                       "autoridade: ") +
                                     LocalTime(Regra));
        Estado.NextQuery = Regra;
    }
    Resultado.ultNSU = NSUText(Estado.ultNSU);
    if (Agora < Estado.NextQuery) {
        if (Estado.NextQuery - Agora > Options.WaitUpTo) {
            Resultado.Outcome = msWaiting;
            Resultado.NextQuery = Estado.NextQuery;
            return Resultado;
        }
        std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(Estado.NextQuery));
    }

    TDistribuicaoDFe& Distribuicao = FNfe.WebServices().DistribuicaoDFe();
    for (;;) {
        if (Resultado.Queries == Options.MaxQueries) {
            Resultado.Outcome = msCapped;
            return Resultado;
        }
        TDistDFeInt& Pedido = Distribuicao.Pedido();
        Pedido.cUFAutor = FNfe.Configuracoes().WebServices().UFCodigo();
        Pedido.CNPJCPF = Documento;
        Pedido.chNFe.clear();
        Pedido.NSU.clear();
        Pedido.ultNSU = NSUText(Estado.ultNSU);
        const bool ok = Distribuicao.Executar();
        ++Resultado.Queries;

        const TRetDistDFeInt& Resposta = Distribuicao.RetDistDFeInt();
        Resultado.cStat = Resposta.cStat;
        Resultado.xMotivo = Resposta.xMotivo;
        Resultado.maxNSU = Resposta.maxNSU;
        Estado.LastAnswer = std::time(nullptr);
        if (Resposta.cStat == kConsumoIndevido) {
            Estado.NextQuery = Estado.LastAnswer + kMailboxRestSeconds;
            Arquivo.Save(Estado);
            Resultado.Outcome = msBlocked;
            Resultado.NextQuery = Estado.NextQuery;
            return Resultado;
        }
        if (!ok) {
            FNfe.GerarException(Distribuicao.Mensagem);
            Resultado.Outcome = msFailed;
            return Resultado;
        }
        const std::uint64_t UltimoDaResposta = AnswerNSU("ultNSU", Resposta.ultNSU);
        const std::uint64_t Maximo = AnswerNSU("maxNSU", Resposta.maxNSU);

        TMailboxSyncProgress Passo;
        Settle(Pendentes, Resultado, Passo.SavedNow, Passo.PendingNow);
        const std::uint64_t Anterior = Estado.ultNSU;
        Estado.ultNSU = std::max(Estado.ultNSU, UltimoDaResposta);
        // An answer that does not move the sequence on ends the run as "nothing more" does.
        const bool Finished =
            Resposta.cStat == kNothingFound || Estado.ultNSU >= Maximo || Estado.ultNSU == Anterior;
        if (Finished)
            Estado.NextQuery = Estado.LastAnswer + kMailboxRestSeconds;
        Arquivo.Save(Estado);
        Resultado.ultNSU = NSUText(Estado.ultNSU);
        if (OnProgress) {
            Passo.Query = Resultado.Queries;
            Passo.cStat = Resposta.cStat;
            Passo.ultNSU = Resultado.ultNSU;
            Passo.maxNSU = Resposta.maxNSU;
            Passo.Saved = Resultado.Saved;
            OnProgress(Passo);
        }
        if (Finished) {
            Resultado.NextQuery = Estado.NextQuery;
            Resultado.Pending = Pendentes.Load();
            return Resultado;
        }
        Resultado.Pending = Pendentes.Load();
    }
}

TMailboxSyncResult TMailboxSync::FetchNSU(const AnsiString& CNPJCPF, const AnsiString& NSU,
                                          const TMailboxSyncOptions& Options) {
    TMailboxSyncResult Resultado;
    const AnsiString Documento = SoDigitos(CNPJCPF);
    const auto Number = ParseNSU(NSU);
    if (!Number) {
        FNfe.GerarException(A("NSU inválido: ") + NSU);
        Resultado.Outcome = msFailed;
        return Resultado;
    }
    const std::optional<MailboxLock> Lock = Start(Documento, Options, Resultado);
    if (!Lock)
        return Resultado;
    PendingDocuments Pendentes = Pending(Documento);
    TDistribuicaoDFe& Distribuicao = FNfe.WebServices().DistribuicaoDFe();
    TDistDFeInt& Pedido = Distribuicao.Pedido();
    Pedido.cUFAutor = FNfe.Configuracoes().WebServices().UFCodigo();
    Pedido.CNPJCPF = Documento;
    Pedido.chNFe.clear();
    Pedido.ultNSU.clear();
    Pedido.NSU = NSUText(*Number);
    const bool ok = Distribuicao.Executar();
    Resultado.Queries = 1;
    const TRetDistDFeInt& Resposta = Distribuicao.RetDistDFeInt();
    Resultado.cStat = Resposta.cStat;
    Resultado.xMotivo = Resposta.xMotivo;
    Resultado.maxNSU = Resposta.maxNSU;
    Resultado.Outcome = msFetched;
    if (Resposta.cStat == kConsumoIndevido) {
        Resultado.Outcome = msBlocked;
    } else if (!ok) {
        FNfe.GerarException(Distribuicao.Mensagem);
        Resultado.Outcome = msFailed;
    } else {
        std::size_t Salvos = 0, Guardados = 0;
        Settle(Pendentes, Resultado, Salvos, Guardados);
    }
    Resultado.Pending = Pendentes.Load();
    return Resultado;
}
