/*
 * Overrides the status query and the POST; the using line keeps the base's two-argument Execute
 * visible beside the override.
 */
#pragma once

#include "security/VornWinReqRespClass.h"

// The POST over WinHTTP.
class TVornWinHTTPReqResp : public TVornWinReqResp {
public:
    AnsiString ClassName() const override { return "TVornWinHTTPReqResp"; }

    void AtualizarCodigos(winnet::Handle* Requisicao) override;
    using TVornWinReqResp::Execute;
    void Execute(std::string& Stream) override;
};
