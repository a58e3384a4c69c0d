// The INI parser and the address-book lookups on an address-book text from the input: every section
// named like "model_UF_P" and every service key in it is looked up, following "Usar" redirections.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dfe/VornDFe.h"
#include "dfe/VornDFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"

namespace {

// The core has no schema names, so no lookup lists a folder; one instance serves every input.
TVornDFe& Componente() {
    static TVornDFe componente;
    return componente;
}

// "NFe_RS_P" -> model, UF and environment; false for other names.
bool PartesDaSecao(const AnsiString& secao, AnsiString& modelo, AnsiString& uf, TdcxTipoAmbiente& ambiente) {
    const std::size_t a = secao.find('_');
    const std::size_t b = a == AnsiString::npos ? a : secao.find('_', a + 1);
    if (b == AnsiString::npos || b + 2 != secao.size())
        return false;
    modelo = secao.substr(0, a);
    uf = secao.substr(a + 1, b - a - 1);
    ambiente = secao.back() == 'P' ? taProducao : taHomologacao;
    return true;
}

void Procurar(TVornDFe& componente, const AnsiString& secao, const AnsiString& servico, double pedida) {
    double versao = pedida;
    AnsiString url;
    componente.LerServicoDeParams(secao, servico, versao, url);
    fuzz::Exigir(versao >= 0 && versao <= pedida, "found a version above the one asked for");

    AnsiString modelo, uf;
    TdcxTipoAmbiente ambiente;
    if (!PartesDaSecao(secao, modelo, uf, ambiente))
        return;
    try {
        versao = pedida;
        componente.LerServicoDeParams(modelo, uf, ambiente, servico, versao, url);
        fuzz::Exigir(!url.empty(), "a lookup succeeded without an address");
    } catch (const EVornDFeException&) {
        // Section missing, or a circular redirection.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    const double pedida = fdp.ConsumeIntegralInRange(0, 500) / 100.0;
    const std::string texto = fdp.ConsumeRemainingBytesAsString();

    TVornDFe& componente = Componente();
    // A comment line keeps the list non-empty, so the absent shipped text is never asked for.
    std::vector<AnsiString> linhas = platform::SplitLines(texto);
    linhas.insert(linhas.begin(), ";");
    componente.Configuracoes().WebServices().Params = linhas;
    componente.LerParamsIni(false);

    const platform::TIniFile& ini = componente.ArquivoServicos();
    for (const AnsiString& secao : ini.ReadSections()) {
        fuzz::Exigir(ini.SectionExists(secao) == !ini.ReadSection(secao).empty(),
                     "section with keys not found");
        for (const AnsiString& chave : ini.ReadSection(secao)) {
            fuzz::Exigir(ini.ValueExists(secao, chave), "listed key not found");
            const std::size_t traco = chave.find('_');
            Procurar(componente, secao, chave.substr(0, traco), pedida);
        }
    }
    return 0;
}
