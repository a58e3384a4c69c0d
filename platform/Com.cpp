#include "platform/Com.h"

namespace com {

namespace {

int& Contagem() {
    thread_local int Valor = 0;
    return Valor;
}

}  // namespace

// Only the first call initialises; the others answer S_FALSE and need no pairing.
HRESULT CoInitialize(void*) {
    if (Contagem() > 0) {
        return S_FALSE;
    }
    Contagem() = 1;
    return S_OK;
}

void CoUninitialize() {
    if (Contagem() > 0) {
        --Contagem();
    }
}

int InitialisationCount() {
    return Contagem();
}

EOleException::EOleException(HRESULT Codigo, const std::string& Mensagem)
    : std::runtime_error(Mensagem), FCodigo(Codigo) {}

}  // namespace com
