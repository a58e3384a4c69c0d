#pragma once

#include "platform/Text.h"

// The 27 states of the federation and the two non-state authorities (90, 91 = national environment).

// Sigla of one of the 27 state codes; empty for any other code (90 and 91 included).
AnsiString SiglaDaUF(int codigo);
// Like SiglaDaUF, but the authorities 90 and 91 give "DF".
AnsiString SiglaDoOrgao(int codigo);
// Code of a state sigla; 0 for "EX" and for an unknown sigla.
int CodigoDaUF(const AnsiString& sigla);
// One of the 27 state codes, 90 or 91.
bool CodigoUFValido(int codigo);
// One of the 27 state siglas or "EX" (abroad).
bool SiglaUFValida(const AnsiString& sigla);
