#pragma once

// COM initialisation has nothing to do here; it is counted per thread so that callers that
// initialise only when they were the first still pair their calls.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace com {

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;  // already initialised on this thread

HRESULT CoInitialize(void* Reserved);
void CoUninitialize();
// How many CoInitialize calls of this thread are not yet paired.
int InitialisationCount();

// A failure of a COM object that carries no message of its own.
class EOleException : public std::runtime_error {
public:
    EOleException(HRESULT Codigo, const std::string& Mensagem);
    HRESULT ErrorCode() const { return FCodigo; }

private:
    HRESULT FCodigo;
};

}  // namespace com
