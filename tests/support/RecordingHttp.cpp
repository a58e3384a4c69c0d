/*
 * Replaces the network in tests: a post is logged first and then answered by the oldest scripted
 * step, or by RespostaPadrao with status 200 once the script is empty. Responder and Falhar append
 * steps, and Enviar uses them up in that order.
 */
#include "support/RecordingHttp.h"

#include <memory>

#include "documents/VornDFeException.h"

TRecordingHttp& TRecordingHttp::Instalar(TDFeSSL& ADFeSSL) {
    auto Http = std::make_unique<TRecordingHttp>(ADFeSSL);
    // Taken before the move, which leaves Http null; the object itself stays where it is on the
    // heap.
    auto& Ref = *Http;
    ADFeSSL.SetSSLHttpClass(std::move(Http));
    return Ref;
}

AnsiString TRecordingHttp::Enviar(const AnsiString& ConteudoXML, const AnsiString& URL,
                                  const AnsiString& SoapAction, const AnsiString& MimeType) {
    Posts.push_back({ConteudoXML, URL, SoapAction, MimeType, FpDFeSSL.SSLType()});
    TPasso Passo;
    if (FRoteiro.empty()) {
        Passo.Resposta = RespostaPadrao;
        Passo.HttpCode = 200;
    } else {
        Passo = FRoteiro.front();
        FRoteiro.pop_front();
    }
    // Both codes are stored before the throw, so a test that catches the exception can still read
    // them.
    FCodigoRetornoHttp = Passo.HttpCode;
    FCodigoErroInterno = Passo.ErroInterno;
    if (Passo.Falha) {
        throw EVornDFeException("Erro Interno: " + std::to_string(Passo.ErroInterno) +
                                "\r\nErro HTTP: " + std::to_string(Passo.HttpCode) + "\r\n" + Passo.Resposta);
    }
    return Passo.Resposta;
}

void TRecordingHttp::Responder(const AnsiString& Resposta) {
    FRoteiro.push_back({false, Resposta, 200, 0});
}

void TRecordingHttp::Falhar(int HttpCode, int ErroInterno, const AnsiString& Texto) {
    FRoteiro.push_back({true, Texto, HttpCode, ErroInterno});
}
