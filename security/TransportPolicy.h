#pragma once

#include "platform/Text.h"

// Raises EVornDFeException naming the address unless it is an https:// address: a request in clear
// would show the certificate holder's documents and let anyone on the way answer for the authority.
void RequireHttps(const AnsiString& URL);
