// The smallest user of the installed library: prints the address of the national event service as
// the component's built-in address book gives it.
#include <iostream>

#include "dfe/VornNFe.h"

int main() {
    TVornNFe Nfe;
    double Versao = 1.00;
    AnsiString URL;
    Nfe.LerServicoDeParams("NFe_AN_P", "RecepcaoEvento", Versao, URL);
    std::cout << URL << '\n';
    return URL.empty() ? 1 : 0;
}
