#pragma once

// COM initialisation has nothing to do here. It is tracked per thread, so that a caller that
// initialises only when it was the first (S_OK) and then uninitialises keeps the pairing right.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace com {

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;  // already initialised on this thread

HRESULT CoInitialize(void* Reserved);
void CoUninitialize();
// 1 while this thread is initialised, else 0.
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
