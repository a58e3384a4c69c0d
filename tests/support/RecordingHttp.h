#pragma once

#include <deque>
#include <vector>

#include "platform/Text.h"
#include "security/VornDFeSSL.h"

// HTTP back-end for tests: records every post and answers from a script instead of the network.
class TRecordingHttp : public TDFeSSLHttpClass {
public:
    struct TPost {
        AnsiString ConteudoXML;
        AnsiString URL;
        AnsiString SoapAction;
        AnsiString MimeType;
        TSSLType SSLType;  // the facade's TLS choice while the post ran
    };

    explicit TRecordingHttp(TDFeSSL& ADFeSSL) : TDFeSSLHttpClass(ADFeSSL) {}

    // Creates a recorder for the facade and puts it in place of the current HTTP back-end.
    static TRecordingHttp& Instalar(TDFeSSL& ADFeSSL);

    AnsiString ClassName() const override { return "TRecordingHttp"; }

    int CodigoRetornoHttp() override { return FCodigoRetornoHttp; }
    int CodigoErroInterno() override { return FCodigoErroInterno; }
    AnsiString Enviar(const AnsiString& ConteudoXML, const AnsiString& URL, const AnsiString& SoapAction,
                      const AnsiString& MimeType) override;

    // Queue the outcome of the next post; posts beyond the queue get RespostaPadrao.
    void Responder(const AnsiString& Resposta);
    // The post fails as a transport does: the codes become readable and EVornDFeException is raised
    // with "Erro Interno: <interno>\r\nErro HTTP: <http>\r\n" + Texto.
    void Falhar(int HttpCode, int ErroInterno, const AnsiString& Texto = "");

    std::vector<TPost> Posts;
    AnsiString RespostaPadrao;

private:
    struct TPasso {
        bool Falha = false;
        AnsiString Resposta;
        int HttpCode = 0;
        int ErroInterno = 0;
    };
    std::deque<TPasso> FRoteiro;
    int FCodigoRetornoHttp = 0;
    int FCodigoErroInterno = 0;
};
