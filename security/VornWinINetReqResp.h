/*
 * Overrides the status query and the POST; the using line stops the override from hiding the
 * base's two-argument Execute.
 */
#pragma once

#include "security/VornWinReqRespClass.h"

// The POST over WinINet.
class TVornWinINetReqResp : public TVornWinReqResp {
public:
    AnsiString ClassName() const override { return "TVornWinINetReqResp"; }

    void AtualizarCodigos(winnet::Handle* Requisicao) override;
    using TVornWinReqResp::Execute;
    void Execute(std::string& Stream) override;
};
