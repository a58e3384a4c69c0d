#pragma once

#include "dfe/VornDFeConfiguracoes.h"
#include "platform/Text.h"
#include "security/VornDFeSSL.h"

// Stands in for the component: owns a facade that the configuration keeps in step.
class FacadeOwner : public ConfigurationOwner {
public:
    TDFeSSL SSL;
    AnsiString NomeModeloDFe = "NFe";
    TDFeSSL* SecurityFacade() override { return &SSL; }
    AnsiString GetNomeModeloDFe() const override { return NomeModeloDFe; }
};

// A component that has not made its facade yet.
class OwnerWithoutFacade : public ConfigurationOwner {
public:
    TDFeSSL* SecurityFacade() override { return nullptr; }
    AnsiString GetNomeModeloDFe() const override { return "NFe"; }
};
