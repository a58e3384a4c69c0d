// The smallest user of the installed library: prints the address of the national event service as
// the component's built-in address book gives it, and the schema folder it found (this program ships
// none, so the library's installed share/vorn/Schemas).
#include <filesystem>
#include <iostream>

#include "dfe/VornNFeConfiguracoes.h"
#include "nfe/VornNFe.h"
#include "platform/FileNames.h"

int main() {
    TVornNFe Nfe;
    double Versao = 1.00;
    AnsiString URL;
    Nfe.LerServicoDeParams("NFe_AN_P", "RecepcaoEvento", Versao, URL);
    std::cout << URL << '\n';
    const AnsiString Schemas = Nfe.Configuracoes().Arquivos().PathSchemas();
    std::cout << Schemas << '\n';
    return URL.empty() || !std::filesystem::is_directory(platform::ToSystemPath(Schemas)) ? 1 : 0;
}
