/*
 * Walks a taxpayer's document sequence with repeated distribution queries and remembers on disk
 * how far it got. Run reads the state file, stops at once if the rest time is not over, and
 * otherwise queries in a loop, writing the state after each answer it accepts and after a 656. The
 * NSU is a number inside the loop and zero-padded text in requests, results and the file. The
 * request object belongs to the component's shared service, so its fields are set again on each
 * pass.
 */
#include "webservices/MailboxSync.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "dfe/VornNFe.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/dcxDistDFeInt.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/StrUtils.h"

namespace {

// The authority's rest after "nothing more" or a 656.
constexpr std::time_t kRestSeconds = 60 * 60;
constexpr char kSection[] = "distNSU";

// An NSU as a number; 0 for a text that is none.
std::uint64_t NumeroNSU(const AnsiString& Texto) {
    const AnsiString Digitos = Trim(Texto);
    std::uint64_t Numero = 0;
    // The whole trimmed text must be digits that fit in 64 bits: "000000000000123" gives 123,
    // while "", "12a", "-5" and an overflowing number give 0.
    const auto [Fim, Erro] = std::from_chars(Digitos.data(), Digitos.data() + Digitos.size(), Numero);
    return Erro == std::errc() && Fim == Digitos.data() + Digitos.size() ? Numero : 0;
}

AnsiString TextoNSU(std::uint64_t Numero) {
    return ZerosEsquerda(static_cast<std::int64_t>(Numero), 15);
}

struct TEstado {
    std::uint64_t ultNSU = 0;
    std::time_t NextQuery = 0;
};

// A missing or unreadable file starts from the beginning.
TEstado LerEstado(const std::filesystem::path& Arquivo) {
    std::ifstream Entrada(Arquivo, std::ios::binary);
    std::ostringstream Texto;
    // If the file did not open, nothing is copied and the text stays empty. Both values then read
    // as 0, which means the first NSU and a query time long past.
    Texto << Entrada.rdbuf();
    const platform::TIniFile Ini(Texto.str());
    TEstado Estado;
    Estado.ultNSU = NumeroNSU(Ini.ReadString(kSection, "ultNSU", ""));
    Estado.NextQuery = static_cast<std::time_t>(NumeroNSU(Ini.ReadString(kSection, "nextQuery", "")));
    return Estado;
}

void GravarEstado(const std::filesystem::path& Arquivo, const TEstado& Estado) {
    std::filesystem::create_directories(Arquivo.parent_path());
    GravarTexto(platform::FromSystemPath(Arquivo),
                "[" + AnsiString(kSection) + "]\nultNSU=" + TextoNSU(Estado.ultNSU) +
                    "\nnextQuery=" + std::to_string(Estado.NextQuery) + "\n",
                false, false);
}

}  // namespace

std::filesystem::path TMailboxSync::DefaultDataFolder() {
    const char* Dados = std::getenv("XDG_DATA_HOME");
    // An empty or relative XDG_DATA_HOME is passed over in favour of HOME.
    if (Dados != nullptr && std::filesystem::path(Dados).is_absolute())
        return std::filesystem::path(Dados) / "tarvix";
    const char* Home = std::getenv("HOME");
    // An empty HOME would give a path relative to the working directory, so it is refused like a
    // missing one.
    if (Home == nullptr || *Home == '\0')
        throw std::runtime_error(A("Pasta do usuário desconhecida: HOME não definido"));
    return std::filesystem::path(Home) / ".local" / "share" / "tarvix";
}

TMailboxSync::TMailboxSync(TVornNFe& Nfe, std::filesystem::path DataFolder)
    : FNfe(Nfe), FDataFolder(std::move(DataFolder)) {}

std::filesystem::path TMailboxSync::StateFile(const AnsiString& CNPJCPF) const {
    // Digits only: the name never leaves the folder.
    const AnsiString Ambiente = FNfe.Configuracoes().WebServices().Ambiente() == taProducao ? "1" : "2";
    // The environment is part of the name because each one keeps its own position: 11 digits
    // queried in production end in "-1.ini", and in the other environment in "-2.ini".
    return FDataFolder / ("nsu-" + SoDigitos(CNPJCPF) + "-" + Ambiente + ".ini");
}

