#pragma once

#include "platform/Text.h"

// Names that come back in an answer become file names: only what cannot leave its folder is used.

// A 44-digit access key.
bool ChaveDeArquivo(const AnsiString& chNFe);
// An event Id: "ID" and 52 digits.
bool IdDeEventoDeArquivo(const AnsiString& Id);

// The file a delivered invoice is saved in: its key + "-nfe.xml".
AnsiString InvoiceFileName(const AnsiString& chNFe);
