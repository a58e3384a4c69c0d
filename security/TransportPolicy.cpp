#include "security/TransportPolicy.h"

#include "documents/VornDFeException.h"

void RequireHttps(const AnsiString& URL) {
    constexpr std::string_view kScheme = "https://";
    bool Https = URL.size() > kScheme.size();
    for (std::size_t i = 0; Https && i < kScheme.size(); ++i) {
        const char c = URL[i];
        Https = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == kScheme[i];
    }
    if (!Https) {
        throw EVornDFeException(A("Endereço de serviço recusado: \"") + URL +
                                A("\" não começa com https://. A comunicação com os serviços é sempre "
                                  "cifrada; corrija o endereço para https://."));
    }
}