TMailboxSyncResult TMailboxSync::Run(const AnsiString& CNPJCPF) {
    TMailboxSyncResult Resultado;
    const AnsiString Documento = SoDigitos(CNPJCPF);
    if (Documento.size() != 14 && Documento.size() != 11) {
        FNfe.GerarException(A("CNPJ/CPF inválido para a sincronização: ") + CNPJCPF);
        return Resultado;
    }
    const std::filesystem::path Arquivo = StateFile(Documento);
    TEstado Estado = LerEstado(Arquivo);
    Resultado.ultNSU = TextoNSU(Estado.ultNSU);
    // At exactly NextQuery the query is allowed again. The stored position is already in the
    // result, so a waiting caller still learns it.
    if (std::time(nullptr) < Estado.NextQuery) {
        Resultado.Outcome = msWaiting;
        Resultado.NextQuery = Estado.NextQuery;
        return Resultado;
    }

    TDistribuicaoDFe& Distribuicao = FNfe.WebServices().DistribuicaoDFe();
    for (;;) {
        TDistDFeInt& Pedido = Distribuicao.Pedido();
        Pedido.cUFAutor = FNfe.Configuracoes().WebServices().UFCodigo();
        Pedido.CNPJCPF = Documento;
        // A key or single NSU left in the shared request by another use would sit beside ultNSU,
        // so both are emptied.
        Pedido.chNFe.clear();
        Pedido.NSU.clear();
        Pedido.ultNSU = TextoNSU(Estado.ultNSU);
        const bool ok = Distribuicao.Executar();
        ++Resultado.Queries;

        const TRetDistDFeInt& Resposta = Distribuicao.RetDistDFeInt();
        Resultado.xMotivo = Resposta.xMotivo;
        Resultado.maxNSU = Resposta.maxNSU;
        // This test must come before the one on ok: the service counts only 137 and 138 as
        // success, so a 656 would otherwise be raised as a failure and its rest time never stored.
        if (Resposta.cStat == 656) {
            Estado.NextQuery = std::time(nullptr) + kRestSeconds;
            GravarEstado(Arquivo, Estado);
            Resultado.Outcome = msBlocked;
            Resultado.NextQuery = Estado.NextQuery;
            return Resultado;
        }
        if (!ok) {
            FNfe.GerarException(Distribuicao.Mensagem);
            return Resultado;
        }

        // An empty FileName marks a document that was not saved. Such documents are listed in
        // NotSaved, and the position moves on past them too.
        for (const auto& Entregue : Resposta.docZip()) {
            if (!Entregue->FileName.empty())
                ++Resultado.Saved;
            else
                Resultado.NotSaved.push_back("NSU " + Entregue->NSU + " - " + Entregue->Error);
        }
        const std::uint64_t Anterior = Estado.ultNSU;
        // The position never goes back. With 100 kept, an answer of ultNSU 150 and maxNSU 320
        // moves it to 150 and the loop goes on; an unreadable ultNSU counts as 0, leaves it at 100
        // and ends the run.
        Estado.ultNSU = std::max(Estado.ultNSU, NumeroNSU(Resposta.ultNSU));
        // An answer that does not move the sequence on ends the run as "nothing more" does.
        const bool Fim =
            Resposta.cStat == 137 || Estado.ultNSU >= NumeroNSU(Resposta.maxNSU) || Estado.ultNSU == Anterior;
        if (Fim)
            Estado.NextQuery = std::time(nullptr) + kRestSeconds;
        // The state is written after the documents were handled and before OnProgress runs, so an
        // exception from the callback does not lose the position.
        GravarEstado(Arquivo, Estado);
        Resultado.ultNSU = TextoNSU(Estado.ultNSU);
        if (OnProgress)
            OnProgress({Resultado.ultNSU, Resultado.maxNSU, Resultado.Saved});
        if (Fim) {
            Resultado.NextQuery = Estado.NextQuery;
            return Resultado;
        }
    }
}
