/*
 * Adds the subcommand that lists the certificates of the store. When it is chosen, its callback
 * opens a session, has the facade's store read its certificates and prints one line for each, as
 * text or JSON. The listing may not know whether a key is on a token, so the same store is also
 * walked directly and the two are matched by the certificates' DER bytes.
 */
#include "cli/CertificatesCommand.h"

#include <iostream>
#include <set>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "documents/VornCompactacao.h"
#include "documents/VornUtil.h"
#include "platform/Pkcs11Token.h"
#include "platform/WinCrypt.h"

namespace cli {

namespace {

// The listing does not reach the keys, so it leaves the kind open; the store itself knows which
// certificates have their key on a token. Their DER bytes.
std::set<std::string> OnTokens(TDFeSSL& Facade) {
    using namespace wincrypt;
    // The facade's own location and name are used, so that this walk covers the store that was
    // listed; a location other than the local machine counts as the current user.
    const DWORD Location = Facade.StoreLocation() == slLocalMachine ? CERT_SYSTEM_STORE_LOCAL_MACHINE
                                                                    : CERT_SYSTEM_STORE_CURRENT_USER;
    const CertStorePtr Store(CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                                           Location | CERT_STORE_READONLY_FLAG, Facade.StoreName().c_str()));
    std::set<std::string> Found;
    // Each call takes the previous context and gives the next, until null. A store that did not
    // open gives an empty set.
    for (PCCERT_CONTEXT Context = Store ? CertEnumCertificatesInStore(Store.get(), nullptr) : nullptr;
         Context; Context = CertEnumCertificatesInStore(Store.get(), Context))
        if (Context->Key && Context->Key->Hardware())
            Found.insert(Context->Encoded);
    return Found;
}

// A kind the listing knows wins. An unknown one is looked up by its bytes, decoded from Base64
// because the set holds raw DER; one not found there is shown as A1.
const char* KindName(const TDadosCertificado& Data, const std::set<std::string>& Tokens) {
    switch (Data.Tipo) {
        case tcA1:
            return "A1";
        case tcA3:
            return "A3";
        case tcDesconhecido:
            break;
    }
    return Tokens.count(DecodificarBase64(Data.CertificadoDERBase64)) ? "A3" : "A1";
}

int ListCertificates(const CommonOptions& Common) {
    Session Current(Common);
    TDFeSSLCryptClass& Store = Current.Nfe().SSL().SSLCryptClass();
    // Fills ListaCertificados, so it must come before the count and the loop below.
    Store.LerCertificadosStore();
    const std::set<std::string> Tokens = OnTokens(Current.Nfe().SSL());
    if (Store.ListaCertificados().Count() == 0) {
        // An empty list is no success: the user has nothing to sign with yet.
        std::cerr
            << "Nenhum certificado no repositório (banco NSS ~/.pki/nssdb, ou --nss-db, e tokens do "
               "p11-kit). Para importar um arquivo PKCS#12: pk12util -i empresa.pfx -d sql:$HOME/.pki/nssdb"
            << std::endl;
        // The hint goes to stderr, in JSON mode too, so stdout stays empty for a script reading
        // it.
        return kExitFailed;
    }
    for (const auto& Item : Store.ListaCertificados()) {
        const TDadosCertificado& Data = *Item;
        const char* Kind = KindName(Data, Tokens);
        const std::string Validity = ForConsole(FormatarData(Data.DataVencimento));
        // One object per line, not an array, so the output can be read line by line.
        if (Common.Json) {
            std::cout << JsonObject()
                             .Add("serial", ForConsole(Data.NumeroSerie))
                             .Add("holder", ForConsole(Data.RazaoSocial))
                             .Add("cnpj", ForConsole(Data.CNPJ))
                             .Add("validUntil", Validity)
                             .Add("kind", Kind)
                             .Text()
                      << '\n';
        } else {
            // The holder comes last because a name may contain spaces, which would blur the
            // columns after it.
            std::cout << ForConsole(Data.NumeroSerie) << "  " << Kind << "  " << Validity << "  "
                      << ForConsole(Data.CNPJ) << "  " << ForConsole(Data.RazaoSocial) << '\n';
        }
    }
    return kExitDelivered;
}

}  // namespace

// The callback holds references, so Common and Exit must outlive the parsing. The options are read
// when the callback runs, not when it is registered, and the command's result reaches the caller
// through Exit.
void AddCertificatesCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    App.add_subcommand(
           "certificates",
           "Lista os certificados do repositório: número de série, A1/A3, validade, CNPJ, titular")
        ->callback([&Common, &Exit] { Exit = RunGuarded(Common, [&] { return ListCertificates(Common); }); });
}

}  // namespace cli
