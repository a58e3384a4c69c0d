#pragma once

#include "dfe/VornDFeConfiguracoes.h"
#include "security/VornDFeSSL.h"

// Stands in for the component: owns a facade that the configuration keeps in step.
class FacadeOwner : public ConfigurationOwner {
public:
    TDFeSSL SSL;
    TDFeSSL* SecurityFacade() override { return &SSL; }
};

// A component that has not made its facade yet.
class OwnerWithoutFacade : public ConfigurationOwner {
public:
    TDFeSSL* SecurityFacade() override { return nullptr; }
};
