#pragma once

#include "platform/Text.h"

// "." "/" and "-" are allowed as separators; anything else makes the number invalid.
bool CPFValido(const AnsiString& texto);
bool CNPJValido(const AnsiString& texto);

// Check digit of an access key's first 43 digits; false (digito 0) unless `chave43` is exactly 43
// digits.
bool DigitoChaveAcesso(const AnsiString& chave43, int& digito);
// Four digits whose last two form a month 01-12.
bool AAMMValido(const AnsiString& texto);
// The key's digits (separators ignored) form a valid 44-digit access key.
bool ChaveAcessoValida(const AnsiString& chave);
// Model digits (21-22) of a valid key, else empty.
AnsiString ModeloDaChave(const AnsiString& chave);
// State code (digits 1-2) of the key; 0 when there is none.
int UFDaChave(const AnsiString& chave);
